#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hp::platform {

// The whole content of a regular file of at most `maxBytes` bytes; nullopt for anything else
// (missing, unreadable, a directory, a FIFO or device, too large).
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace hp::platform

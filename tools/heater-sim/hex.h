#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hp::sim {

// "C0 01 FE FF"
std::string ToHex(std::span<const std::uint8_t> bytes);

// Whitespace-separated hex bytes of one or two digits each; false on anything else.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

// Splits on spaces and tabs.
std::vector<std::string_view> SplitWords(std::string_view text);

}  // namespace hp::sim

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hp::sim {

// One read or write on the line. A recording holds one per text line:
//   "12.345 tx C0 00 16 FE FF"  seconds since start, tx = to the panel, rx = from the panel.
struct LineChunk {
    double seconds = 0;
    bool to_panel = true;
    std::vector<std::uint8_t> bytes;
};

extern const char* const kRecordingHeader;

std::string FormatChunk(const LineChunk& chunk);

// A comment or blank line gives nullopt with `error` empty; a bad line sets `error`.
std::optional<LineChunk> ParseChunk(std::string_view line, std::string& error);

}  // namespace hp::sim

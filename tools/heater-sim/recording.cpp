/*
 * Writes and reads the text lines of a recording: FormatChunk turns one read or write into
 * "SECONDS tx|rx HEX...", and ParseChunk turns such a line back into a LineChunk, skipping blank
 * and '#' lines.
 */
#include "recording.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "hex.h"

namespace hp::sim {

const char* const kRecordingHeader =
    "# heater-sim recording: seconds since start, tx (to the panel) or rx (from the panel), "
    "bytes in hex\n";

std::string FormatChunk(const LineChunk& chunk) {
    char time[32];
    // Millisecond resolution: 1.23456 seconds is written as "1.235".
    std::snprintf(time, sizeof time, "%.3f", chunk.seconds);
    return std::string(time) + (chunk.to_panel ? " tx " : " rx ") + ToHex(chunk.bytes);
}

std::optional<LineChunk> ParseChunk(std::string_view line, std::string& error) {
    error.clear();
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty() || words.front().starts_with('#')) return std::nullopt;
    LineChunk chunk;
    const std::string_view time = words[0];
    // Fixed format only, so "1e3" stops at 'e' and fails the end check.
    const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), chunk.seconds,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != time.data() + time.size() || !std::isfinite(chunk.seconds) ||
        chunk.seconds < 0) {
        error = "bad time \"" + std::string(time) + "\"";
        return std::nullopt;
    }
    // At least three words guarantees one or more hex words after the direction.
    if (words.size() < 3 || (words[1] != "tx" && words[1] != "rx")) {
        error = "expected: SECONDS tx|rx HEX...";
        return std::nullopt;
    }
    chunk.to_panel = words[1] == "tx";
    // All the text from the third word to the end of the line is parsed as bytes, so every
    // remaining word must be a hex byte.
    const std::size_t hex_start = words[2].data() - line.data();
    if (!ParseHexBytes(line.substr(hex_start), chunk.bytes)) {
        error = "bad hex bytes";
        return std::nullopt;
    }
    return chunk;
}

}  // namespace hp::sim

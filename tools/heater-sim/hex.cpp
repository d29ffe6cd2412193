/*
 * Converts between byte sequences and the space-separated uppercase hex text that recordings and
 * script send lines use, and splits a line into whitespace-separated words for the parsers.
 */
#include "hex.h"

#include <algorithm>
#include <charconv>

namespace hp::sim {

// Each byte becomes two uppercase digits, with single spaces only between pairs: {0xC0, 0x0A}
// gives "C0 0A", and an empty span gives "".
std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (true) {
        // Carriage returns count as separators too, so a line read from a CRLF file parses like
        // one without.
        pos = text.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\r", pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
    for (std::string_view word : SplitWords(text)) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
        // Anything but one or two hex digits fails, such as "C00" or "0x1"; bytes from earlier
        // words stay appended to `bytes`.
        if (word.size() > 2 || ec != std::errc() || end != word.data() + word.size()) return false;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

}  // namespace hp::sim

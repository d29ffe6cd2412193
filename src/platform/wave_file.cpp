#include "platform/wave_file.h"

#include "platform/file_bytes.h"

namespace hp::platform {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;
constexpr uint16_t FormatALaw = 6;
constexpr uint16_t FormatMuLaw = 7;
constexpr uint16_t FormatExtensible = 0xFFFE;
constexpr int MaxChannels = 32;
constexpr uint32_t MaxRate = 384000;

uint32_t Le(std::string_view bytes, std::size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::optional<SampleEncoding> EncodingOf(uint16_t format, uint16_t bits) {
    switch (format) {
        case FormatPcm:
            switch (bits) {
                case 8:
                    return SampleEncoding::Unsigned8;
                case 16:
                    return SampleEncoding::Signed16;
                case 24:
                    return SampleEncoding::Signed24;
                case 32:
                    return SampleEncoding::Signed32;
                default:
                    return std::nullopt;
            }
        case FormatFloat:
            if (bits == 32) return SampleEncoding::Float32;
            return std::nullopt;
        case FormatALaw:
            if (bits == 8) return SampleEncoding::ALaw;
            return std::nullopt;
        case FormatMuLaw:
            if (bits == 8) return SampleEncoding::MuLaw;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<WaveSound> ParseWave(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<SampleEncoding> encoding;
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    uint32_t rate = 0;
    std::optional<std::string_view> data;

    // Chunks in any order; writers that leave the sizes unset (streams) are common, so a chunk
    // running past the end of the file is cut there.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t size = Le(bytes, at + 4, 4);
        const std::string_view body = bytes.substr(at + 8, size);
        if (id == "fmt ") {
            if (body.size() < 16) return std::nullopt;
            uint16_t format = static_cast<uint16_t>(Le(body, 0, 2));
            channels = static_cast<uint16_t>(Le(body, 2, 2));
            rate = Le(body, 4, 4);
            blockAlign = static_cast<uint16_t>(Le(body, 12, 2));
            const uint16_t bits = static_cast<uint16_t>(Le(body, 14, 2));
            if (format == FormatExtensible) {
                // The format proper opens the sub-format GUID.
                if (body.size() < 26) return std::nullopt;
                format = static_cast<uint16_t>(Le(body, 24, 2));
            }
            encoding = EncodingOf(format, bits);
            if (!encoding || channels < 1 || channels > MaxChannels || rate < 1 || rate > MaxRate ||
                blockAlign != channels * (bits / 8)) {
                return std::nullopt;
            }
        } else if (id == "data" && !data) {
            data = body;
        }
        // Chunks are padded to an even length. One that reaches the end was the last: measured
        // against what is left, so that a size near 2^32 cannot wrap a 32-bit position round.
        if (size >= bytes.size() - (at + 8)) break;
        at += 8 + size + (size & 1);
    }
    if (!encoding || !data) return std::nullopt;

    WaveSound sound;
    sound.encoding = *encoding;
    sound.channels = channels;
    sound.rate = rate;
    const std::size_t whole = data->size() - data->size() % blockAlign;
    if (whole > MaxWaveSamples) return std::nullopt;
    sound.samples.assign(data->substr(0, whole));
    return sound;
}

std::optional<WaveSound> ReadWaveFile(const std::filesystem::path& file) {
    // Room for the headers and chunks a file may carry besides its samples.
    const std::optional<std::string> bytes = ReadFileBytes(file, MaxWaveSamples + 64 * 1024);
    if (!bytes) return std::nullopt;
    return ParseWave(*bytes);
}

}  // namespace hp::platform

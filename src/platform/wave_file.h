#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hp::platform {

// How the samples of a WAV file are stored; every one is a format sound servers take as is.
enum class SampleEncoding { Unsigned8, Signed16, Signed24, Signed32, Float32, ALaw, MuLaw };

// The sound of a WAV file: interleaved little-endian samples, whole frames only.
struct WaveSound {
    SampleEncoding encoding = SampleEncoding::Signed16;
    int channels = 0;
    uint32_t rate = 0;
    std::string samples;
};

// Largest sample data taken: what a sound server's sample cache holds for one sound.
constexpr std::size_t MaxWaveSamples = 16 * 1024 * 1024;

// The sound of a RIFF/WAVE file with integer PCM (8 to 32 bits), 32-bit float, A-law or
// mu-law samples; nullopt for anything else.
std::optional<WaveSound> ParseWave(std::string_view bytes);
std::optional<WaveSound> ReadWaveFile(const std::filesystem::path& file);

}  // namespace hp::platform

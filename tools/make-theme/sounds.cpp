#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace hp::theme {

namespace {

constexpr int kSampleRate = 44100;

struct Click {
    double duration_ms;
    double amplitude;    // of full scale
    double tone_hz;      // the body of the click
    double overtone_hz;  // a brighter partial that dies faster
    double decay_ms;     // time constant of the tone's decay
    double noise_ms;     // length of the noise burst at the start
};

// A fixed linear congruential generator, so the noise is the same on every render.
class Noise {
public:
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24) * 2 - 1;
    }

private:
    std::uint32_t state_ = 0x5eed1234u;
};

std::vector<std::int16_t> Synthesise(const Click& click) {
    const int count = static_cast<int>(click.duration_ms * kSampleRate / 1000);
    const double attack = 0.0005 * kSampleRate;
    const double fade = 0.003 * kSampleRate;
    std::vector<std::int16_t> samples(count);
    Noise noise;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double tone = std::sin(2 * std::numbers::pi * click.tone_hz * t) *
                            std::exp(-t * 1000 / click.decay_ms);
        const double overtone = 0.35 * std::sin(2 * std::numbers::pi * click.overtone_hz * t) *
                                std::exp(-t * 1000 / (click.decay_ms / 3));
        const double burst =
            t * 1000 < click.noise_ms ? 0.3 * noise.Next() * (1 - t * 1000 / click.noise_ms) : 0.0;
        // A short ramp in and out keeps the ends at zero, so the click itself makes no pop.
        const double envelope =
            std::min({1.0, i / attack, static_cast<double>(count - 1 - i) / fade});
        const double value = click.amplitude * envelope * (tone + overtone + burst) / 1.65;
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767));
    }
    return samples;
}

void Append16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>(value >> 8));
}

void Append32(QByteArray& out, std::uint32_t value) {
    Append16(out, static_cast<std::uint16_t>(value & 0xffff));
    Append16(out, static_cast<std::uint16_t>(value >> 16));
}

QByteArray Wav(const std::vector<std::int16_t>& samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray out;
    out.append("RIFF");
    Append32(out, 36 + data_bytes);
    out.append("WAVEfmt ");
    Append32(out, 16);  // fmt chunk size
    Append16(out, 1);   // PCM
    Append16(out, 1);   // mono
    Append32(out, kSampleRate);
    Append32(out, kSampleRate * 2);  // bytes per second
    Append16(out, 2);                // bytes per frame
    Append16(out, 16);               // bits per sample
    out.append("data");
    Append32(out, data_bytes);
    for (std::int16_t sample : samples) Append16(out, static_cast<std::uint16_t>(sample));
    return out;
}

}  // namespace

QByteArray RenderSound(std::string_view file) {
    if (file == "Sound01.wav") return Wav(Synthesise({30, 0.8, 2300, 5300, 6.0, 2.0}));
    if (file == "Sound02.wav") return Wav(Synthesise({25, 0.45, 1400, 3100, 5.0, 1.2}));
    return {};
}

}  // namespace hp::theme

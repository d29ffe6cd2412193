/*
 * Keeps each loaded WAV under its number and counts the plays that reach one. Each such play goes
 * to the sound server, which restarts that key. Clear forgets the sounds and drops the connection.
 */
#include "platform/sounds.h"

namespace hp::platform {

Sounds::Sounds() = default;
Sounds::~Sounds() = default;

bool Sounds::Load(int number, const std::filesystem::path& file) {
    // Erased first, so a file that fails to read leaves the number empty rather than keeping an
    // older sound.
    sounds_.erase(number);
    std::optional<WaveSound> wave = ReadWaveFile(file);
    if (!wave) return false;
    sounds_[number].wave = std::make_shared<const WaveSound>(std::move(*wave));
    return true;
}

bool Sounds::Loaded(int number) const {
    return sounds_.count(number) != 0;
}

void Sounds::Play(int number) {
    auto it = sounds_.find(number);
    if (it == sounds_.end()) return;
    it->second.plays++;
    server_.Play(number, it->second.wave);
}

int Sounds::PlayCount(int number) const {
    auto it = sounds_.find(number);
    return it == sounds_.end() ? 0 : it->second.plays;
}

void Sounds::Clear() {
    sounds_.clear();
    server_.Disconnect();
}

}  // namespace hp::platform

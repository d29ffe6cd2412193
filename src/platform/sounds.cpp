#include "platform/sounds.h"

#include <QSoundEffect>
#include <QUrl>

#include <fstream>

namespace hp::platform {

namespace {

// Only a RIFF/WAVE file counts as loaded; anything else stays silent.
bool LooksLikeWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, sizeof head)) return false;
    return std::string_view(head, 4) == "RIFF" && std::string_view(head + 8, 4) == "WAVE";
}

}  // namespace

Sounds::Sounds() = default;
Sounds::~Sounds() = default;

bool Sounds::Load(int number, const std::filesystem::path& file) {
    sounds_.erase(number);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || !LooksLikeWav(file)) return false;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return false;  // no working directory to take a relative name from
    Sound sound;
    sound.effect = std::make_unique<QSoundEffect>();
    sound.effect->setSource(QUrl::fromLocalFile(QString::fromStdString(absolute.string())));
    sounds_[number] = std::move(sound);
    return true;
}

bool Sounds::Loaded(int number) const {
    return sounds_.count(number) != 0;
}

void Sounds::Play(int number) {
    auto it = sounds_.find(number);
    if (it == sounds_.end()) return;
    it->second.plays++;
    it->second.effect->stop();
    it->second.effect->play();
}

int Sounds::PlayCount(int number) const {
    auto it = sounds_.find(number);
    return it == sounds_.end() ? 0 : it->second.plays;
}

void Sounds::Clear() {
    sounds_.clear();
}

}  // namespace hp::platform

#pragma once

#include <filesystem>
#include <map>
#include <memory>

class QSoundEffect;

namespace hp::platform {

// Numbered WAV sounds. Playing restarts a sound from its beginning and returns
// at once; a sound whose file did not load plays nothing.
class Sounds {
public:
    Sounds();
    ~Sounds();

    bool Load(int number, const std::filesystem::path& file);
    bool Loaded(int number) const;
    void Play(int number);
    // How often Play reached a loaded sound; lets tests observe the clicks.
    int PlayCount(int number) const;
    void Clear();

private:
    struct Sound {
        std::unique_ptr<QSoundEffect> effect;
        int plays = 0;
    };
    std::map<int, Sound> sounds_;
};

}  // namespace hp::platform

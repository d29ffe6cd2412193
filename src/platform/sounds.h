#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "platform/sound_server.h"
#include "platform/wave_file.h"

namespace hp::platform {

// Numbered WAV sounds. Playing restarts a sound from its beginning and returns
// at once; a sound whose file did not load plays nothing.
class Sounds {
public:
    Sounds();
    ~Sounds();

    // Loads a WAV file (see ParseWave); false leaves the number empty.
    bool Load(int number, const std::filesystem::path& file);
    bool Loaded(int number) const;
    void Play(int number);
    // How often Play reached a loaded sound; lets tests observe the clicks.
    int PlayCount(int number) const;
    void Clear();

    const SoundServer& Server() const { return server_; }

private:
    struct Sound {
        std::shared_ptr<const WaveSound> wave;
        int plays = 0;
    };
    std::map<int, Sound> sounds_;
    SoundServer server_;
};

}  // namespace hp::platform

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/wave_file.h"

// libpulse's handles, opaque here.
struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace hp::platform {

struct PulseLibrary;

// Short event sounds through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio
// service), which keeps each sound in its sample cache and mixes it itself. libpulse is loaded
// and the server connected at the first play only, so a panel that never clicks pays nothing
// for sound, and a machine without libpulse or without a server stays silent, without a word.
class SoundServer {
public:
    enum class State {
        Idle,         // nothing played yet, or disconnected
        Connecting,   // the first plays wait for the connection and the uploads
        Ready,        // connected
        Unavailable,  // no libpulse, or the last connection failed: plays are dropped
    };

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Plays `sound` from its start as sound `key`, stopping that key's playback still going.
    // Returns at once; the server plays it on its own.
    void Play(int key, std::shared_ptr<const WaveSound> sound);
    // Ends the connection and forgets the keys; the next play connects again.
    void Disconnect();

    State CurrentState() const;
    // Playbacks the server confirmed it started (for tests).
    int StartedPlays() const;
    // Playbacks stopped by a later play of the same key (for tests).
    int StoppedPlays() const;

    // After a failed connection, how long plays are dropped before the next attempt.
    static constexpr std::chrono::seconds RetryAfter{3};

private:
    // One key's sound: its name in the server's sample cache and where its upload and
    // playback stand.
    struct Entry {
        std::shared_ptr<const WaveSound> sound;
        std::string name;
        ::pa_stream* upload = nullptr;
        bool uploaded = false;
        bool wanted = false;  // a play waits for the connection or the upload
        uint64_t generation = 0;
        uint32_t playing = UINT32_MAX;  // the server's index of the playback going on, if any
    };

    static void OnContextState(::pa_context* context, void* self);
    static void OnUploadState(::pa_stream* stream, void* self);
    static void OnPlayed(::pa_context* context, uint32_t index, void* self);

    bool Connect();
    void Flush(int key);
    void StartUpload(Entry& entry);
    void Dropped();
    void Lock() const;
    void Unlock() const;

    const PulseLibrary* pulse_ = nullptr;
    ::pa_threaded_mainloop* loop_ = nullptr;
    ::pa_context* context_ = nullptr;
    State state_ = State::Idle;
    std::chrono::steady_clock::time_point failedAt_{};
    std::map<int, Entry> entries_;
    // The server answers the plays of one connection in the order they were sent.
    std::deque<std::pair<int, uint64_t>> playsInFlight_;
    int started_ = 0;
    int stopped_ = 0;
};

}  // namespace hp::platform

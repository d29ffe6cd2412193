/*
 * Plays short sounds through a PulseAudio server whose library is loaded at run time, keeping each
 * sound in the server's sample cache under a name made from its content. Play records a request in
 * the entry for its key and, by connection state, plays it at once, leaves it for the ready
 * context or starts connecting; a sound not yet cached is uploaded first and played when its
 * upload stream ends. Callbacks run on the threaded main loop's thread, so Play, Disconnect and
 * the counter readers work under Lock. Replies to play requests are matched in request order
 * through a queue of key and generation pairs.
 */
#include "platform/sound_server.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstdio>

namespace hp::platform {

// The part of libpulse we use, looked up at the first play.
struct PulseLibrary {
// Each listed function becomes a member of the same pointer type and is resolved by the same name
// in Load, so a function added here needs no other change.
#define HP_PULSE_FUNCTIONS(X)               \
    X(pa_threaded_mainloop_new)             \
    X(pa_threaded_mainloop_free)            \
    X(pa_threaded_mainloop_start)           \
    X(pa_threaded_mainloop_stop)            \
    X(pa_threaded_mainloop_lock)            \
    X(pa_threaded_mainloop_unlock)          \
    X(pa_threaded_mainloop_get_api)         \
    X(pa_context_new)                       \
    X(pa_context_unref)                     \
    X(pa_context_connect)                   \
    X(pa_context_disconnect)                \
    X(pa_context_get_state)                 \
    X(pa_context_set_state_callback)        \
    X(pa_context_play_sample_with_proplist) \
    X(pa_context_kill_sink_input)           \
    X(pa_stream_new_with_proplist)          \
    X(pa_stream_unref)                      \
    X(pa_stream_disconnect)                 \
    X(pa_stream_get_state)                  \
    X(pa_stream_set_state_callback)         \
    X(pa_stream_connect_upload)             \
    X(pa_stream_write)                      \
    X(pa_stream_finish_upload)              \
    X(pa_operation_unref)                   \
    X(pa_proplist_new)                      \
    X(pa_proplist_sets)                     \
    X(pa_proplist_free)
#define HP_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    HP_PULSE_FUNCTIONS(HP_PULSE_MEMBER)
#undef HP_PULSE_MEMBER

    // nullptr when libpulse is missing or lacks any of the functions; loaded once, kept.
    static const PulseLibrary* Get() {
        // A function-local static is initialised once even with concurrent callers, so dlopen runs
        // at most once and a failed load is not retried.
        static const PulseLibrary* const library = Load();
        return library;
    }

private:
    static const PulseLibrary* Load() {
        void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        // Static so the returned pointer outlives Load.
        static PulseLibrary library;
        bool complete = true;
// Every name is looked up even after one is missing; complete turns false at the first null
// pointer and stays false.
#define HP_PULSE_RESOLVE(name)                                                  \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && library.name;
        HP_PULSE_FUNCTIONS(HP_PULSE_RESOLVE)
#undef HP_PULSE_RESOLVE
        return complete ? &library : nullptr;
    }
#undef HP_PULSE_FUNCTIONS
};

namespace {

pa_sample_format_t FormatOf(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            return PA_SAMPLE_U8;
        case SampleEncoding::Signed16:
            return PA_SAMPLE_S16LE;
        case SampleEncoding::Signed24:
            return PA_SAMPLE_S24LE;
        case SampleEncoding::Signed32:
            return PA_SAMPLE_S32LE;
        case SampleEncoding::Float32:
            return PA_SAMPLE_FLOAT32LE;
        case SampleEncoding::ALaw:
            return PA_SAMPLE_ALAW;
        case SampleEncoding::MuLaw:
            return PA_SAMPLE_ULAW;
    }
    return PA_SAMPLE_INVALID;
}

// A name by content: the same sound keeps one cache entry however often the panel starts,
// and two sounds never share one.
std::string CacheName(const WaveSound& sound) {
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    // The format fields go into the hash before the samples, so the same bytes with another
    // encoding, channel count or rate get another name.
    const uint32_t head[] = {static_cast<uint32_t>(sound.encoding),
                             static_cast<uint32_t>(sound.channels), sound.rate};
    for (uint32_t word : head) {
        // Each word is mixed lowest byte first: a rate of 44100 (0x0000AC44) feeds 0x44, 0xAC,
        // 0x00, 0x00 on any host.
        for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(word >> (8 * i)));
    }
    for (char c : sound.samples) mix(static_cast<unsigned char>(c));
    char name[40];
    std::snprintf(name, sizeof name, "heater-panel-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

SoundServer::SoundServer() = default;

// Disconnect takes and releases the loop lock itself, so the loop is stopped with the lock free.
SoundServer::~SoundServer() {
    Disconnect();
    if (loop_) {
        pulse_->pa_threaded_mainloop_stop(loop_);
        pulse_->pa_threaded_mainloop_free(loop_);
    }
}

void SoundServer::Lock() const {
    if (loop_) pulse_->pa_threaded_mainloop_lock(loop_);
}

void SoundServer::Unlock() const {
    if (loop_) pulse_->pa_threaded_mainloop_unlock(loop_);
}

void SoundServer::Play(int key, std::shared_ptr<const WaveSound> sound) {
    if (!sound || sound->samples.empty()) return;
    if (!loop_) {
        // A missing library leaves pulse_ null and Get keeps answering null, so every later play
        // ends here too.
        pulse_ = PulseLibrary::Get();
        if (!pulse_) {
            state_ = State::Unavailable;
            return;
        }
        loop_ = pulse_->pa_threaded_mainloop_new();
        if (!loop_ || pulse_->pa_threaded_mainloop_start(loop_) < 0) {
            if (loop_) pulse_->pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            pulse_ = nullptr;  // tried again at the next play
            state_ = State::Unavailable;
            return;
        }
    }

    // Held from here because the loop thread's callbacks read and change the same entries and
    // state.
    Lock();
    Entry& entry = entries_[key];
    std::string name = CacheName(*sound);
    // The same content under the same key keeps its uploaded flag, so replaying it needs no second
    // upload.
    if (name != entry.name) {
        entry.name = std::move(name);
        entry.uploaded = false;
    }
    entry.sound = std::move(sound);
    entry.wanted = true;
    // Bumped on every play so OnPlayed can tell a reply for an earlier play of this key from the
    // latest one.
    entry.generation++;
    switch (state_) {
        case State::Ready:
            Flush(key);
            break;
        case State::Connecting:
            break;  // played once connected
        case State::Unavailable:
            // Within RetryAfter of the last failure the request is dropped rather than kept; after
            // that a new connection is tried.
            if (std::chrono::steady_clock::now() - failedAt_ < RetryAfter) {
                entry.wanted = false;
                break;
            }
            [[fallthrough]];
        case State::Idle:
            if (!Connect()) entry.wanted = false;
            break;
    }
    Unlock();
}

bool SoundServer::Connect() {
    // A context left by an earlier failed connection is released here; its callback is cleared so
    // its final state change no longer reaches this server.
    if (context_) {
        pulse_->pa_context_set_state_callback(context_, nullptr, nullptr);
        pulse_->pa_context_disconnect(context_);
        pulse_->pa_context_unref(context_);
    }
    context_ = pulse_->pa_context_new(pulse_->pa_threaded_mainloop_get_api(loop_), "heater-panel");
    if (!context_) {
        Dropped();
        return false;
    }
    pulse_->pa_context_set_state_callback(context_, &SoundServer::OnContextState, this);
    // Never start a server of our own: a desktop without one stays silent.
    if (pulse_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Dropped();
        return false;
    }
    state_ = State::Connecting;
    return true;
}

// The connection is gone: what the server held for us may be gone with it.
void SoundServer::Dropped() {
    // failedAt_ starts the RetryAfter wait that Play checks.
    state_ = State::Unavailable;
    failedAt_ = std::chrono::steady_clock::now();
    playsInFlight_.clear();
    for (auto& [key, entry] : entries_) {
        if (entry.upload) {
            pulse_->pa_stream_set_state_callback(entry.upload, nullptr, nullptr);
            pulse_->pa_stream_unref(entry.upload);
            entry.upload = nullptr;
        }
        // Cleared so each sound is uploaded again on the next connection; playing is reset so no
        // sink input of the old connection is killed.
        entry.uploaded = false;
        entry.wanted = false;
        entry.playing = PA_INVALID_INDEX;
    }
}

void SoundServer::Disconnect() {
    // Without a loop no context was ever made.
    if (!loop_) return;
    Lock();
    if (context_) {
        pulse_->pa_context_set_state_callback(context_, nullptr, nullptr);
        for (auto& [key, entry] : entries_) {
            if (!entry.upload) continue;
            pulse_->pa_stream_set_state_callback(entry.upload, nullptr, nullptr);
            pulse_->pa_stream_disconnect(entry.upload);
            pulse_->pa_stream_unref(entry.upload);
        }
        pulse_->pa_context_disconnect(context_);
        pulse_->pa_context_unref(context_);
        context_ = nullptr;
    }
    entries_.clear();
    playsInFlight_.clear();
    // Unavailable is kept so the retry wait after a failure still applies.
    if (state_ != State::Unavailable) state_ = State::Idle;
    Unlock();
}

// Runs on the loop thread with the loop lock held, as the threaded main loop calls its callbacks.
void SoundServer::OnContextState(pa_context* context, void* self) {
    auto* server = static_cast<SoundServer*>(self);
    switch (server->pulse_->pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            server->state_ = State::Ready;
            for (auto& [key, entry] : server->entries_) {
                if (entry.wanted) server->Flush(key);
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            server->Dropped();
            break;
        default:
            break;
    }
}

// Plays a wanted sound now, or uploads it first.
void SoundServer::Flush(int key) {
    Entry& entry = entries_[key];
    if (!entry.wanted) return;
    // Without the sample on the server at most one upload runs; the request stays wanted and
    // OnUploadState flushes it again when the upload ends.
    if (!entry.uploaded) {
        if (!entry.upload) StartUpload(entry);
        return;
    }
    entry.wanted = false;
    if (entry.playing != PA_INVALID_INDEX) {
        // Restarting: the playback still going stops first.
        if (pa_operation* op =
                pulse_->pa_context_kill_sink_input(context_, entry.playing, nullptr, nullptr)) {
            pulse_->pa_operation_unref(op);
        }
        entry.playing = PA_INVALID_INDEX;
        stopped_++;
    }
    pa_operation* op = pulse_->pa_context_play_sample_with_proplist(
        context_, entry.name.c_str(), nullptr, PA_VOLUME_INVALID, nullptr, &SoundServer::OnPlayed,
        this);
    // A reply is queued only for a request libpulse accepted, so the queue keeps step with the
    // replies OnPlayed receives.
    if (op) {
        pulse_->pa_operation_unref(op);
        playsInFlight_.emplace_back(key, entry.generation);
    }
}

void SoundServer::OnPlayed(pa_context* context, uint32_t index, void* self) {
    auto* server = static_cast<SoundServer*>(self);
    // An empty queue means Dropped or Disconnect cleared it after the request went out.
    if (server->playsInFlight_.empty()) return;
    const auto [key, generation] = server->playsInFlight_.front();
    server->playsInFlight_.pop_front();
    if (index == PA_INVALID_INDEX) return;
    server->started_++;
    Entry& entry = server->entries_[key];
    // Example: two plays of one key before any reply queue generations 1 and 2; the second Flush
    // saw no playing index and killed nothing, so the reply for 1 finds generation 2 and is killed
    // below, and the reply for 2 sets playing.
    if (entry.generation == generation) {
        entry.playing = index;
        return;
    }
    // Played again before the server had answered: this playback is already stale.
    if (pa_operation* op =
            server->pulse_->pa_context_kill_sink_input(context, index, nullptr, nullptr)) {
        server->pulse_->pa_operation_unref(op);
    }
    server->stopped_++;
}

void SoundServer::StartUpload(Entry& entry) {
    const WaveSound& sound = *entry.sound;
    pa_sample_spec layout{};
    layout.format = FormatOf(sound.encoding);
    layout.rate = sound.rate;
    // The channel count is cut to 8 bits to fit the sample spec.
    layout.channels = static_cast<uint8_t>(sound.channels);
    pa_proplist* properties = pulse_->pa_proplist_new();
    // The desktop's volume for event sounds applies.
    if (properties) pulse_->pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    // The stream's name becomes the cache entry's name, which the later play request refers to.
    entry.upload = pulse_->pa_stream_new_with_proplist(context_, entry.name.c_str(), &layout,
                                                       nullptr, properties);
    if (properties) pulse_->pa_proplist_free(properties);
    if (!entry.upload) {
        entry.wanted = false;
        return;
    }
    pulse_->pa_stream_set_state_callback(entry.upload, &SoundServer::OnUploadState, this);
    // The server expects exactly this many bytes before the upload can finish.
    if (pulse_->pa_stream_connect_upload(entry.upload, sound.samples.size()) < 0) {
        pulse_->pa_stream_set_state_callback(entry.upload, nullptr, nullptr);
        pulse_->pa_stream_unref(entry.upload);
        entry.upload = nullptr;
        entry.wanted = false;
    }
}

void SoundServer::OnUploadState(pa_stream* stream, void* self) {
    auto* server = static_cast<SoundServer*>(self);
    const PulseLibrary& pulse = *server->pulse_;
    for (auto& [key, entry] : server->entries_) {
        // Streams are matched by pointer; one held by no entry is ignored.
        if (entry.upload != stream) continue;
        switch (pulse.pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                // The server copies the samples; the stream ends once it has them all.
                if (pulse.pa_stream_write(stream, entry.sound->samples.data(),
                                          entry.sound->samples.size(), nullptr, 0,
                                          PA_SEEK_RELATIVE) < 0 ||
                    pulse.pa_stream_finish_upload(stream) < 0) {
                    pulse.pa_stream_disconnect(stream);
                }
                break;
            case PA_STREAM_TERMINATED:
            case PA_STREAM_FAILED: {
                // TERMINATED after finish_upload means the sample is cached; FAILED leaves it
                // unuploaded, so a later play tries the upload again.
                const bool done = pulse.pa_stream_get_state(stream) == PA_STREAM_TERMINATED;
                pulse.pa_stream_set_state_callback(stream, nullptr, nullptr);
                pulse.pa_stream_unref(stream);
                entry.upload = nullptr;
                entry.uploaded = done;
                if (done) {
                    server->Flush(key);
                } else {
                    entry.wanted = false;
                }
                break;
            }
            default:
                break;
        }
        return;
    }
}

SoundServer::State SoundServer::CurrentState() const {
    // Read under the lock because the loop thread changes these values in its callbacks.
    Lock();
    const State state = state_;
    Unlock();
    return state;
}

int SoundServer::StartedPlays() const {
    Lock();
    const int started = started_;
    Unlock();
    return started;
}

int SoundServer::StoppedPlays() const {
    Lock();
    const int stopped = stopped_;
    Unlock();
    return stopped;
}

}  // namespace hp::platform

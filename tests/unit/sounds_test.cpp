/*
 * Tests WAV parsing and the Sounds player. WaveFile tests build RIFF files byte by byte with Le,
 * Chunk, Fmt, Riff and Wav and check what ParseWave accepts and refuses. SoundsTest points
 * PULSE_SERVER at one of three servers: a socket path nobody listens on, a socket that counts
 * connections and hangs up, or a private PulseAudio started for the test when it is installed. The
 * tests then check play counts, the server state and that nothing is printed to stderr.
 */
#include "platform/sounds.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wave_file.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hp::platform {
namespace {

using test::TempDir;
using test::WaitFor;
using test::WriteBytes;

// Little-endian bytes of v; Le(8000, 4) gives 0x40, 0x1F, 0, 0.
std::string Le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Chunk(const std::string& id, const std::string& body) {
    // The size field holds the unpadded length, and an odd body gets one zero byte; "abc" gives
    // size 3 and 4 + 4 + 3 + 1 = 12 bytes.
    std::string padding(body.size() % 2, '\0');
    return id + Le(static_cast<uint32_t>(body.size()), 4) + body + padding;
}

std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Block size is channels times whole bytes per sample; 2 channels of 16 bits give 4, and rate
    // 8000 then gives 32000 bytes a second. bits / 8 truncates, so 12 bits gives a block size of
    // 1.
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) +
           Le(bits, 2);
}

std::string Riff(const std::string& chunks) {
    // The size counts "WAVE" and the chunks, not "RIFF" or the size field itself.
    return "RIFF" + Le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

std::string Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                const std::string& data) {
    return Riff(Chunk("fmt ", Fmt(tag, channels, rate, bits)) + Chunk("data", data));
}

TEST(WaveFile, TakesTheSampleFormatsASoundServerPlays) {
    const std::string four("\x01\x02\x03\x04", 4);
    // Tag 0xFFFE with a 22-byte extension whose sub-format begins with tag 1; the expected
    // Signed16 shows that the parser takes that inner tag.
    const std::string extensible =
        Fmt(0xFFFE, 2, 48000, 16) + Le(22, 2) + Le(16, 2) + Le(3, 4) + Le(1, 2) +
        std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    struct Case {
        const char* what;
        std::string bytes;
        SampleEncoding encoding;
        int channels;
        uint32_t rate;
        std::string samples;
    };
    // 6 bytes of 24-bit mono are 2 frames; with 2 channels of 16 bits a frame is 4 bytes, so the
    // 6-byte data keeps 4; a data size past the end is cut to the bytes present.
    const Case cases[] = {
        {"16-bit mono", Wav(1, 1, 8000, 16, four), SampleEncoding::Signed16, 1, 8000, four},
        {"8-bit stereo", Wav(1, 2, 22050, 8, four), SampleEncoding::Unsigned8, 2, 22050, four},
        {"24-bit", Wav(1, 1, 44100, 24, "abcdef"), SampleEncoding::Signed24, 1, 44100, "abcdef"},
        {"32-bit", Wav(1, 1, 44100, 32, four), SampleEncoding::Signed32, 1, 44100, four},
        {"float", Wav(3, 1, 44100, 32, four), SampleEncoding::Float32, 1, 44100, four},
        {"A-law", Wav(6, 1, 8000, 8, four), SampleEncoding::ALaw, 1, 8000, four},
        {"mu-law", Wav(7, 1, 8000, 8, four), SampleEncoding::MuLaw, 1, 8000, four},
        {"extensible PCM", Riff(Chunk("fmt ", extensible) + Chunk("data", four)),
         SampleEncoding::Signed16, 2, 48000, four},
        {"odd chunk before fmt, data before fmt",
         Riff(Chunk("LIST", "abc") + Chunk("data", four) + Chunk("fmt ", Fmt(1, 1, 8000, 16))),
         SampleEncoding::Signed16, 1, 8000, four},
        {"data size beyond the end (a stream)",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + "data" + Le(0xFFFFFFFF, 4) + four),
         SampleEncoding::Signed16, 1, 8000, four},
        // Where size_t has 32 bits, a position moved on by these sizes would wrap round to
        // where it stood, and the walk along the chunks would never end.
        {"data size 2^32 - 8 beyond the end",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + "data" + Le(0xFFFFFFF8, 4) + four),
         SampleEncoding::Signed16, 1, 8000, four},
        {"odd data size 2^32 - 9 beyond the end",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + "data" + Le(0xFFFFFFF7, 4) + four),
         SampleEncoding::Signed16, 1, 8000, four},
        {"a partial frame at the end", Wav(1, 2, 8000, 16, four + "xy"), SampleEncoding::Signed16,
         2, 8000, four},
        {"no samples", Wav(1, 1, 8000, 16, ""), SampleEncoding::Signed16, 1, 8000, ""},
    };
    for (const Case& c : cases) {
        const std::optional<WaveSound> sound = ParseWave(c.bytes);
        ASSERT_TRUE(sound) << c.what;
        EXPECT_EQ(sound->encoding, c.encoding) << c.what;
        EXPECT_EQ(sound->channels, c.channels) << c.what;
        EXPECT_EQ(sound->rate, c.rate) << c.what;
        EXPECT_EQ(sound->samples, c.samples) << c.what;
    }
}

TEST(WaveFile, RefusesWhatItCannotPlay) {
    const std::string four("\x01\x02\x03\x04", 4);
    const std::string good = Wav(1, 1, 8000, 16, four);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Refused: another form type, big-endian, a cut header, a missing chunk, fmt 14 of 16 bytes,
    // tags or sample widths not played, 0 or 33 channels, rate 0, and a declared block size of 2
    // where 2 channels of 16 bits need 4.
    const Case cases[] = {
        {"empty", ""},
        {"text", "just some text, long enough"},
        {"RIFF of another kind", "RIFF" + good.substr(4, 4) + "AVI " + good.substr(12)},
        {"big-endian RIFX", "RIFX" + good.substr(4)},
        {"cut inside the header", good.substr(0, 10)},
        {"no fmt", Riff(Chunk("data", four))},
        {"no data", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)))},
        {"fmt too short",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 14)) + Chunk("data", four))},
        {"ADPCM", Wav(2, 1, 8000, 4, four)},
        {"12-bit PCM", Wav(1, 1, 8000, 12, four)},
        {"64-bit float", Wav(3, 1, 8000, 64, four)},
        {"no channels", Wav(1, 0, 8000, 16, four)},
        {"33 channels", Wav(1, 33, 8000, 16, four)},
        {"rate 0", Wav(1, 1, 0, 16, four)},
        {"block size that does not fit",
         Riff(Chunk("fmt ",
                    Le(1, 2) + Le(2, 2) + Le(8000, 4) + Le(16000, 4) + Le(2, 2) + Le(16, 2)) +
              Chunk("data", four))},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseWave(c.bytes)) << c.what;
}

// A sound server of our own, where the machine has PulseAudio, on a socket of its own; none of
// the user's sound servers is touched.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        // Without the binary, pid_ stays -1 and Ready is false, so the test that needs it skips.
        if (::access("/usr/bin/pulseaudio", X_OK) != 0) return;
        const std::string runtime = (dir / "runtime").string();
        std::filesystem::create_directory(runtime);
        // The runtime directory is restricted to its owner.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::string socket = "socket=" + (dir / "native").string() + " auth-anonymous=1";
        // -n skips the default setup, so only a null sink and a socket in the temporary directory
        // with anonymous access are loaded.
        std::vector<std::string> args = {"pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         "--log-target=file:" + (dir / "log").string(),
                                         "-L",
                                         "module-null-sink",
                                         "-L",
                                         "module-native-protocol-unix " + socket};
        // Only these variables are passed, so the server uses none of the user's configuration or
        // runtime files.
        std::vector<std::string> env = {"HOME=" + dir.path().string(), "XDG_RUNTIME_DIR=" + runtime,
                                        "PATH=/usr/bin:/bin"};
        // The pointers point into args and env, which outlive the posix_spawn call.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, "/usr/bin/pulseaudio", nullptr, nullptr, argv.data(),
                          envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        address_ = "unix:" + (dir / "native").string();
        // Ready once it answers.
        ready_ =
            WaitFor([this] { return Pactl("info").find("Server String") != std::string::npos; },
                    std::chrono::seconds(10));
    }
    ~PrivateSoundServer() {
        // The child is reaped with waitpid after SIGTERM, so none is left running past the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Ready() const { return ready_; }
    const std::string& Address() const { return address_; }

    std::string Pactl(const std::string& command) const {
        // PULSE_SERVER is set for this one command; stderr is discarded.
        const std::string line = "PULSE_SERVER=" + address_ + " pactl " + command + " 2>/dev/null";
        std::string out;
        // Output is gathered 512 bytes at a time, and concatenating keeps lines that fgets splits
        // whole; a failed popen gives an empty string.
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        return out;
    }

    int Lines(const std::string& command) const {
        const std::string out = Pactl(command);
        // One newline per line of a short listing.
        return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    }

private:
    // Declared before pid_, so the destructor body stops the server before the directory it uses
    // is removed.
    TempDir dir;
    pid_t pid_ = -1;
    std::string address_;
    bool ready_ = false;
};

// A socket where a sound server would listen that takes each connection and hangs up at once,
// as a server that refuses us does, counting the connections.
class RefusingSoundServer {
public:
    explicit RefusingSoundServer(const std::filesystem::path& socket) {
        // Non-blocking, so Connections can drain pending connections and return when none is
        // waiting.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path and terminates it.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0) {
            // Marks the test failed but keeps running, so later checks report too.
            ADD_FAILURE() << "cannot listen on " << socket;
        }
        address_ = "unix:" + socket.string();
    }
    ~RefusingSoundServer() {
        if (fd_ >= 0) ::close(fd_);
    }

    const std::string& Address() const { return address_; }
    // Takes and drops what has arrived; returns how many connections came in all.
    int Connections() {
        // accept fails once no connection is waiting; each one taken is closed at once, which the
        // client sees as a hang-up.
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(client);
            ++connections_;
        }
        return connections_;
    }

private:
    int fd_ = -1;
    int connections_ = 0;
    std::string address_;
};

class SoundsTest : public ::testing::Test {
protected:
    // A second of silence, long enough to be still playing when it is played again.
    std::filesystem::path Click() {
        // 16000 zero bytes of 16-bit mono at 8000 Hz are 8000 samples, one second.
        const auto file = dir / "click.wav";
        WriteBytes(file, Wav(1, 1, 8000, 16, std::string(16000, '\0')));
        return file;
    }

    // Where no sound server listens.
    void NoServer() { ::setenv("PULSE_SERVER", ("unix:" + (dir / "nobody").string()).c_str(), 1); }

    TempDir dir;
};

TEST_F(SoundsTest, LoadsOnlyWavFilesItCanPlay) {
    const auto png = dir / "picture.png";
    WriteBytes(png, "\x89PNG\r\n\x1a\n0000000000000000");
    const auto text = dir / "notes.txt";
    WriteBytes(text, "RIFF and WAVE, but words");
    const auto adpcm = dir / "adpcm.wav";
    WriteBytes(adpcm, Wav(2, 1, 8000, 4, "1234"));
    const auto fifo = dir / "fifo.wav";  // would block a plain open for reading
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    Sounds sounds;
    // Loads rejected below include a missing path, a directory, a PNG, text starting with RIFF,
    // ADPCM and a FIFO.
    ASSERT_TRUE(sounds.Load(1, Click()));
    EXPECT_TRUE(sounds.Loaded(1));
    for (const auto& file : {dir / "missing.wav", dir.path(), png, text, adpcm, fifo}) {
        EXPECT_FALSE(sounds.Load(2, file)) << file;
        EXPECT_FALSE(sounds.Loaded(2)) << file;
    }
    // A failed load empties the number.
    EXPECT_FALSE(sounds.Load(1, png));
    EXPECT_FALSE(sounds.Loaded(1));
}

TEST_F(SoundsTest, AnEmptyNumberPlaysNothingAndWakesNoServer) {
    Sounds sounds;
    EXPECT_FALSE(sounds.Load(1, dir / "missing.wav"));
    // Playing an empty or unknown number counts nothing, and the server stays Idle because no
    // connection is tried.
    sounds.Play(1);
    sounds.Play(7);
    EXPECT_EQ(sounds.PlayCount(1), 0);
    EXPECT_EQ(sounds.PlayCount(7), 0);
    EXPECT_EQ(sounds.Server().CurrentState(), SoundServer::State::Idle);
}

TEST_F(SoundsTest, WithoutASoundServerPlaysAreCountedSilentlyAndQuietly) {
    NoServer();
    // Captured across the whole life of the store, its destruction included.
    testing::internal::CaptureStderr();
    {
        Sounds sounds;
        ASSERT_TRUE(sounds.Load(1, Click()));
        EXPECT_EQ(sounds.Server().CurrentState(), SoundServer::State::Idle);  // not before a play
        for (int i = 0; i < 3; ++i) sounds.Play(1);
        EXPECT_TRUE(WaitFor(
            [&] { return sounds.Server().CurrentState() == SoundServer::State::Unavailable; }));
        sounds.Play(1);
        // All four plays are counted, though none of them started on a server.
        EXPECT_EQ(sounds.PlayCount(1), 4);
        EXPECT_EQ(sounds.Server().StartedPlays(), 0);
        sounds.Clear();
        EXPECT_FALSE(sounds.Loaded(1));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SoundsTest, AfterAFailedConnectionPlaysAreDroppedForAWhile) {
    RefusingSoundServer server(dir / "refusing");
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    Sounds sounds;
    ASSERT_TRUE(sounds.Load(1, Click()));
    const auto start = std::chrono::steady_clock::now();
    sounds.Play(1);
    // Connections is called inside the wait, so the refused connection is drained while the state
    // is polled.
    ASSERT_TRUE(WaitFor([&] {
        server.Connections();
        return sounds.Server().CurrentState() == SoundServer::State::Unavailable;
    }));
    EXPECT_EQ(server.Connections(), 1);

    // Soon after: dropped, without a word to the server. A connection would be under way at once.
    sounds.Play(1);
    // Stops the test rather than misreading a slow machine as a retry.
    ASSERT_LT(std::chrono::steady_clock::now() - start, SoundServer::RetryAfter)
        << "the machine was too slow for the second play to fall inside the pause";
    EXPECT_EQ(sounds.Server().CurrentState(), SoundServer::State::Unavailable);
    // A new connection within 300 ms would show that the pause was not kept.
    EXPECT_FALSE(WaitFor([&] { return server.Connections() > 1; }, std::chrono::milliseconds(300)));

    // The failure lies at least this long back: the next play tries again.
    std::this_thread::sleep_for(SoundServer::RetryAfter);
    sounds.Play(1);
    EXPECT_TRUE(WaitFor([&] { return server.Connections() == 2; }));
    EXPECT_TRUE(
        WaitFor([&] { return sounds.Server().CurrentState() == SoundServer::State::Unavailable; }));
    // Three plays are counted, none started.
    EXPECT_EQ(sounds.PlayCount(1), 3);
    EXPECT_EQ(sounds.Server().StartedPlays(), 0);
}

TEST_F(SoundsTest, PlayingAgainRestartsTheSoundOnTheServer) {
    PrivateSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "no PulseAudio here to play to (scripts/setup.sh installs it)";
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);

    testing::internal::CaptureStderr();
    Sounds sounds;
    ASSERT_TRUE(sounds.Load(1, Click()));
    sounds.Play(1);
    ASSERT_TRUE(WaitFor([&] { return sounds.Server().StartedPlays() == 1; }));
    EXPECT_EQ(sounds.Server().CurrentState(), SoundServer::State::Ready);
    // One stream is playing, and the sound is stored on the server under a name containing
    // "heater-panel-".
    EXPECT_EQ(server.Lines("list short sink-inputs"), 1);
    EXPECT_NE(server.Pactl("list short samples").find("heater-panel-"), std::string::npos);

    // Within the second it lasts: the first playback stops, one plays from the start.
    sounds.Play(1);
    ASSERT_TRUE(WaitFor([&] { return sounds.Server().StartedPlays() == 2; }));
    EXPECT_EQ(sounds.Server().StoppedPlays(), 1);
    // Still one stream, since the first was stopped before the second started.
    EXPECT_EQ(server.Lines("list short sink-inputs"), 1);
    EXPECT_EQ(sounds.PlayCount(1), 2);

    sounds.Clear();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace hp::platform

// heater-sim against a real pseudo-terminal, opened from the panel's side as the panel does.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <ostream>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_reader.h"
#include "heater_state.h"
#include "options.h"
#include "pty_link.h"
#include "recording.h"
#include "script.h"
#include "simulator.h"
#include "support/temp_dir.h"

// Declared here for posix_spawn, which hands the test's own environment to the spawned program.
extern char** environ;

namespace hp::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Every wait in this file gives up after this long: WaitFor, StepUntil and, through WaitFor,
// Program::Wait.
constexpr auto kPatience = 5s;

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

using hp::test::TempDir;

// done is checked before the deadline, so a condition that already holds returns true at once.
// Otherwise done is polled every 5 ms until kPatience has passed.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The panel's end of the line: the slave opened through the link, raw 9600 8N1.
class PanelEnd {
public:
    ~PanelEnd() { Close(); }

    // Open closes any earlier descriptor first, so calling it again reopens the line, as after a
    // hangup. O_NONBLOCK keeps Drain from blocking on an empty line, and O_NOCTTY keeps the
    // terminal from becoming the test's controlling terminal.
    bool Open(const fs::path& link) {
        Close();
        fd_ = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        termios tio{};
        tcgetattr(fd_, &tio);
        // Raw mode turns off echo, line editing and byte translation, so the panel side sees
        // exactly the bytes the simulator writes.
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        tcsetattr(fd_, TCSANOW, &tio);
        return true;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    void Write(std::string_view bytes) const {
        // The whole buffer must go out in one write. Because this is an ASSERT inside a void
        // helper, a failure returns only from Write, not from the calling test.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Takes whatever has arrived.
    void Drain() {
        std::uint8_t buffer[512];
        ssize_t got;
        // The loop stops when read returns 0 or fails. On this non-blocking descriptor an empty
        // line fails with EAGAIN instead of waiting. Bytes accumulate in received across calls
        // until a test clears it.
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            received.insert(received.end(), buffer, buffer + got);
    }

    // Splits the received bytes into frames (their data bytes), as the panel's receiver
    // would; anything that is not a well-formed frame counts as malformed.
    std::vector<Bytes> Frames(int* malformed = nullptr) const {
        // Frames is recomputed from received on every call. A byte that is not kFrameStart counts
        // as one malformed byte and is skipped. After a start byte, the scan runs to the first
        // kDataEnd. For example, C0 01 FE FF gives the frame {01}, while C0 01 FE 00 counts one
        // malformed frame.
        std::vector<Bytes> frames;
        int bad = 0;
        std::size_t i = 0;
        while (i < received.size()) {
            if (received[i] != kFrameStart) {
                ++bad;
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < received.size() && received[end] != kDataEnd) ++end;
            // Without a kDataEnd, or with kDataEnd as the last byte, the tail is neither a frame
            // nor malformed, since the rest may arrive with the next Drain.
            if (end + 1 >= received.size()) break;  // not all here yet
            if (received[end + 1] == kFrameEnd) {
                frames.emplace_back(received.begin() + i + 1, received.begin() + end);
            } else {
                ++bad;
            }
            // Jumps past kDataEnd and the byte after it, whether or not that byte was kFrameEnd.
            i = end + 2;
        }
        if (malformed) *malformed = bad;
        return frames;
    }

    Bytes received;

private:
    int fd_ = -1;
};

class SimTest : public ::testing::Test {
protected:
    // Each test's simulator lives in its own TempDir with drift off, so frames carry exactly the
    // values the tests set.
    SimTest() {
        options.dir = dir.path();
        options.drift = false;
    }

    // The simulator is built from options as they stand at this call, so tests adjust options
    // first. Its log output goes to log, which tests search afterwards.
    void StartSim() {
        sim = std::make_unique<Simulator>(options, log);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    fs::path LinkPath() const { return options.LinkPath(); }

    // Lines go through the same parser as script lines and are executed at once; a line that fails
    // to parse fails the test.
    void Run(std::string_view line) {
        std::string error;
        std::optional<Action> action = ParseLine(line, error);
        ASSERT_TRUE(action) << line << ": " << error;
        sim->Execute(*action);
    }

    // Steps the simulator and reads the panel's side until `done` holds.
    bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Each pass advances the simulator by 10 ms. While panel_reads is set and the panel is
            // open, the panel side is drained after each step so done can inspect received.
            // Clearing panel_reads lets bytes pile up in the pseudo-terminal.
            sim->Step(10ms);
            if (panel_reads && panel.fd() >= 0) panel.Drain();
        }
        return true;
    }

    TempDir dir;
    Options options;
    std::ostringstream log;
    std::unique_ptr<Simulator> sim;
    PanelEnd panel;
    bool panel_reads = true;
};

// --- frames on the wire -------------------------------------------------------------------

TEST_F(SimTest, PeriodicFramesCarryTheStateAtTheDocumentedBytes) {
    options.rate = 20;
    StartSim();
    for (const char* line : {"set temp 31", "set fan 11", "set recirc 1", "set mode 3",
                             "set auto 0", "set inside -5", "set outside 12", "set compressor 1"}) {
        Run(line);
    }
    // All state is set before the panel opens, and every frame it receives is expected to carry
    // that state.
    ASSERT_TRUE(panel.Open(LinkPath()));
    int malformed = 0;
    ASSERT_TRUE(StepUntil([&] { return panel.Frames(&malformed).size() >= 3; }));
    EXPECT_EQ(malformed, 0);

    // 18 data bytes. Each value sits after a zero byte, and each temperature is a sign character
    // followed by its magnitude, so inside -5 becomes '-', 5 and outside 12 becomes '+', 12.
    const Bytes expected = {0, 31, 0, 11, 0, 1, 0, 3, 0, 0, 0, '-', 5, 0, '+', 12, 0, 1};
    for (const Bytes& frame : panel.Frames()) EXPECT_EQ(frame, expected);
}

TEST(HeaterStateTest, TemperaturesAreSignAndRoundedMagnitude) {
    struct Case {
        double temperature;
        std::uint8_t sign;
        std::uint8_t magnitude;
    };
    // -0.4 rounds to magnitude 0 and is given '+', -0.6 rounds to 1 with '-', and 250 is capped at
    // 99.
    const Case cases[] = {{21.4, '+', 21}, {0.0, '+', 0},    {-0.4, '+', 0},
                          {-0.6, '-', 1},  {-17.0, '-', 17}, {250.0, '+', 99}};
    for (const Case& c : cases) {
        HeaterState state;
        state.inside = c.temperature;
        state.outside = c.temperature;
        const Bytes frame = EncodeFrame(state);
        // The +1 skips the start byte that EncodeFrame puts ahead of the data, because the index
        // constants count data bytes only.
        EXPECT_EQ(frame[1 + kInsideSignIndex], c.sign) << c.temperature;
        EXPECT_EQ(frame[1 + kInsideTempIndex], c.magnitude) << c.temperature;
        EXPECT_EQ(frame[1 + kOutsideSignIndex], c.sign) << c.temperature;
        EXPECT_EQ(frame[1 + kOutsideTempIndex], c.magnitude) << c.temperature;
    }
}

// --- the eleven commands ------------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<const char*> setup;
    const char* command;
    std::vector<std::pair<int, int>> expected;  // data byte index, value
};

// Cases print as their names, not as bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandTest : public SimTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ChangesTheStateShownInTheNextFrame) {
    const CommandCase& c = GetParam();
    StartSim();
    // With periodic frames silenced, the only frame is the one requested by "frame" after the
    // command, so it must show the command's effect.
    Run("silence");
    for (const char* line : c.setup) Run(line);
    ASSERT_TRUE(panel.Open(LinkPath()));

    panel.Write(c.command);
    // Waiting until exactly one command is applied makes sure the state has changed before the
    // frame is requested.
    ASSERT_TRUE(StepUntil([&] { return sim->commands_applied() == 1; }));
    Run("frame");
    ASSERT_TRUE(StepUntil([&] { return !panel.Frames().empty(); }));

    const Bytes frame = panel.Frames().front();
    // The length is checked before indexing, so every index in the expected pairs is in range.
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(kFrameDataBytes));
    for (const auto& [index, value] : c.expected) {
        EXPECT_EQ(frame[index], value) << "data byte " << index;
    }
}

// The fan stays within 0 to 11 and the set temperature within 15 to 31, with a press at a limit
// changing nothing. VA+ toggles automatic mode, and with set 25 and inside 20 it sets the fan to
// 6. R03 and K03 toggle their flags.
const CommandCase kCommandCases[] = {
    {"FanUp", {"set fan 5"}, "VS+", {{kFanIndex, 6}}},
    {"FanUpStopsAt11", {"set fan 11"}, "VS+", {{kFanIndex, 11}}},
    {"FanDown", {"set fan 5"}, "VS-", {{kFanIndex, 4}}},
    {"FanDownStopsAt0", {"set fan 0"}, "VS-", {{kFanIndex, 0}}},
    {"FanUpLeavesAutomatic",
     {"set temp 22", "set inside 22", "set auto 1"},
     "VS+",
     {{kControlModeIndex, 0}, {kFanIndex, 2}}},
    {"AutoOnSetsFanFromTheGap",
     {"set fan 0", "set temp 25", "set inside 20"},
     "VA+",
     {{kControlModeIndex, 1}, {kFanIndex, 6}}},
    {"AutoOffKeepsFan",
     {"set temp 25", "set inside 20", "set auto 1"},
     "VA+",
     {{kControlModeIndex, 0}, {kFanIndex, 6}}},
    {"TempUp", {"set temp 22"}, "TS+", {{kSetTempIndex, 23}}},
    {"TempUpStopsAtHi", {"set temp 31"}, "TS+", {{kSetTempIndex, 31}}},
    {"TempDown", {"set temp 22"}, "TS-", {{kSetTempIndex, 21}}},
    {"TempDownStopsAtLo", {"set temp 15"}, "TS-", {{kSetTempIndex, 15}}},
    {"TempUpInAutomaticMovesFan",
     {"set temp 22", "set inside 22", "set auto 1"},
     "TS+",
     {{kSetTempIndex, 23}, {kFanIndex, 2}}},
    {"Distribution0", {"set mode 2"}, "P00", {{kAirModeIndex, 0}}},
    {"Distribution1", {"set mode 0"}, "P01", {{kAirModeIndex, 1}}},
    {"Distribution2", {"set mode 0"}, "P02", {{kAirModeIndex, 2}}},
    {"Distribution3", {"set mode 0"}, "P03", {{kAirModeIndex, 3}}},
    {"RecirculationOn", {"set recirc 0"}, "R03", {{kRecirculationIndex, 1}}},
    {"RecirculationOff", {"set recirc 1"}, "R03", {{kRecirculationIndex, 0}}},
    {"CompressorOn", {"set compressor 0"}, "K03", {{kCompressorIndex, 1}}},
    {"CompressorOff", {"set compressor 1"}, "K03", {{kCompressorIndex, 0}}},
};

// Test names come from the case names, so each must be unique and consist only of letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(AllCommands, CommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, SplitCommandsAndGarbageAreHandledAndLogged) {
    StartSim();
    Run("silence");
    Run("set fan 5");
    ASSERT_TRUE(panel.Open(LinkPath()));

    // One byte per read.
    std::size_t sent = 0;
    // Each byte is written alone, and the next one is held back until bytes_received has counted
    // it, so the reader sees three separate reads.
    for (std::string_view part : {"V", "S", "+"}) {
        panel.Write(part);
        ++sent;
        ASSERT_TRUE(StepUntil([&] { return sim->bytes_received() == sent; }));
    }
    EXPECT_EQ(sim->commands_applied(), 1);
    EXPECT_EQ(sim->state().fan, 6);

    // The explicit length of 14 keeps the embedded zero byte in the string. The reader is expected
    // to find VS- after the doubled V and P02 after the cut-off P0, for three commands in all.
    panel.Write(std::string_view("xx\xFE\x00VVS-P0P02zz", 14));
    ASSERT_TRUE(StepUntil([&] { return sim->bytes_received() == sent + 14; }));
    EXPECT_EQ(sim->commands_applied(), 3);
    EXPECT_EQ(sim->state().fan, 5);
    EXPECT_EQ(sim->state().air_mode, 2);

    const std::string text = log.str();
    // Each received byte is logged as " rx " plus two hex digits on its own line, and each applied
    // command as "command" plus its text.
    EXPECT_NE(text.find(" rx 56\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" rx 2B\n"), std::string::npos) << text;
    EXPECT_NE(text.find("command VS+"), std::string::npos) << text;
    EXPECT_NE(text.find("command P02"), std::string::npos) << text;
}

TEST(CommandReaderTest, FindsCommandsInNoise) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> commands;
    };
    // A command may span reads. A byte that breaks a partial command drops it, so "VVS+", "P0P01"
    // and "VS" then "xVA+" each yield one command. Lowercase "vs+" and codes not in the set, such
    // as P04 and R3, yield nothing.
    const Case cases[] = {
        {{"VS+TS-"}, {"VS+", "TS-"}},  {{"V", "S", "+"}, {"VS+"}}, {{"VVS+"}, {"VS+"}},
        {{"P0P01"}, {"P01"}},          {{"VS", "xVA+"}, {"VA+"}},  {{"P04K0", "3"}, {"K03"}},
        {{"vs+R3", "R03\n"}, {"R03"}},
    };
    for (const Case& c : cases) {
        CommandReader reader;
        std::vector<std::string> found;
        for (const std::string& read : c.reads) {
            for (std::string& command : reader.Feed(AsBytes(read))) found.push_back(command);
        }
        EXPECT_EQ(found, c.commands) << ::testing::PrintToString(c.reads);
    }
}

// --- the line itself ----------------------------------------------------------------------

TEST_F(SimTest, HangupThenReturnThroughTheControlPipe) {
    options.control_path = (dir.path() / "control").string();
    StartSim();
    ASSERT_TRUE(panel.Open(LinkPath()));
    // A non-blocking, write-only open of a FIFO succeeds only while a reader has it open, so
    // passing this assertion also shows the simulator is listening.
    const int control = open(options.control_path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(control, 0);
    auto steer = [&](std::string_view line) {
        ASSERT_EQ(write(control, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };

    steer("hangup\n");
    // After hangup the panel side must see POLLHUP, and a read must return 0 or fail with EIO.
    ASSERT_TRUE(StepUntil([&] { return !sim->link().is_open(); }));
    pollfd pfd{panel.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);
    char byte;
    const ssize_t got = read(panel.fd(), &byte, 1);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << got << " " << errno;
    struct stat st {};
    EXPECT_NE(lstat(LinkPath().c_str(), &st), 0)
        << "the link must go with the device, not wait for its number to be reused";

    // One write can carry several lines; each is taken as its own control line.
    steer("return\nset fan 9\nframe\n");
    ASSERT_TRUE(StepUntil([&] { return sim->link().is_open() && sim->state().fan == 9; }));
    // The link must point at the simulator's current slave, which can be a different device than
    // before. The panel therefore reopens through the link, and received is cleared so only new
    // frames count.
    EXPECT_EQ(fs::read_symlink(LinkPath()).string(), sim->link().slave_path());
    panel.received.clear();
    ASSERT_TRUE(panel.Open(LinkPath()));
    ASSERT_TRUE(StepUntil([&] { return !panel.Frames().empty(); }));
    EXPECT_EQ(panel.Frames().front()[kFanIndex], 9);

    // An unknown line is logged in quotes and ignored, and quit ends the run. Finish then removes
    // both the link and the control pipe.
    steer("bogus line\nquit\n");
    ASSERT_TRUE(StepUntil([&] { return !sim->running(); }));
    close(control);
    EXPECT_NE(log.str().find("control: \"bogus line\""), std::string::npos);
    sim->Finish();
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(options.control_path)));
}

TEST_F(SimTest, ScriptRunsInOrderWithItsSleeps) {
    const fs::path script = dir.path() / "demo.txt";
    // Comment and blank lines are skipped. send writes raw bytes, so the first frame on the wire
    // holds just 01. The second frame comes from "frame" after "set fan 7", and silence keeps
    // periodic frames out, which is why exactly two are expected.
    std::ofstream(script)
        << "# demo\nsilence\nsend C0 01 FE FF\nsleep 30\n\nset fan 7\nframe\nquit\n";
    options.script_path = script.string();
    StartSim();
    ASSERT_TRUE(panel.Open(LinkPath()));
    ASSERT_TRUE(StepUntil([&] { return !sim->running(); }));
    // One more Drain collects anything that reached the pseudo-terminal after StepUntil last read.
    panel.Drain();

    const std::vector<Bytes> frames = panel.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Bytes{0x01});
    EXPECT_EQ(frames[1][kFanIndex], 7);
    sim->Finish();
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath())));
}

TEST_F(SimTest, RecordingReplaysThePanelBoundBytes) {
    const fs::path recording = dir.path() / "line.rec";
    options.record_path = recording.string();
    StartSim();
    Run("silence");
    ASSERT_TRUE(panel.Open(LinkPath()));
    Run("frame");
    ASSERT_TRUE(StepUntil([&] { return panel.Frames().size() == 1; }));
    panel.Write("K03");
    ASSERT_TRUE(StepUntil([&] { return sim->commands_applied() == 1; }));
    Run("send C0 42 FE FF");
    ASSERT_TRUE(StepUntil([&] { return panel.Frames().size() == 2; }));
    const Bytes sent = panel.received;
    sim->Finish();

    Bytes tx;
    Bytes rx;
    std::ifstream in(recording);
    std::string line;
    // Each line of the recording parses to at most one chunk, tagged with the direction its bytes
    // travelled.
    while (std::getline(in, line)) {
        std::string error;
        std::optional<LineChunk> chunk = ParseChunk(line, error);
        // A line may yield no chunk and still leave error empty; only a non-empty error fails the
        // test.
        ASSERT_TRUE(error.empty()) << line;
        // The conditional picks tx or rx by direction and appends the chunk's bytes to the same
        // buffer.
        if (chunk)
            (chunk->to_panel ? tx : rx)
                .insert((chunk->to_panel ? tx : rx).end(), chunk->bytes.begin(),
                        chunk->bytes.end());
    }
    // Everything the panel received must appear as panel-bound bytes, and its one command as the
    // other direction.
    EXPECT_EQ(tx, sent);
    EXPECT_EQ(rx, AsBytes("K03"));

    // A second run sends the same bytes in place of its own frames.
    Options replay = options;
    replay.record_path.clear();
    replay.replay_path = recording.string();
    // The first simulator is destroyed before the second one is built on the same link path.
    sim.reset();
    panel.received.clear();
    sim = std::make_unique<Simulator>(replay, log);
    std::string error;
    ASSERT_TRUE(sim->Start(error)) << error;
    ASSERT_TRUE(panel.Open(LinkPath()));
    // In replay the panel must receive exactly the bytes the first run sent, in the same order.
    ASSERT_TRUE(StepUntil([&] { return panel.received.size() >= sent.size(); }));
    EXPECT_EQ(panel.received, sent);
}

TEST_F(SimTest, DropsPeriodicFramesWhileNobodyReads) {
    options.rate = 100;
    StartSim();
    ASSERT_TRUE(panel.Open(LinkPath()));
    panel_reads = false;

    // Nothing drains the panel side now, so the line fills and the simulator has to drop periodic
    // frames.
    ASSERT_TRUE(StepUntil([&] { return sim->frames_dropped() >= 5; }));
    int waiting = 0;
    ASSERT_EQ(ioctl(panel.fd(), FIONREAD, &waiting), 0);
    // FIONREAD reports the bytes waiting on the panel side. The bound is 64 bytes plus one whole
    // frame of start, data and two end bytes.
    EXPECT_LE(waiting, 64 + 1 + kFrameDataBytes + 2) << "stale frames piled up";

    // Once the panel reads again, frames flow again. (How many more are dropped on the way
    // depends on how soon the reader gets the processor, so it is not counted.)
    panel_reads = true;
    // The find starts at this offset, so it only searches log text written after reading resumed.
    const std::size_t logged = log.str().size();
    panel.Drain();
    const std::size_t before = panel.Frames().size();
    ASSERT_TRUE(StepUntil([&] { return panel.Frames().size() >= before + 3; }));
    EXPECT_NE(log.str().find("the panel reads again", logged), std::string::npos);
}

TEST_F(SimTest, AFullLineNeitherBlocksNorCutsFrames) {
    StartSim();
    Run("silence");
    Run("set fan 4");
    ASSERT_TRUE(panel.Open(LinkPath()));

    // Far more than a pseudo-terminal holds; every call must return.
    for (int i = 0; i < 5000; ++i) Run("frame");
    // The 5000 calls must all have returned, with the bytes that did not fit still queued inside
    // the simulator.
    EXPECT_TRUE(sim->output_pending());

    // Start byte, 18 data bytes and the two end bytes make 21 bytes per frame. A received length
    // that is a multiple of 21 then means no frame was cut.
    constexpr std::size_t kFrameSize = 1 + kFrameDataBytes + 2;
    ASSERT_TRUE(StepUntil([&] {
        return !sim->output_pending() && !panel.received.empty() &&
               panel.received.size() % kFrameSize == 0;
    }));
    int malformed = 0;
    const std::vector<Bytes> frames = panel.Frames(&malformed);
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(frames.size() * kFrameSize, panel.received.size());
    for (const Bytes& frame : frames) ASSERT_EQ(frame[kFanIndex], 4);
}

TEST_F(SimTest, ExistingLinksAreReplacedOnlyWhenStale) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& link)> make;
        bool replaced;
    };
    // A regular file that a link can point at, standing in for a device the simulator must not
    // take over.
    const fs::path device = dir.path() / "device";
    std::ofstream(device) << "keep";
    // A pseudo-terminal that is alive but not ours: its number was reused after a crash.
    PtyLink other(dir.path() / "other");
    std::string other_error;
    ASSERT_TRUE(other.Open(other_error)) << other_error;
    const std::string live_pty = other.slave_path();
    const Case cases[] = {
        {"dangling link", [](const fs::path& l) { fs::create_symlink("/nonexistent/pts/9", l); },
         true},
        {"link to a live pseudo-terminal",
         [&](const fs::path& l) { fs::create_symlink(live_pty, l); }, true},
        {"link to a real device", [&](const fs::path& l) { fs::create_symlink(device, l); }, false},
        {"plain file", [](const fs::path& l) { std::ofstream(l) << "mine"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty ports directory holding only the entry that case creates.
        fs::remove_all(dir.path() / "ports");
        fs::create_directories(dir.path() / "ports");
        c.make(LinkPath());
        // The entry's type is recorded so that a refused start can be shown to leave it as it was.
        const auto before = fs::symlink_status(LinkPath()).type();
        // A fresh simulator per case; it is destroyed at the end of each iteration, while other
        // keeps its pseudo-terminal alive for all of them.
        Simulator s(options, log);
        std::string error;
        EXPECT_EQ(s.Start(error), c.replaced) << error;
        if (c.replaced) {
            EXPECT_EQ(fs::read_symlink(LinkPath()).string(), s.link().slave_path());
            s.Finish();
            EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath())));
        } else {
            EXPECT_EQ(fs::symlink_status(LinkPath()).type(), before);
        }
    }
}

TEST_F(SimTest, StopsWhenTheProcessToExitWithEnds) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child does nothing but wait for a signal; SIGKILL ends it.
        pause();  // until killed
        _exit(0);
    }
    options.exit_with = child;
    StartSim();
    ASSERT_TRUE(fs::is_symlink(LinkPath()));
    // Fifty milliseconds of steps with the child alive must not stop the simulator.
    for (int i = 0; i < 5; ++i) sim->Step(10ms);
    EXPECT_TRUE(sim->running()) << "stopped while the process lives";

    // Not reaped yet: the end of the process is what counts, not its parent's wait.
    kill(child, SIGKILL);
    EXPECT_TRUE(StepUntil([&] { return !sim->running(); }));
    // The child is reaped only after the check, so no zombie is left behind.
    waitpid(child, nullptr, 0);
    EXPECT_NE(log.str().find("process " + std::to_string(child) + " ended"), std::string::npos)
        << log.str();
    sim->Finish();
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath())));
}

TEST_F(SimTest, ExitWithAProcessThatIsGoneFailsBeforeTheLinkIsMade) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Once reaped, the child's pid names no process, so Start must fail, name the option in its
    // error and create no link.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    options.exit_with = child;
    Simulator s(options, log);
    std::string error;
    EXPECT_FALSE(s.Start(error));
    EXPECT_NE(error.find("--exit-with " + std::to_string(child)), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(LinkPath())));
}

// --- script grammar and options -----------------------------------------------------------

TEST(ScriptTest, ParsesGoodLinesAndRejectsBadOnes) {
    using Kind = Action::Kind;
    using Field = Action::Field;
    // Expected actions fill unused fields with these defaults. The comparison therefore relies on
    // ParseLine leaving those fields at the same values, as far as Action's equality compares
    // them.
    auto make = [](Kind kind, int value = 0, Field field = Field::kTemp, Bytes bytes = {}) {
        Action action;
        action.kind = kind;
        action.value = value;
        action.field = field;
        action.bytes = std::move(bytes);
        return action;
    };
    struct Good {
        const char* line;
        Action action;
    };
    // Hex bytes are accepted in either case and with a single digit, surrounding spaces are
    // ignored, and negative outside temperatures are allowed.
    const Good good[] = {
        {"send C0 1 fe FF", make(Kind::kSend, 0, Field::kTemp, {0xC0, 0x01, 0xFE, 0xFF})},
        {"  frame  ", make(Kind::kFrame)},
        {"set fan 11", make(Kind::kSet, 11, Field::kFan)},
        {"set outside -20", make(Kind::kSet, -20, Field::kOutside)},
        {"set temp 15", make(Kind::kSet, 15, Field::kTemp)},
        {"sleep 250", make(Kind::kSleep, 250)},
        {"rate 10", make(Kind::kRate, 10)},
        {"drift off", make(Kind::kDrift, 0)},
        {"hangup", make(Kind::kHangup)},
        {"return", make(Kind::kReturn)},
        {"quit", make(Kind::kQuit)},
    };
    for (const Good& g : good) {
        std::string error;
        const std::optional<Action> action = ParseLine(g.line, error);
        ASSERT_TRUE(action) << g.line << ": " << error;
        EXPECT_EQ(*action, g.action) << g.line;
    }
    // These are rejected: byte values above FF, non-hex digits, values out of range, unknown
    // fields or words, missing or non-numeric arguments, and an extra word after quit. Each
    // rejection must come with a message.
    for (const char* bad : {"send", "send C0 1G", "send 100", "set fan 12", "set temp 14",
                            "set mode -1", "set colour 1", "set fan", "sleep -5", "sleep soon",
                            "rate 0", "drift maybe", "quit now", "jump"}) {
        std::string error;
        EXPECT_FALSE(ParseLine(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string error;
    // A comment line yields no action and an empty error, which is how a skipped line differs from
    // a bad one.
    EXPECT_FALSE(ParseLine("# comment", error));
    EXPECT_TRUE(error.empty());
}

TEST(ScriptTest, BadScriptFailsBeforeTheLinkIsMade) {
    TempDir dir;
    const fs::path script = dir.path() / "bad.txt";
    std::ofstream(script) << "frame\nset fan 40\n";
    Options options;
    options.dir = dir.path();
    options.script_path = script.string();
    std::ostringstream log;
    Simulator sim(options, log);
    std::string error;
    EXPECT_FALSE(sim.Start(error));
    // A script error is reported as file name and line number, and the whole script is checked
    // before any link is made.
    EXPECT_NE(error.find("bad.txt:2:"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(options.LinkPath())));
}

TEST(OptionsTest, ParsesAndChecksValues) {
    auto parse = [](std::vector<std::string_view> args, Options& options) {
        std::string error;
        return ParseOptions(args, options, error);
    };
    Options options;
    // LinkPath joins the directory, a ports subdirectory and the port name.
    ASSERT_EQ(parse({"--dir", "/tmp/x", "--port", "COM7", "--rate", "5", "--no-drift", "--control",
                     "c", "--log", "l", "--script", "s", "--exit-with", "4321"},
                    options),
              ParseResult::kRun);
    EXPECT_EQ(options.exit_with, 4321);
    EXPECT_EQ(options.LinkPath(), fs::path("/tmp/x/ports/COM7"));
    EXPECT_EQ(options.rate, 5);
    EXPECT_FALSE(options.drift);
    EXPECT_EQ(options.control_path, "c");

    // These are rejected: a port name with path parts, COM0, or a name other than COM followed by
    // a number; a rate of zero or a non-number; an exit-with pid of zero, a negative one or one
    // with trailing characters; an option missing its value; and an unknown option.
    for (std::vector<std::string_view> bad :
         std::vector<std::vector<std::string_view>>{{"--port", "../COM1"},
                                                    {"--port", "COM0"},
                                                    {"--port", "ttyS0"},
                                                    {"--rate", "0"},
                                                    {"--rate", "fast"},
                                                    {"--exit-with", "0"},
                                                    {"--exit-with", "-7"},
                                                    {"--exit-with", "12x"},
                                                    {"--exit-with"},
                                                    {"--log"},
                                                    {"--frobnicate"}}) {
        Options o;
        EXPECT_EQ(parse(bad, o), ParseResult::kError) << ::testing::PrintToString(bad);
    }
    Options o;
    // --help wins even after valid options and is reported as kHelp rather than kRun.
    EXPECT_EQ(parse({"--rate", "3", "--help"}, o), ParseResult::kHelp);
}

// --- heater behaviour ---------------------------------------------------------------------

TEST(HeaterStateTest, InsideSettlesOnTheSetTemperatureWithoutOvershoot) {
    // A fixed seed makes Drift's random part repeatable, so the 2000-step trace is the same on
    // every run.
    std::mt19937 rng(1);
    HeaterState state;
    state.set_temp = 24;
    state.inside = -3;
    state.fan = 4;
    double previous = state.inside;
    for (int second = 0; second < 2000; ++second) {
        Drift(state, 1.0, -1.0, rng);
        // Inside must rise without ever falling or passing 24, and it must end exactly on 24.
        ASSERT_GE(state.inside, previous);
        ASSERT_LE(state.inside, 24.0);
        previous = state.inside;
    }
    EXPECT_DOUBLE_EQ(state.inside, 24.0);
    EXPECT_GT(state.outside, -10.0);
    EXPECT_LT(state.outside, 8.0);
}

// --- the program --------------------------------------------------------------------------

class Program {
public:
    explicit Program(std::vector<std::string> args) {
        // The command words come from HEATER_SIM_COMMAND and go ahead of the test's arguments.
        const std::vector<std::string> command{HEATER_SIM_COMMAND};
        args.insert(args.begin(), command.begin(), command.end());
        std::vector<char*> argv;
        // argv points into the strings of args, which stay alive until posix_spawn has returned.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program's stdout and stderr go to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A process that was never successfully waited for is killed and reaped, so no test leaves a
    // process running.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }
    // The exit code, or -1 if it did not exit normally in time.
    int Wait() {
        int status = 0;
        // waitpid is polled without blocking. On success pid_ is cleared, so the destructor does
        // not signal a reaped pid. On timeout pid_ stays set and the destructor kills the process.
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(ProgramTest, HelpAndBadOptions) {
    Program help({"--help"});
    ASSERT_TRUE(help.started());
    EXPECT_EQ(help.Wait(), 0);
    Program bad({"--port", "COM1/../x"});
    // Exit code 2 marks an option error, as opposed to 0 for help.
    EXPECT_EQ(bad.Wait(), 2);
}

TEST(ProgramTest, SignalsStopItAndRemoveTheLink) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const fs::path link = dir.path() / "ports" / "COM3";
        Program sim({"--dir", dir.path().string(), "--port", "COM3", "--rate", "10"});
        ASSERT_TRUE(sim.started());
        // fs::exists follows the symlink, so it holds only once the link points at a live device.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(link); }));
        PanelEnd panel;
        ASSERT_TRUE(panel.Open(link));
        // The first whole frame shows the program is fully running before it is signalled.
        ASSERT_TRUE(WaitFor([&] {
            panel.Drain();
            return !panel.Frames().empty();
        }));
        sim.Signal(signal);
        // Each signal must end the program normally with exit code 0, and the link must be gone
        // afterwards.
        EXPECT_EQ(sim.Wait(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
}

}  // namespace
}  // namespace hp::sim

// The frame receiver behind a scripted port.
//
// Input: byte 0 is the number k of control bytes that follow; control byte i scripts the port
// for call i (see Plan); the rest is the line. After the k scripted calls the port hands over
// everything and behaves until the line is used up.
//
// After every call: RxState is 0, 15 or 20; RxCount is at most 25 (and 0 while hunting); words
// 26 to 45 were never written; and words, state, count, flags and the bytes taken agree with a
// second receiver written here from the rules of the wire format. At the end the line has been
// read to the last byte, and the frames the receiver raised FrameReady for are the frames a
// plain scan of the bytes it took finds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/frame_receiver.h"

namespace {

using hp::link::LinkState;
using hp::link::StatusArray;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char kStart = 0xC0;
constexpr unsigned char kDataEnd = 0xFE;
constexpr unsigned char kFrameEnd = 0xFF;
constexpr std::size_t kEverything = std::numeric_limits<std::size_t>::max();
constexpr uint16_t kSilentBefore = 7;

// What the port does in one call.
struct Plan {
    std::size_t arriving = kEverything;  // bytes reaching the port before the call
    bool open = true;                    // the device is open
    bool handle = true;                  // the link holds a handle
    bool reopened = false;               // the port was opened again before the call
    bool hidden = false;                 // the driver reports nothing waiting this call
    int extra = 0;                       // reported on top of what is really waiting
    std::size_t failAt = kEverything;    // this many bytes into the call, a read fails once
};

Plan PlanOf(unsigned char control) {
    static constexpr std::size_t kArrivals[16] = {0, 1,  1,  2,  3,  4,  5,   7,
                                                  9, 13, 20, 27, 40, 64, 128, kEverything};
    Plan plan;
    plan.arriving = kArrivals[control & 15];
    const int detail = control >> 6;
    switch ((control >> 4) & 3) {
        case 1:
            plan.failAt = static_cast<std::size_t>(detail);
            break;
        case 2:
            plan.open = detail != 0;
            plan.handle = detail != 1;
            plan.reopened = detail == 2;
            plan.hidden = detail == 3;
            break;
        case 3:
            plan.extra = 1 + 3 * detail;
            break;
        default:
            break;
    }
    return plan;
}

// A port whose bytes arrive, and whose reads fail, as the script says. Two ports given the same
// script behave alike for whoever asks in the same way, whatever order they ask in.
class ScriptedPort final : public hp::link::PortReader {
public:
    explicit ScriptedPort(const Bytes& line) : line_(line) {}

    void Begin(const Plan& plan) {
        open_ = plan.open;
        hidden_ = plan.hidden;
        extra_ = plan.extra;
        if (plan.failAt != kEverything) failAt_ = taken_ + plan.failAt;
        arrived_ += std::min(plan.arriving, line_.size() - arrived_);
        credit_ = 0;  // a report from an earlier call is stale
    }

    bool IsOpen() override { return open_; }

    int BytesWaiting() override {
        int waiting = 0;
        if (open_ && !hidden_) waiting = static_cast<int>(arrived_ - taken_) + extra_;
        credit_ = waiting;
        return waiting;
    }

    int ReadByte(unsigned char& byte) override {
        FUZZ_CHECK(open_, "read from a closed port");
        // A read must follow a report of bytes waiting: on a real line it would find nothing.
        FUZZ_CHECK(credit_ > 0, "read at byte %zu with no byte reported waiting", taken_);
        --credit_;
        if (taken_ == failAt_) {
            failAt_ = kEverything;
            return 0;
        }
        if (taken_ == arrived_) return 0;  // reported, but not there
        byte = line_[taken_++];
        return 1;
    }

    std::size_t Taken() const { return taken_; }
    bool AllTaken() const { return taken_ == line_.size(); }

private:
    const Bytes& line_;
    std::size_t arrived_ = 0;
    std::size_t taken_ = 0;
    std::size_t failAt_ = kEverything;
    bool open_ = true;
    bool hidden_ = false;
    int extra_ = 0;
    int credit_ = 0;
};

// The receiver again, from the rules: hunt for C0; then store up to 24 data bytes, one per
// word, until FE; the byte after FE ends the frame, complete only when it is FF. A call goes on
// while bytes are waiting and ends after a frame's last byte, after an overlong frame is
// dropped, and on a failed read. Opening the port again starts a new hunt.
struct ModelReceiver {
    enum Phase { kHunting, kCollecting, kAwaitingEnd } phase = kHunting;
    std::size_t count = 0;
    StatusArray words{};
    uint16_t frameReady = 0;
    uint16_t silent = 0;

    void Poll(ScriptedPort& port, bool handle) {
        if (!handle || !port.IsOpen()) return;
        for (;;) {
            unsigned char byte = 0;
            if (port.BytesWaiting() <= 0 || port.ReadByte(byte) != 1) return;
            switch (phase) {
                case kHunting:
                    if (byte == kStart) phase = kCollecting;
                    break;
                case kCollecting:
                    words[count++] = byte;
                    if (byte == kDataEnd) {
                        phase = kAwaitingEnd;
                    } else if (count == 25) {
                        Restart();
                        return;
                    }
                    break;
                case kAwaitingEnd:
                    words[count] = byte;
                    if (byte == kFrameEnd) {
                        frameReady = 1;
                        silent = 0;
                    }
                    Restart();
                    return;
            }
        }
    }

    void Restart() {
        phase = kHunting;
        count = 0;
    }

    uint16_t State() const {
        static constexpr uint16_t kCodes[] = {0, 15, 20};
        return kCodes[phase];
    }
};

// Every complete frame in the bytes, scanned start to end: C0, at most 24 bytes other than FE,
// FE, FF. A 25th byte other than FE drops the frame; so does a byte other than FF after FE.
std::vector<Bytes> FramesIn(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::vector<Bytes> frames;
    std::size_t i = from;
    while (i < to) {
        if (bytes[i++] != kStart) continue;
        Bytes data;
        while (i < to && bytes[i] != kDataEnd && data.size() < 25) data.push_back(bytes[i++]);
        if (data.size() == 25 || i == to) continue;  // dropped, or cut off at the end
        if (++i == to) break;                        // past FE; the end byte never came
        if (bytes[i++] == kFrameEnd) frames.push_back(data);
    }
    return frames;
}

// The data bytes of the frame in the words: up to the FE, which is followed by FF.
Bytes FrameInWords(const StatusArray& words) {
    Bytes data;
    std::size_t i = 0;
    while (i < 25 && words[i] != kDataEnd) data.push_back(static_cast<unsigned char>(words[i++]));
    FUZZ_CHECK(i < 25 && words[i + 1] == kFrameEnd, "FrameReady without FE FF in the words");
    return data;
}

// Words start out holding no byte value, so any word written shows.
StatusArray FreshWords() {
    StatusArray words;
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x100 + i);
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t controls = std::min<std::size_t>(data[0], size - 1);
    const Bytes control(data + 1, data + 1 + controls);
    const Bytes line(data + 1 + controls, data + size);

    ScriptedPort port(line);
    ScriptedPort modelPort(line);
    LinkState link;
    link.StatusWords = FreshWords();
    ModelReceiver model;
    model.words = FreshWords();

    std::vector<Bytes> framesRaised;
    std::vector<std::size_t> restarts{0};  // where a new hunt began in the bytes taken
    const std::size_t maxCalls = controls + 2 * line.size() + 4;
    for (std::size_t call = 0; call < maxCalls; ++call) {
        if (call >= controls && port.AllTaken()) break;
        const Plan plan = call < controls ? PlanOf(control[call]) : Plan{};
        port.Begin(plan);
        modelPort.Begin(plan);
        if (plan.reopened) {
            // As opening the port does.
            hp::link::StartHunting(link);
            model.Restart();
            restarts.push_back(port.Taken());
        }

        link.PortHandle = plan.handle ? 1 : 0;
        link.FrameReady = 0;  // as the display does
        link.SilentSeconds = kSilentBefore;
        model.frameReady = 0;
        model.silent = kSilentBefore;

        hp::link::PollPort(port, link);
        model.Poll(modelPort, plan.handle);

        FUZZ_CHECK(link.RxState == 0 || link.RxState == 15 || link.RxState == 20, "RxState %u",
                   link.RxState);
        FUZZ_CHECK(link.RxCount <= 25, "RxCount %u", link.RxCount);
        FUZZ_CHECK(link.RxState != 0 || link.RxCount == 0, "hunting with RxCount %u", link.RxCount);
        const StatusArray fresh = FreshWords();
        FUZZ_CHECK(std::equal(fresh.begin() + 26, fresh.end(), link.StatusWords.begin() + 26),
                   "a word above 25 was written");

        FUZZ_CHECK(port.Taken() == modelPort.Taken(), "call %zu took %zu bytes, the rules %zu",
                   call, port.Taken(), modelPort.Taken());
        FUZZ_CHECK(link.RxState == model.State() && link.RxCount == model.count,
                   "call %zu: state %u count %u, the rules say %u %zu", call, link.RxState,
                   link.RxCount, model.State(), model.count);
        FUZZ_CHECK(link.FrameReady == model.frameReady && link.SilentSeconds == model.silent,
                   "call %zu: FrameReady %u SilentSeconds %u", call, link.FrameReady,
                   link.SilentSeconds);
        for (std::size_t i = 0; i < link.StatusWords.size(); ++i) {
            FUZZ_CHECK(link.StatusWords[i] == model.words[i], "call %zu: word %zu is %u, not %u",
                       call, i, link.StatusWords[i], model.words[i]);
        }
        if (link.FrameReady) framesRaised.push_back(FrameInWords(link.StatusWords));
    }
    FUZZ_CHECK(port.AllTaken(), "%zu of %zu bytes left on the line", line.size() - port.Taken(),
               line.size());

    std::vector<Bytes> framesSent;
    restarts.push_back(line.size());
    for (std::size_t i = 0; i + 1 < restarts.size(); ++i) {
        const std::vector<Bytes> found = FramesIn(line, restarts[i], restarts[i + 1]);
        framesSent.insert(framesSent.end(), found.begin(), found.end());
    }
    FUZZ_CHECK(framesRaised == framesSent, "%zu frames raised, %zu in the bytes",
               framesRaised.size(), framesSent.size());
    return 0;
}

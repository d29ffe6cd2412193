#include "link/frame_receiver.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "support/pseudo_terminal.h"
#include "support/qt_application.h"

namespace hp::link {
namespace {

using test::WaitFor;

// Outside the byte range, so a word the receiver wrote never looks untouched.
constexpr uint16_t Untouched = 0x1234;
constexpr uint16_t SilentBefore = 7;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes += static_cast<char>(v);
    return bytes;
}

// Line noise without a start byte: every other value, FE and FF included.
std::string Noise(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const int v = (i * 37 + 11) % 256;
        bytes += static_cast<char>(v == 0xC0 ? 0xC1 : v);
    }
    return bytes;
}

std::string Run(int first, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
    return bytes;
}

// A toolkit whose port 0 is open on a pseudo-terminal, and a fresh link state.
struct Rig {
    Rig() {
        link.StatusWords.fill(Untouched);
        link.PortHandle = toolkit.serial.Open(0, "COM3");
    }

    // Puts bytes on the line and waits until the port has all of them.
    void Send(const std::string& bytes) {
        const int expected = toolkit.serial.BytesWaiting(0) + static_cast<int>(bytes.size());
        sandbox.line.Send(bytes);
        ASSERT_TRUE(WaitFor([&] { return toolkit.serial.BytesWaiting(0) == expected; }));
    }

    test::LineOnCom3 sandbox;
    platform::Toolkit toolkit;
    LinkState link;
};

struct Step {
    std::string send;  // put on the line before the call
    uint16_t frameReady;
    uint16_t rxState;
    uint16_t rxCount;
    int left;  // bytes still waiting after the call
};

struct Case {
    const char* name;
    std::vector<Step> steps;  // one PollPort call each
    std::string words;        // StatusWords from index 0; the rest stay untouched
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"empty frame", {{Bytes({0xC0, 0xFE, 0xFF}), 1, 0, 0, 0}}, Bytes({0xFE, 0xFF})},
        {"24 data bytes, the most a frame carries",
         {{Bytes({0xC0}) + Run(1, 24) + Bytes({0xFE, 0xFF}), 1, 0, 0, 0}},
         Run(1, 24) + Bytes({0xFE, 0xFF})},
        {"25 bytes without FE drop the frame; FE FF after it are strays",
         {{Bytes({0xC0}) + Run(0x30, 25) + Bytes({0xFE, 0xFF}), 0, 0, 0, 2}, {"", 0, 0, 0, 0}},
         Run(0x30, 25)},
        {"frame split over four calls",
         {{Bytes({0xC0}), 0, 15, 0, 0},
          {Bytes({0x01, 0x02}), 0, 15, 2, 0},
          {Bytes({0x03, 0xFE}), 0, 20, 4, 0},
          {Bytes({0xFF}), 1, 0, 0, 0}},
         Bytes({0x01, 0x02, 0x03, 0xFE, 0xFF})},
        {"stray bytes ahead of a frame go in the call that completes it",
         {{Bytes({0x11, 0x22, 0x33, 0xC0, 0x05, 0xFE, 0xFF}), 1, 0, 0, 0}},
         Bytes({0x05, 0xFE, 0xFF})},
        {"a burst of noise is skipped in one call; the frame after it completes in the next",
         {{Noise(600), 0, 0, 0, 0}, {Bytes({0xC0, 0x07, 0xFE, 0xFF}), 1, 0, 0, 0}},
         Bytes({0x07, 0xFE, 0xFF})},
        {"noise, then a frame, then noise again: the frame completes and the rest waits",
         {{Noise(300) + Bytes({0xC0, 0x08, 0xFE, 0xFF}) + Noise(40), 1, 0, 0, 40},
          {"", 0, 0, 0, 0}},
         Bytes({0x08, 0xFE, 0xFF})},
        {"noise ending in the first bytes of a frame keeps collecting",
         {{Noise(200) + Bytes({0xC0, 0x09}), 0, 15, 1, 0}, {Bytes({0xFE, 0xFF}), 1, 0, 0, 0}},
         Bytes({0x09, 0xFE, 0xFF})},
        {"two frames in one tick complete in two calls",
         {{Bytes({0xC0, 0x01, 0xFE, 0xFF, 0xC0, 0x02, 0x03, 0xFE, 0xFF}), 1, 0, 0, 5},
          {"", 1, 0, 0, 0}},
         Bytes({0x02, 0x03, 0xFE, 0xFF})},
        {"C0 and FF inside the data are data",
         {{Bytes({0xC0, 0x01, 0xC0, 0xFF, 0xFE, 0xFF}), 1, 0, 0, 0}},
         Bytes({0x01, 0xC0, 0xFF, 0xFE, 0xFF})},
        {"bad end byte drops the frame after storing it",
         {{Bytes({0xC0, 0xD0, 0xD1, 0xFE, 0x00}), 0, 0, 0, 0}},
         Bytes({0xD0, 0xD1, 0xFE, 0x00})},
        {"a C0 in place of the end byte is consumed, not a new start",
         {{Bytes({0xC0, 0x0A, 0xFE, 0xC0, 0x0B, 0xFE, 0xFF}), 0, 0, 0, 3}, {"", 0, 0, 0, 0}},
         Bytes({0x0A, 0xFE, 0xC0})},
        {"a cut-off frame swallows the next frame's start",
         {{Bytes({0xC0, 0x01, 0x02}), 0, 15, 2, 0}, {Bytes({0xC0, 0x03, 0xFE, 0xFF}), 1, 0, 0, 0}},
         Bytes({0x01, 0x02, 0xC0, 0x03, 0xFE, 0xFF})},
    };
    return cases;
}

TEST(FrameReceiver, TurnsBytesIntoWordsAndFlags) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_GT(rig.link.PortHandle, 0);
        LinkState& link = rig.link;

        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("call " + std::to_string(i + 1));
            ASSERT_NO_FATAL_FAILURE(rig.Send(step.send));
            link.FrameReady = 0;  // as the display does
            link.SilentSeconds = SilentBefore;

            PollPort(rig.toolkit, link);

            EXPECT_EQ(link.FrameReady, step.frameReady);
            EXPECT_EQ(link.SilentSeconds, step.frameReady ? 0 : SilentBefore);
            EXPECT_EQ(link.RxState, step.rxState);
            EXPECT_EQ(link.RxCount, step.rxCount);
            EXPECT_EQ(rig.toolkit.serial.BytesWaiting(0), step.left);
        }
        for (std::size_t i = 0; i < link.StatusWords.size(); ++i) {
            const uint16_t expected =
                i < c.words.size() ? static_cast<unsigned char>(c.words[i]) : Untouched;
            EXPECT_EQ(link.StatusWords[i], expected) << "word " << i;
        }
    }
}

class FrameReceiverTest : public ::testing::Test, protected Rig {};

TEST_F(FrameReceiverTest, ClosedPortLeavesEverythingUntouched) {
    ASSERT_GT(link.PortHandle, 0);
    ASSERT_NO_FATAL_FAILURE(Send(Bytes({0xC0, 0x01, 0x02})));
    PollPort(toolkit, link);
    ASSERT_EQ(link.RxState, 15);
    ASSERT_NO_FATAL_FAILURE(Send(Bytes({0x03, 0xFE, 0xFF})));
    const LinkState before = link;

    // Not open as far as the link knows, though the device still is.
    link.PortHandle = 0;
    PollPort(toolkit, link);
    EXPECT_EQ(toolkit.serial.BytesWaiting(0), 3);

    // The device closed behind a stale handle.
    link.PortHandle = before.PortHandle;
    toolkit.serial.Close(0);
    PollPort(toolkit, link);

    EXPECT_EQ(link.StatusWords, before.StatusWords);
    EXPECT_EQ(link.RxState, before.RxState);
    EXPECT_EQ(link.RxCount, before.RxCount);
    EXPECT_EQ(link.FrameReady, 0);
}

TEST_F(FrameReceiverTest, ReopeningThePortForgetsAHalfReadFrame) {
    // The first bytes of a frame, then the device goes and another one comes.
    ASSERT_NO_FATAL_FAILURE(Send(Bytes({0xC0, 0x01, 0x02, 0x03})));
    PollPort(toolkit, link);
    ASSERT_EQ(link.RxState, 15);

    OpenPort(toolkit, link, "COM3");
    ASSERT_GT(link.PortHandle, 0);
    EXPECT_EQ(link.RxState, 0);
    EXPECT_EQ(link.RxCount, 0);

    // The rest of the old frame is noise now; the new device's frame lands at word 0.
    ASSERT_NO_FATAL_FAILURE(Send(Bytes({0x04, 0xFE, 0xFF, 0xC0, 0x0A, 0x0B, 0x0C, 0x00, 0xFE})));
    PollPort(toolkit, link);
    EXPECT_EQ(link.FrameReady, 0);
    ASSERT_NO_FATAL_FAILURE(Send(Bytes({0xFF})));
    PollPort(toolkit, link);
    EXPECT_EQ(link.FrameReady, 1);
    EXPECT_EQ(link.StatusWords[0], 0x0A);
    EXPECT_EQ(link.StatusWords[3], 0x00);  // the fan level, not the start byte
    EXPECT_EQ(link.StatusWords[5], 0xFF);
}

}  // namespace
}  // namespace hp::link

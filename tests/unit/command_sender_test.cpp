/*
 * Checks that each panel button's control number maps to its three-byte command in CommandTable.
 * It also checks that SendCommand puts exactly those bytes on a pseudo-terminal opened as COM3 and
 * plays the click sound once per call. Before each test, the fixture writes a silent WAV, loads it
 * as sound 1 and opens port 0. The tests then compare what sandbox.line.Receive returns, and how
 * often sound 1 has played, against what they expect.
 */
#include "link/command_sender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/pseudo_terminal.h"
#include "support/qt_application.h"

namespace hp::link {
namespace {

// The buttons and the bytes each puts on the wire, in the main loop's order.
struct Expected {
    int control;
    std::string wire;
};
// The first test compares CommandTable entry by entry against this array, so moving an entry in
// either one breaks it.
const Expected Buttons[] = {
    {99, "\x56\x53\x2B"},  {111, "\x56\x53\x2D"}, {98, "\x56\x41\x2B"},  {119, "\x54\x53\x2B"},
    {118, "\x54\x53\x2D"}, {112, "\x50\x30\x30"}, {113, "\x50\x30\x32"}, {114, "\x50\x30\x31"},
    {115, "\x50\x30\x33"}, {116, "\x52\x30\x33"}, {117, "\x4B\x30\x33"},
};

// A silent, valid WAV file: the click only counts when its sound has loaded.
void WriteClick(const std::filesystem::path& file) {
    // le emits the low `bytes` bytes of v, lowest first. Eight samples give 16 data bytes, so the
    // RIFF size is 36 + 16 = 52 and the byte rate is 8000 × 2 = 16000.
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const uint32_t samples = 8;
    std::string data(samples * 2, '\0');
    std::ofstream out(file, std::ios::binary);
    out << "RIFF" << le(36 + static_cast<uint32_t>(data.size()), 4) << "WAVE"
        << "fmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(8000, 4) << le(16000, 4) << le(2, 2)
        << le(16, 2) << "data" << le(static_cast<uint32_t>(data.size()), 4) << data;
}

class CommandSenderTest : public ::testing::Test {
protected:
    CommandSenderTest() {
        const auto click = sandbox.dir.path() / "click.wav";
        WriteClick(click);
        toolkit.sounds.Load(1, click);
        // The handle returned by Open is what SendCommand writes through; tests assert it is
        // positive before relying on it.
        link.PortHandle = toolkit.serial.Open(0, "COM3");
    }

    // PlayCount of sound 1 counts every click since the fixture was built, so tests compare it
    // with a running total.
    int Clicks() const { return toolkit.sounds.PlayCount(1); }

    test::LineOnCom3 sandbox;
    platform::Toolkit toolkit;
    LinkState link;
};

TEST(CommandTable, TiesEachButtonToItsCommandInOrder) {
    ASSERT_EQ(CommandTable.size(), std::size(Buttons));
    for (std::size_t i = 0; i < CommandTable.size(); ++i) {
        EXPECT_EQ(CommandTable[i].control, Buttons[i].control) << "entry " << i;
        EXPECT_STREQ(CommandFor(Buttons[i].control), Buttons[i].wire.c_str());
    }
    // These numbers sit just outside, between or far from the table's controls (98–99 and
    // 111–119), and none of them may map to a command.
    for (int control : {0, 10, 11, 97, 100, 110, 120, 121}) {
        EXPECT_EQ(CommandFor(control), nullptr) << control;
    }
}

TEST_F(CommandSenderTest, EachButtonPutsItsThreeBytesOnTheWire) {
    ASSERT_TRUE(toolkit.sounds.Loaded(1));
    ASSERT_GT(link.PortHandle, 0);
    int clicks = 0;
    for (const Expected& button : Buttons) {
        SendCommand(toolkit, link, CommandFor(button.control));
        EXPECT_EQ(sandbox.line.Receive(3), button.wire) << "control " << button.control;
        // Exactly one click per call, whatever the button.
        EXPECT_EQ(Clicks(), ++clicks);
    }
}

TEST_F(CommandSenderTest, TwoQuickPressesSendTheCommandTwice) {
    SendCommand(toolkit, link, CommandFor(113));
    SendCommand(toolkit, link, CommandFor(113));
    // Both calls reach the line in order with nothing lost, so reading six bytes yields both
    // commands back to back.
    EXPECT_EQ(sandbox.line.Receive(6), "P02P02");
    EXPECT_EQ(Clicks(), 2);
}

TEST_F(CommandSenderTest, PortNotOpenSendsNothingButClicks) {
    ASSERT_GT(link.PortHandle, 0);
    const int32_t handle = link.PortHandle;

    link.PortHandle = 0;  // the link has no port, though the device is open
    SendCommand(toolkit, link, "VS+");
    link.PortHandle = handle;
    toolkit.serial.Close(0);  // a stale handle on a closed device
    SendCommand(toolkit, link, "VS-");
    // Both sends clicked even though neither could write, so the sound does not depend on the port
    // being usable.
    EXPECT_EQ(Clicks(), 2);

    // Stray bytes from the two presses would arrive ahead of these.
    link.PortHandle = toolkit.serial.Open(0, "COM3");
    SendCommand(toolkit, link, "K03");
    EXPECT_EQ(sandbox.line.Receive(3), "K03");
    EXPECT_EQ(Clicks(), 3);
}

}  // namespace
}  // namespace hp::link

/*
 * Tests how OpenPort and CheckPort report a serial port on the status label and what they leave in
 * LinkState and in port 0 of toolkit.serial. In the sandbox, COM3 leads to a working
 * pseudo-terminal, while COM4 and COM5 lead to a path that does not exist. Before each step the
 * label is marked, so a step that writes nothing leaves the marker's text and colour in place. The
 * handle, the open state and UnavailableShown are checked together after every step. Further tests
 * cover switching to another port and a hang-up followed by the device coming back.
 */
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <string>

#include "support/pseudo_terminal.h"
#include "support/qt_application.h"

namespace hp::link {
namespace {

using test::PseudoTerminal;
using test::WaitFor;

constexpr int StatusLine = 11;
const QString Marker = "(untouched)";
const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor MarkerColour(0, 0, 255);

class SerialLinkTest : public ::testing::Test {
protected:
    SerialLinkTest() {
        // The status label is created inside this window, so OpenPort and CheckPort have a control
        // to write to.
        toolkit.windows.Open(1, 0, 0, 800, 420, "panel", false);
        toolkit.controls.CreateLabel(StatusLine, 1, 1, 405, 150, 15, "", false);
        // Unplugged adapters, whatever ttyS devices the machine has.
        sandbox.dir.LinkPort("COM4", sandbox.dir.path() / "unplugged");
        // The steps that use COM4 and COM5 rely on both names resolving to a missing file, so
        // opening them always fails.
        sandbox.dir.LinkPort("COM5", sandbox.dir.path() / "unplugged");
    }

    // Marks the status line so that a step that writes nothing can be told apart.
    void MarkStatusLine() {
        toolkit.controls.SetText(StatusLine, Marker);
        // The steps that write nothing expect this colour to read back as MarkerColour.
        toolkit.controls.SetColor(StatusLine, 1, 0x00FF0000);
    }
    QString Text() const { return toolkit.controls.Text(StatusLine); }
    QColor Colour() const {
        // Reads the label's WindowText palette entry, which holds the colour a status write sets.
        return toolkit.controls.Widget(StatusLine)->palette().color(QPalette::WindowText);
    }

    // True when a byte sent on `line` reaches the program's open port.
    bool Receives(PseudoTerminal& line) {
        // A single 0x5A byte goes from the terminal's master end. The check passes only if port 0
        // is attached to that terminal and passes the byte through unchanged.
        line.Send("\x5A");
        unsigned char byte = 0;
        return WaitFor([&] { return toolkit.serial.BytesWaiting(0) > 0; }) &&
               toolkit.serial.ReadByte(0, byte) == 1 && byte == 0x5A;
    }

    // Members are built in declaration order, so the sandbox exists before toolkit and link, and
    // it is destroyed after them.
    test::LineOnCom3 sandbox;
    platform::Toolkit toolkit;
    LinkState link;
};

TEST_F(SerialLinkTest, StatusLineNamesEachOutcomeOnce) {
    enum Op { Open, Check };
    struct Step {
        Op op;
        std::string port;
        QString text;  // Marker: nothing written
        QColor colour;
        bool open;
        // A failure sets this to 1 and a success resets it to 0. A repeated failure on the same
        // name writes nothing, but a different name writes again: COM5 after COM4, or "" after
        // COM4.
        uint16_t unavailableShown;
    };
    const Step steps[] = {
        {Open, "COM4", " Порт COM4 недоступен.", Red, false, 1},
        {Open, "COM4", Marker, MarkerColour, false, 1},
        {Check, "COM4", Marker, MarkerColour, false, 1},
        {Open, "COM5", " Порт COM5 недоступен.", Red, false, 1},
        {Check, "COM5", Marker, MarkerColour, false, 1},
        {Check, "COM3", " Порт COM3 открыт.", Green, true, 0},
        {Check, "COM3", Marker, MarkerColour, true, 0},
        {Open, "COM3", " Порт COM3 открыт.", Green, true, 0},
        {Open, "COM4", " Порт COM4 недоступен.", Red, false, 1},
        {Open, "", " Порт  недоступен.", Red, false, 1},
    };
    for (const Step& step : steps) {
        // The text is read before MarkStatusLine, so the trace shows what the previous step left.
        SCOPED_TRACE((step.op == Open ? "OpenPort " : "CheckPort ") + step.port + " after " +
                     Text().toStdString());
        // Step 6 shows that CheckPort opens COM3 when nothing is open. Step 8 shows that OpenPort
        // writes the open message again even when COM3 is already open and healthy.
        MarkStatusLine();
        if (step.op == Open) {
            OpenPort(toolkit, link, step.port);
        } else {
            CheckPort(toolkit, link, step.port);
        }
        EXPECT_EQ(Text(), step.text);
        EXPECT_EQ(Colour(), step.colour);
        EXPECT_EQ(link.PortHandle > 0, step.open);
        // Together with the check above, this requires a closed handle to be exactly 0, never
        // negative.
        EXPECT_EQ(link.PortHandle == 0, !step.open);
        EXPECT_EQ(toolkit.serial.IsOpen(0), step.open);
        EXPECT_EQ(link.UnavailableShown, step.unavailableShown);
    }
}

// COM8 is opened while COM3 is held. The switch must point port 0 at COM8 and also free COM3.
TEST_F(SerialLinkTest, OpeningAnotherPortReleasesTheFirst) {
    PseudoTerminal second;
    sandbox.dir.LinkPort("COM8", second.SlavePath());
    OpenPort(toolkit, link, "COM3");
    ASSERT_GT(link.PortHandle, 0);

    OpenPort(toolkit, link, "COM8");
    ASSERT_GT(link.PortHandle, 0);
    EXPECT_EQ(Text(), " Порт COM8 открыт.");
    // Receives proves that port 0 now reads from the second terminal and not from COM3.
    EXPECT_TRUE(Receives(second));

    platform::SerialPorts other(sandbox.dir.path());
    // Ports open exclusively, so a separate SerialPorts instance can open COM3 only if the first
    // open was closed.
    EXPECT_GT(other.Open(0, "COM3"), 0);
}

// The hang-up and the new device under the same name both happen before CheckPort runs. CheckPort
// must then reopen within that one call and report open, not unavailable.
TEST_F(SerialLinkTest, HangUpReopensInTheSamePass) {
    OpenPort(toolkit, link, "COM3");
    ASSERT_GT(link.PortHandle, 0);

    // The adapter comes back under the same name before the pass notices.
    PseudoTerminal replacement;
    sandbox.Unplug();
    sandbox.dir.LinkPort("COM3", replacement.SlavePath());
    MarkStatusLine();
    CheckPort(toolkit, link, "COM3");

    EXPECT_GT(link.PortHandle, 0);
    EXPECT_EQ(Text(), " Порт COM3 открыт.");
    EXPECT_EQ(Colour(), Green);
    EXPECT_TRUE(Receives(replacement));
}

// The order is: a healthy check writes nothing, a hang-up reports unavailable once, a repeat check
// stays silent, and the returning device reopens.
TEST_F(SerialLinkTest, HangUpShowsUnavailableUntilTheDeviceReturns) {
    OpenPort(toolkit, link, "COM3");
    ASSERT_GT(link.PortHandle, 0);
    MarkStatusLine();
    CheckPort(toolkit, link, "COM3");
    EXPECT_EQ(Text(), Marker) << "a healthy port is left alone";

    sandbox.Unplug();
    CheckPort(toolkit, link, "COM3");
    EXPECT_EQ(link.PortHandle, 0);
    EXPECT_EQ(Text(), " Порт COM3 недоступен.");
    EXPECT_EQ(Colour(), Red);

    MarkStatusLine();
    CheckPort(toolkit, link, "COM3");
    EXPECT_EQ(Text(), Marker);

    PseudoTerminal replacement;
    sandbox.dir.LinkPort("COM3", replacement.SlavePath());
    CheckPort(toolkit, link, "COM3");
    EXPECT_GT(link.PortHandle, 0);
    EXPECT_EQ(Text(), " Порт COM3 открыт.");
    EXPECT_EQ(Colour(), Green);
    EXPECT_TRUE(Receives(replacement));
}

}  // namespace
}  // namespace hp::link

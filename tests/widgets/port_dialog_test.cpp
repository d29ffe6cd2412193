/*
 * Drives the port-setup dialog through the whole panel program, from start-up to the settings it
 * leaves behind. Each test runs in a fresh working directory that holds two test sounds and an
 * empty ports folder, writes a settings file with a stored port index, and starts the program. It
 * then posts a press of the port setup button and a tick whose callback runs inside the dialog's
 * own wait, where it picks a list row and posts Ok, a close or a key. Once the pass returns, the
 * tests check the stored index and name, the settings file, the status line and that the store
 * holds nothing unsaved.
 */
#include "settings/port_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "app/panel_program.h"
#include "panel/panel_layout.h"
#include "support/qt_application.h"
#include "support/temp_dir.h"

using namespace hp;
using namespace hp::test;

namespace {

// Member order matters: dir is built first, cwd then moves into it, and p is built last, so the
// program is constructed with the temporary directory already current.
class PortDialogTest : public ::testing::Test {
protected:
    // Runs with the temporary directory as the working directory, because cwd is initialised
    // before SetUp.
    void SetUp() override {
        WriteTestWav(dir / "sound/Sound01.wav");
        WriteTestWav(dir / "sound/Sound02.wav");
        // An empty ports/ folder: every COMn is unplugged, whatever ttyS devices the machine has.
        std::filesystem::create_directories(dir / "ports");
    }
    // Writes the settings as raw bytes with CRLF line ends, then starts the program and runs
    // passes until no event is pending, so the start-up pass is finished before a test posts its
    // own events. For example, Start(18) writes "Порт = 18".
    void Start(int portIndex) {
        WriteBytes(dir / "Ardo_Setup.ini",
                   "\xEF\xBB\xBF[Номер порта -1]\r\nПорт = " + std::to_string(portIndex) + "\r\n");
        ASSERT_TRUE(app::Startup(p));
        while (p.toolkit.events.Pending() > 0) app::RunPass(p);
    }
    // Text of control 11, the status line every test compares against.
    QString StatusLine() { return p.toolkit.controls.Text(11); }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
    app::PanelProgram p;
};

// The parameter is the port index written into the settings before start-up.
class StoredPortIndex : public PortDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoredPortIndex, OutsideTheListSelectsNothingAndShowsThePortUnavailable) {
    Start(GetParam());
    EXPECT_EQ(p.settings.PortIndex, -1);
    EXPECT_EQ(p.settings.PortName, "");
    EXPECT_EQ(StatusLine(), QString::fromUtf8(" Порт  недоступен."));
    EXPECT_FALSE(p.store.Changed());  // the start-up pass never saves
}

// 18 is accepted (see StartupPassTurnsTheIndexIntoAName), so 19 is the first index past it; -1 is
// the stored "none" value itself, and 2147483647 is the largest int.
INSTANTIATE_TEST_SUITE_P(BadIndices, StoredPortIndex, ::testing::Values(-1, 19, 25, 2147483647));

// Index n becomes the name COM(n+1): 18 gives COM19. The port is reported unavailable because
// ports/ is empty, and start-up alone never opens the dialog.
TEST_F(PortDialogTest, StartupPassTurnsTheIndexIntoAName) {
    Start(18);
    EXPECT_EQ(p.settings.PortIndex, 18);
    EXPECT_EQ(p.settings.PortName, "COM19");
    EXPECT_EQ(StatusLine(), QString::fromUtf8(" Порт COM19 недоступен."));
    EXPECT_FALSE(p.toolkit.windows.Exists(settings::PortDialogWindow));
}

TEST_F(PortDialogTest, ChoosingCom7AndOk) {
    Start(0);
    // The second argument is the window the control belongs to; 1 is the main window.
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    p.toolkit.events.PostControl(113, 1);  // a panel button while the dialog is up: dropped
    // The dialog is built when the pass hands over; a tick taken by the dialog's own wait
    // makes the choice there.
    p.toolkit.events.PostTick(999, [&] {
        ASSERT_TRUE(p.toolkit.windows.Exists(settings::PortDialogWindow));
        QWidget* dialog = p.toolkit.windows.Get(settings::PortDialogWindow);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Настройка порта."));
        EXPECT_EQ(dialog->size(), QSize(220, 150));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize outer = dialog->frameGeometry().size();
        // The dialog's outer frame, not its 220 by 150 client area, is centred on the primary
        // screen, with integer division rounding down.
        EXPECT_EQ(
            dialog->frameGeometry().topLeft(),
            QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
        // The list opens on the stored index, 0 here.
        EXPECT_EQ(p.toolkit.controls.Selected(settings::PortList), 0);
        p.toolkit.controls.SetSelected(settings::PortList, 6);
        p.toolkit.events.PostControl(settings::PortOkButton, settings::PortDialogWindow);
    });
    // RunPass returns only after the dialog's wait has ended, so the tick posted above has already
    // run and closed it.
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Continue);
    EXPECT_FALSE(p.toolkit.windows.Exists(settings::PortDialogWindow));
    EXPECT_EQ(p.settings.PortIndex, 6);
    EXPECT_EQ(p.settings.PortName, "COM7");
    // Written at once, as the close would write it; the close has nothing left to write.
    EXPECT_FALSE(p.store.Changed());
    // The match includes the CRLF before the section header, so the header starts a line of its
    // own in the rewritten file.
    EXPECT_NE(ReadBytes(dir / "Ardo_Setup.ini").find("\r\n[Номер порта -1]\r\nПорт = 6\r\n"),
              std::string::npos);
    EXPECT_EQ(StatusLine(), QString::fromUtf8(" Порт COM7 недоступен."));
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::ClickSound), 1);  // the press on 10 only
}

// A close request for the main window while the dialog is up ends only the dialog: the pass
// continues, the main window stays, and the unconfirmed row 6 is dropped.
TEST_F(PortDialogTest, CloseRequestChangesNothing) {
    Start(2);
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    p.toolkit.events.PostTick(999, [&] {
        p.toolkit.controls.SetSelected(settings::PortList, 6);  // chosen but not confirmed
        p.toolkit.events.PostClose(1);                          // the main window's close box
    });
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Continue);
    EXPECT_FALSE(p.toolkit.windows.Exists(settings::PortDialogWindow));
    EXPECT_TRUE(p.toolkit.windows.Exists(1));
    EXPECT_EQ(p.settings.PortIndex, 2);
    EXPECT_EQ(p.settings.PortName, "COM3");
    EXPECT_FALSE(p.store.Changed());
}

// Ok with no row selected stores -1 and an empty name, writes "Порт = -1" at once, and leaves an
// empty name in the status line.
TEST_F(PortDialogTest, OkWithNothingSelectedStoresMinusOne) {
    Start(4);
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    p.toolkit.events.PostTick(999, [&] {
        p.toolkit.controls.SetSelected(settings::PortList, -1);
        p.toolkit.events.PostControl(settings::PortOkButton, settings::PortDialogWindow);
    });
    app::RunPass(p);
    EXPECT_EQ(p.settings.PortIndex, -1);
    EXPECT_EQ(p.settings.PortName, "");
    EXPECT_FALSE(p.store.Changed());
    EXPECT_NE(ReadBytes(dir / "Ardo_Setup.ini").find("Порт = -1\r\n"), std::string::npos);
    EXPECT_EQ(StatusLine(), QString::fromUtf8(" Порт  недоступен."));
}

// One key typed into one dialog control, with the outcome expected.
struct KeyCase {
    const char* name;
    int focus;  // the control the key is typed into
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool confirmed;  // "Ok" pressed; otherwise the dialog is closed unchanged
};

// Cases print as their names.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class DialogKeys : public PortDialogTest, public ::testing::WithParamInterface<KeyCase> {};

// sendEvent delivers the key synchronously to the focused control's widget. The follow-up tick is
// posted from inside the first one, so it is taken only if the dialog's wait is still running
// after the key.
TEST_P(DialogKeys, ReturnPressesOkAndEscapeClosesTheDialog) {
    const KeyCase& c = GetParam();
    Start(2);
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    bool ignored = false;
    p.toolkit.events.PostTick(999, [&] {
        p.toolkit.controls.SetSelected(settings::PortList, 6);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(p.toolkit.controls.Widget(c.focus), &press);
        // Reached only when the key left the dialog waiting; ends it instead of hanging.
        p.toolkit.events.PostTick(998, [&] {
            ignored = true;
            p.toolkit.events.PostClose(settings::PortDialogWindow);
        });
    });
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Continue);
    EXPECT_FALSE(ignored) << "the key did nothing";
    EXPECT_FALSE(p.toolkit.windows.Exists(settings::PortDialogWindow));
    // Confirmed keys store row 6 as COM7; the others keep the stored index 2, which is COM3.
    EXPECT_EQ(p.settings.PortName, c.confirmed ? "COM7" : "COM3");
    EXPECT_EQ(p.settings.PortIndex, c.confirmed ? 6 : 2);
    EXPECT_EQ(StatusLine(),
              QString::fromUtf8(c.confirmed ? " Порт COM7 недоступен." : " Порт COM3 недоступен."));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(
        KeyCase{"ReturnInTheList", settings::PortList, Qt::Key_Return, Qt::NoModifier, true},
        KeyCase{"KeypadEnterInTheList", settings::PortList, Qt::Key_Enter, Qt::KeypadModifier,
                true},
        KeyCase{"ReturnOnOk", settings::PortOkButton, Qt::Key_Return, Qt::NoModifier, true},
        KeyCase{"EscapeInTheList", settings::PortList, Qt::Key_Escape, Qt::NoModifier, false},
        KeyCase{"EscapeOnOk", settings::PortOkButton, Qt::Key_Escape, Qt::NoModifier, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape and Return sent to the main panel window end nothing: every pass until the queue is empty
// must return Continue.
TEST_F(PortDialogTest, MainWindowKeepsItsKeys) {
    Start(2);
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(p.toolkit.windows.Get(panel::PanelWindow), &press);
    }
    while (p.toolkit.events.Pending() > 0) {
        EXPECT_EQ(app::RunPass(p), app::PassEnd::Continue);
    }
}

}  // namespace

/*
 * Drives the whole panel program through Startup, RunPass and Shutdown inside a temporary working
 * directory that holds two test sounds. It checks what is written to Ardo_Setup.ini, where and how
 * the main window appears, and how a single pass handles close, button, tray and tick events.
 * Settings tests compare both the file's bytes and its inode, to tell an untouched file from one
 * rewritten with the same contents. Event tests first drain the passes queued by startup, so the
 * RunPass under test handles the event the test posted, and each test ends with Shutdown.
 */
#include "app/panel_program.h"
#include "panel/panel_layout.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "support/qt_application.h"
#include "support/settings_files.h"
#include "support/temp_dir.h"
#include "support/window_position.h"

using namespace hp::test;

using namespace hp;
using app::PanelProgram;
using app::PassEnd;

namespace {

// Shown in its normal state: neither withdrawn nor minimised to the task bar, which is how a
// window is hidden where no notification area could bring it back.
bool OnScreen(const QWidget* window) {
    // isVisible alone is not enough, since a minimised window still counts as visible.
    return window->isVisible() && !window->isMinimized();
}

class PanelProgramTest : public ::testing::Test {
protected:
    // Runs before each test, writing the sounds relative to the fresh temporary directory.
    void SetUp() override {
        WriteTestWav(dir / "sound/Sound01.wav");
        WriteTestWav(dir / "sound/Sound02.wav");
    }
    // Runs passes until the queue is empty, so a test starts from a quiet loop.
    void DrainQueuedPasses(PanelProgram& p) {
        while (p.toolkit.events.Pending() > 0) ASSERT_EQ(app::RunPass(p), PassEnd::Continue);
    }

    // Declared before cwd, so the directory exists when cwd enters it and is removed only after
    // cwd has left it.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

TEST_F(PanelProgramTest, FirstStartWritesDefaultsAtOnceAndOrderlyCloseKeepsThem) {
    // Inode of the file as first written, compared after shutdown to show the file was not
    // replaced.
    ino_t written = 0;
    {
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        // On disk before the window is used: a start that is killed keeps the colours.
        EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), hp::settings::testing::kNewFile);
        written = hp::settings::testing::InodeOf(dir / "Ardo_Setup.ini");

        QWidget* window = p.toolkit.windows.Get(1);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(800, 420));
        EXPECT_EQ(window->pos(), QPoint(0, 110));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Панель управления отопителем."));
        EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0, 0, 40));
        EXPECT_TRUE(p.toolkit.timers.Running(1, app::PollTimer));
        EXPECT_TRUE(p.toolkit.timers.Running(1, app::WatchdogTimer));

        // The close request is refused and queued as a CloseEvent, which the passes below handle
        // until one returns something other than Continue.
        window->close();  // as the window manager asks
        PassEnd end;
        while ((end = app::RunPass(p)) == PassEnd::Continue) {
        }
        app::Shutdown(p);
    }
    EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), hp::settings::testing::kNewFile);
    // The same inode means the file on disk is still the one written at startup, not a new file
    // with the same bytes.
    EXPECT_EQ(hp::settings::testing::InodeOf(dir / "Ardo_Setup.ini"), written);  // not rewritten
}

TEST_F(PanelProgramTest, BlankFileGetsTheDefaultsLikeAMissingOne) {
    const std::string mark = hp::settings::testing::kMark;
    // Four blank forms: an empty file, the mark alone, the mark followed by blank lines, and a
    // lone newline; each must be treated as a missing file.
    for (const std::string& blank : {std::string(), mark, mark + "\r\n\r\n", std::string("\n")}) {
        SCOPED_TRACE(testing::PrintToString(blank));
        WriteBytes(dir / "Ardo_Setup.ini", blank);
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), hp::settings::testing::kNewFile);
        EXPECT_EQ(p.toolkit.windows.Get(1)->pos(), QPoint(0, 110));
        EXPECT_EQ(p.toolkit.windows.Get(1)->palette().color(QPalette::Window), QColor(0, 0, 40));
        app::Shutdown(p);
    }
}

// A comment after the mark makes the file non-blank, so its unset position reads as zeros and the
// file is left byte for byte as it was.
TEST_F(PanelProgramTest, FileWithOnlyACommentKeepsItsZeros) {
    const std::string comment = hp::settings::testing::kMark + "\r\n; nothing else\r\n";
    WriteBytes(dir / "Ardo_Setup.ini", comment);
    {
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        EXPECT_EQ(p.toolkit.windows.Get(1)->pos(), QPoint(0, 0));
        app::Shutdown(p);
    }
    EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), comment);
}

TEST_F(PanelProgramTest, WindowOffEveryScreenComesUpOnThePrimaryOne) {
    struct Case {
        int x, y;
        QPoint expected;
    };
    // The offscreen platform's one screen starts at (0, 0).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The 800 by 420 window keeps its stored position while any pixel overlaps the screen, so x =
    // -799 leaves one column on it; fully off-screen positions, including the int extremes, fall
    // back to (0, 110).
    const Case cases[] = {
        {37, 12, {37, 12}},
        {-799, -419, {-799, -419}},  // one pixel on the screen is enough
        {screen.width() - 1, 5, {screen.width() - 1, 5}},
        {-800, 20, {0, 110}},
        {screen.width(), 20, {0, 110}},
        {20, screen.height(), {0, 110}},
        {5000, -5000, {0, 110}},
        {2147483647, -2147483647 - 1, {0, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(OpenedAt(c.x, c.y), c.expected);
    }
}

TEST_F(PanelProgramTest, RemovedWorkingDirectoryStartsOnBuiltInValues) {
    const std::filesystem::path gone = dir / "gone";
    std::filesystem::create_directories(gone);
    {
        ScopedCwd inside(gone);
        // The working directory is deleted while it is current, so there is no folder to read
        // settings from or write them to.
        std::filesystem::remove_all(gone);
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        QWidget* window = p.toolkit.windows.Get(1);
        EXPECT_EQ(window->pos(), QPoint(0, 110));
        EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0, 0, 40));
        // No ttyS is guessed for COM1 without the folder that could have held ports/.
        EXPECT_EQ(p.settings.PortName, "COM1");
        EXPECT_EQ(p.link.PortHandle, 0);
        p.toolkit.events.PostClose(1);
        while (app::RunPass(p) == PassEnd::Continue) {
        }
        app::Shutdown(p);
    }
    // Neither the removed directory nor a settings file in the test directory may be created by
    // the run.
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_FALSE(std::filesystem::exists(dir / "Ardo_Setup.ini"));
}

TEST_F(PanelProgramTest, WindowIconIsInPlaceWhenTheWindowIsFirstShown) {
    // Watches the show that precedes mapping the window on the screen.
    struct FirstShow : QObject {
        bool seen = false;
        bool hadIcon = false;
        bool eventFilter(QObject* object, QEvent* event) override {
            // The cast filters out every other object, so only the first Show of window number 1
            // is recorded.
            auto* window = dynamic_cast<platform::NumberedWindow*>(object);
            if (!seen && event->type() == QEvent::Show && window && window->Number() == 1) {
                seen = true;
                hadIcon = window->windowHandle() && !window->windowHandle()->icon().isNull();
            }
            // Returning false lets every event carry on to its receiver unchanged.
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    PanelProgram p;
    const bool started = app::Startup(p);
    // Removed straight after Startup, so only the show that Startup causes is recorded.
    qApp->removeEventFilter(&watcher);
    ASSERT_TRUE(started);
    ASSERT_TRUE(watcher.seen);
    EXPECT_TRUE(watcher.hadIcon);
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, MainWindowThatCannotOpenEndsTheRunKeepingTheNewSettings) {
    {
        PanelProgram p;
        // Window number 1 taken already: the panel's own window cannot be opened.
        ASSERT_TRUE(p.toolkit.windows.Open(1, 0, 0, 10, 10, "taken", false));
        // The run fails with 1 and window 1 no longer exists, yet the default settings file
        // written during start is still on disk afterwards.
        EXPECT_EQ(app::RunPanelProgram(p), 1);
        EXPECT_FALSE(p.toolkit.windows.Exists(1));
    }
    EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), hp::settings::testing::kNewFile);
}

TEST_F(PanelProgramTest, RunWithoutChangesLeavesHandWrittenFileUntouched) {
    // Holds a byte order mark, a comment, text after a section header, a key in other case with
    // spaces and a trailing part, an unrelated section and a bare key; x and y still read as 37
    // and 12, and a run with no changes must write nothing back.
    const std::string handWritten =
        "\xEF\xBB\xBF; мой файл\n[Положение окна XY] trailing\nx=37\n  Y = 12 ; not a comment\n\n"
        "[Other]\nkey\n";
    WriteBytes(dir / "Ardo_Setup.ini", handWritten);
    {
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        EXPECT_EQ(p.toolkit.windows.Get(1)->pos(), QPoint(37, 12));
        p.toolkit.events.PostClose(1);
        while (app::RunPass(p) == PassEnd::Continue) {
        }
        app::Shutdown(p);
    }
    EXPECT_EQ(ReadBytes(dir / "Ardo_Setup.ini"), handWritten);
}

TEST_F(PanelProgramTest, ClosePassStillRunsDisplayBeforeLeaving) {
    PanelProgram p;
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    // A pending frame flag; the close pass clearing it shows the display step still ran before the
    // pass returned Close.
    p.link.FrameReady = 1;
    p.toolkit.events.PostClose(1);
    EXPECT_EQ(app::RunPass(p), PassEnd::Close);
    EXPECT_EQ(p.link.FrameReady, 0);
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, PortButtonClicksThenHandsOverWithoutTheRestOfThePass) {
    PanelProgram p;
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    p.link.FrameReady = 1;
    // The port button opens a dialog whose own wait takes the close below, so window 2 is gone and
    // window 1 stays after the pass.
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    p.toolkit.events.PostClose(1);  // taken by the dialog: closes only the dialog
    EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::ClickSound), 1);
    // The flag stays 1 because the pass that opened the dialog returns without reaching the
    // display step.
    EXPECT_EQ(p.link.FrameReady, 1);  // no display in the pass that opened the dialog
    EXPECT_FALSE(p.toolkit.windows.Exists(2));
    EXPECT_TRUE(p.toolkit.windows.Exists(1));
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, MinimizeButtonMinimizesAndPlaysSecondClick) {
    PanelProgram p;
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    p.toolkit.events.PostControl(panel::MinimizeButton, 1);
    EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
    EXPECT_TRUE(p.toolkit.windows.Get(1)->isMinimized());
    // Minimising plays the second click sound and not the first one.
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::SecondClickSound), 1);
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::ClickSound), 0);
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, OtherControlNumbersDoNothing) {
    PanelProgram p;
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    // Control 97 is a plain picture in the layout, so its number matches no handled button.
    p.toolkit.events.PostControl(97, 1);
    EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::ClickSound), 0);
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::SecondClickSound), 0);
    EXPECT_FALSE(p.toolkit.windows.Get(1)->isMinimized());
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, OnlyALeftPressOnTheTrayIconTogglesTheWindow) {
    struct Press {
        int type;
        bool toggles;
    };
    // Left press, right press, left and right double-click.
    for (const Press press : {Press{0, true}, Press{1, false}, Press{2, false}, Press{3, false}}) {
        SCOPED_TRACE(press.type);
        PanelProgram p;
        ASSERT_TRUE(app::Startup(p));
        DrainQueuedPasses(p);
        p.toolkit.events.PostTray(1, press.type);
        EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
        // Only type 0 sets TrayHidden to 1 and takes the window off screen; the other three types
        // change nothing and play no sound.
        EXPECT_EQ(p.visibility.TrayHidden, press.toggles ? 1 : 0);
        EXPECT_EQ(OnScreen(p.toolkit.windows.Get(1)), !press.toggles);
        EXPECT_EQ(p.toolkit.sounds.PlayCount(app::SecondClickSound), press.toggles ? 1 : 0);
        app::Shutdown(p);
    }
}

TEST_F(PanelProgramTest, DialogHoldsBackTrayPressesAndTheFirstPassAfterCatchesUp) {
    PanelProgram p;
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    p.toolkit.events.PostControl(panel::PortSetupButton, 1);
    p.toolkit.events.PostTray(1, 0);
    // The tick sets LinkLost while the dialog is open, but the hiding it should cause is not
    // applied in this pass.
    p.toolkit.events.PostTick(99, [&p] { p.link.LinkLost = 1; });  // the link goes silent
    p.toolkit.events.PostClose(1);                                 // closes the dialog only
    EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
    EXPECT_FALSE(p.toolkit.windows.Exists(2));
    // After the dialog closes, neither the tray press nor the lost link has been applied yet, and
    // no sound has played.
    EXPECT_EQ(p.visibility.TrayHidden, 0);
    EXPECT_EQ(p.visibility.WatchdogHidden, 0);
    EXPECT_TRUE(OnScreen(p.toolkit.windows.Get(1)));
    EXPECT_EQ(p.toolkit.sounds.PlayCount(app::SecondClickSound), 0);

    // A window message gives the next Wait something to return; that pass then hides the window
    // for the lost link.
    p.toolkit.events.PostWindowMessage();
    EXPECT_EQ(app::RunPass(p), PassEnd::Continue);
    EXPECT_EQ(p.visibility.WatchdogHidden, 1);
    EXPECT_FALSE(OnScreen(p.toolkit.windows.Get(1)));
    app::Shutdown(p);
}

TEST_F(PanelProgramTest, StartupPassConsumesTheFirstEvent) {
    // A press queued before the hidden port pass is eaten by it, never seen by the loop.
    PanelProgram p;
    // Posted before Startup, so the hidden startup pass takes it: the window is not minimised,
    // PortName stays COM1 and StartupPass is back to 0.
    p.toolkit.events.PostControl(panel::MinimizeButton, 1);
    ASSERT_TRUE(app::Startup(p));
    DrainQueuedPasses(p);
    EXPECT_FALSE(p.toolkit.windows.Get(1)->isMinimized());
    EXPECT_EQ(p.settings.PortName, "COM1");
    EXPECT_EQ(p.StartupPass, 0);
    app::Shutdown(p);
}

}  // namespace

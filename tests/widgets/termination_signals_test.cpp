#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "app/panel_program.h"
#include "panel/panel_layout.h"
#include "settings/port_dialog.h"
#include "support/qt_application.h"
#include "support/temp_dir.h"

using namespace hp;
using namespace hp::test;

namespace {

class TerminationSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app::Startup(p));
        while (p.toolkit.events.Pending() > 0) app::RunPass(p);
    }
    void TearDown() override { app::Shutdown(p); }

    // Passes until one ends the loop; false when none did within a generous number.
    bool RunsToClose() {
        for (int pass = 0; pass < 1000; ++pass) {
            if (app::RunPass(p) == app::PassEnd::Close) return true;
        }
        return false;
    }

    TempDir dir;
    ScopedCwd cwd{dir.path()};
    app::PanelProgram p;
};

class EachSignal : public TerminationSignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(EachSignal, ClosesLikeACloseRequest) {
    platform::TerminationSignals termination(p.toolkit.events);
    ASSERT_EQ(std::raise(GetParam()), 0);  // handled: the test process lives on
    EXPECT_TRUE(RunsToClose());
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Close);  // and stays so
}

INSTANTIATE_TEST_SUITE_P(Signals, EachSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(TerminationSignalsTest, SignalInThePortDialogClosesTheDialogAndThenTheProgram) {
    platform::TerminationSignals termination(p.toolkit.events);
    p.toolkit.events.PostControl(panel::PortSetupButton, panel::PanelWindow);
    p.toolkit.events.PostTick(999, [this] {
        ASSERT_TRUE(p.toolkit.windows.Exists(settings::PortDialogWindow));
        std::raise(SIGTERM);
    });
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Continue);  // the dialog's loop has ended
    EXPECT_FALSE(p.toolkit.windows.Exists(settings::PortDialogWindow));
    EXPECT_EQ(app::RunPass(p), app::PassEnd::Close);
}

TEST_F(TerminationSignalsTest, SecondSignalEndsTheProcessAtOnce) {
#ifdef HP_CROSS_BUILT
    // The threadsafe style runs this program again with execve; under qemu-user a program
    // of another architecture can only be started by a binfmt_misc entry, which the emulated
    // test lanes do not register (it is the machine's, not theirs).
    GTEST_SKIP() << "the death test re-runs the program, which user-mode emulation cannot";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // Qt runs threads of its own
    EXPECT_EXIT(
        {
            platform::TerminationSignals termination(p.toolkit.events);
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace

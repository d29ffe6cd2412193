/*
 * Exercises the toolkit's event queue through a fresh Toolkit per test. Posted control, tray,
 * close and tick events come out of Wait one per call, in posting order, and LatestControl and
 * LatestType report the fields of the event just returned. Timer ticks, refused close requests,
 * button clicks and window opening are each shown to turn into queued events, and closing a window
 * drops the presses queued for its controls. Tests that open windows call Clear first, so traffic
 * from opening does not reach the Wait under test.
 */
#include "platform/toolkit.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QPushButton>

#include "support/qt_application.h"

using namespace hp::platform;

class EventWaitTest : public ::testing::Test {
protected:
    // Built anew for each test, so no queued event, timer or window carries over from one test to
    // the next.
    Toolkit tk;
};

TEST_F(EventWaitTest, QueuedEventsComeOutOnePerWaitInOrder) {
    tk.events.PostControl(113, 1);
    // For a tray event the first argument is read back through LatestControl and the second
    // through LatestType, as the second wait below checks.
    tk.events.PostTray(1, 0);
    tk.events.PostClose(1);
    EXPECT_EQ(tk.events.Wait(), ControlEvent);
    EXPECT_EQ(tk.events.LatestControl(), 113);
    EXPECT_EQ(tk.events.Wait(), TrayEvent);
    EXPECT_EQ(tk.events.LatestControl(), 1);
    EXPECT_EQ(tk.events.LatestType(), 0);
    EXPECT_EQ(tk.events.Wait(), CloseEvent);
    // A count of zero after three waits shows that each Wait removed exactly one event.
    EXPECT_EQ(tk.events.Pending(), 0u);
}

TEST_F(EventWaitTest, EveryTickRunsItsCallbackInsideOneWait) {
    int ticks = 0;
    tk.timers.Start(1, 1, 10, [&] { ++ticks; });
    for (int pass = 1; pass <= 5; ++pass) {
        EXPECT_EQ(tk.events.Wait(), TimerMessage);
        // The callback has run exactly once per returned wait, never outside one.
        EXPECT_EQ(ticks, pass);
    }
    tk.timers.Stop(1, 1);
}

TEST_F(EventWaitTest, PendingTickIsNotDoubledAndStopDropsIt) {
    int ticks = 0;
    // A second tick for timer 7 while one is still queued is not added, so three posts leave a
    // count of 2.
    tk.events.PostTick(7, [&] { ++ticks; });
    tk.events.PostTick(7, [&] { ++ticks; });
    tk.events.PostTick(8, [&] { ++ticks; });
    EXPECT_EQ(tk.events.Pending(), 2u);
    // Dropping timer 7 leaves only timer 8's tick, so one wait runs one callback and empties the
    // queue.
    tk.events.DropTicks(7);
    EXPECT_EQ(tk.events.Wait(), TimerMessage);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(tk.events.Pending(), 0u);
}

TEST_F(EventWaitTest, CloseRequestBecomesCloseEventAndWindowStaysOpen) {
    ASSERT_TRUE(tk.windows.Open(1, 10, 20, 800, 420, "w", true));
    tk.events.Clear();
    // close() returns false because the request is refused; it is queued as a CloseEvent instead
    // and the window stays shown.
    EXPECT_FALSE(tk.windows.Get(1)->close());  // refused
    EXPECT_TRUE(tk.windows.Get(1)->isVisible());
    EXPECT_EQ(tk.events.Wait(), CloseEvent);
}

TEST_F(EventWaitTest, ButtonPressBecomesControlEventWithItsNumber) {
    ASSERT_TRUE(tk.windows.Open(1, 0, 0, 800, 420, "w", true));
    ASSERT_TRUE(tk.controls.CreatePushButton(121, 1, 710, 60, 80, 60, "Свернуть", true));
    tk.events.Clear();
    tk.controls.Button(121)->click();
    EXPECT_EQ(tk.events.Wait(), ControlEvent);
    EXPECT_EQ(tk.events.LatestControl(), 121);
}

TEST_F(EventWaitTest, ShowingAWindowGivesTheWaitSomethingToReturn) {
    // A hidden first pass must never wait for the user: the window system's own
    // traffic after a window opens is an event of the wait.
    ASSERT_TRUE(tk.windows.Open(1, 0, 0, 800, 420, "w", true));
    EXPECT_EQ(tk.events.Wait(), WindowMessage);
}

TEST_F(EventWaitTest, ClosingAWindowDropsItsQueuedPresses) {
    ASSERT_TRUE(tk.windows.Open(2, 0, 0, 220, 150, "d", false));
    ASSERT_TRUE(tk.controls.CreatePushButton(20, 2, 65, 70, 80, 60, "Ok", false));
    tk.events.Clear();
    tk.events.PostControl(20, 2);
    tk.events.PostControl(99, 1);
    // Closing window 2 removes control 20 and its queued press, while the press for control 99 on
    // window 1 remains as the next event.
    tk.CloseWindow(2);
    EXPECT_FALSE(tk.controls.Exists(20));
    EXPECT_EQ(tk.events.Wait(), ControlEvent);
    EXPECT_EQ(tk.events.LatestControl(), 99);
}

TEST_F(EventWaitTest, WindowHasFixedClientSizeAndStoredPosition) {
    ASSERT_TRUE(tk.windows.Open(1, 37, 110, 800, 420, "Панель", true));
    QWidget* w = tk.windows.Get(1);
    EXPECT_EQ(w->size(), QSize(800, 420));
    EXPECT_EQ(w->minimumSize(), QSize(800, 420));
    EXPECT_EQ(w->maximumSize(), QSize(800, 420));
    EXPECT_EQ(w->pos(), QPoint(37, 110));
    // The size is fixed by equal minimum and maximum sizes, and the title bar keeps minimise and
    // close but has no maximise button.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
}

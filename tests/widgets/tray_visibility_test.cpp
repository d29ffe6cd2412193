#include "app/tray_visibility.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include <QSystemTrayIcon>

#include "support/panel_fixture.h"
#include "support/qt_application.h"

using namespace hp::test;

namespace {

using hp::app::VisibilityFlags;

enum class Step { LinkLost, LinkAlive, TrayPress };

struct Expect {
    uint16_t trayHidden;
    uint16_t watchdogHidden;
    bool onScreen;
    int trayPicture;
};

struct Transition {
    Step step;
    Expect after;
};

struct Scenario {
    const char* name;
    std::vector<Transition> transitions;
};

// Cases print as their names, not as bytes.
void PrintTo(const Scenario& c, std::ostream* os) {
    *os << c.name;
}

// 50 or 51 for an icon that shows that picture, else -1.
int PictureOf(const PanelFixture& panel, const QIcon& icon) {
    const QColor c = icon.pixmap(32, 32).toImage().pixelColor(16, 16);
    for (int n : {50, 51}) {
        if (panel.tk.pictures.Get(n)->pixelColor(16, 16) == c) return n;
    }
    return -1;
}

const QString LostTitle = QString::fromUtf8(hp::app::LinkLostTitle);

// Shown in its normal state, as opposed to withdrawn or minimised to the task bar.
bool OnScreen(const QWidget* window) {
    return window->isVisible() && !window->isMinimized();
}

// With a notification area a hidden window leaves the task bar; without one it is minimised
// to it, so it stays within reach.
enum class Area { Present, Missing };
void PrintTo(Area a, std::ostream* os) {
    *os << (a == Area::Present ? "notification area" : "no notification area");
}

class TrayVisibilityTest : public ::testing::TestWithParam<std::tuple<Scenario, Area>> {
protected:
    void SetUp() override {
        TempDir sounds;
        WriteTestWav(sounds / "click2.wav");
        panel.tk.sounds.Load(2, sounds / "click2.wav");
        hp::app::AddTrayIcon(panel.tk);
        // The offscreen platform has no notification area of its own.
        const bool present = std::get<Area>(GetParam()) == Area::Present;
        panel.tk.windows.SetNotificationArea([present](const QWidget*) { return present; });
    }
    int TrayPicture() {
        QSystemTrayIcon* icon = panel.tk.tray.Get(1);
        return icon ? PictureOf(panel, icon->icon()) : 0;
    }
    // One pass's worth of the two mechanisms: the toggle on a press, the watchdog step always.
    void Apply(Step step) {
        if (step == Step::TrayPress) hp::app::TrayToggle(panel.tk, flags);
        if (step == Step::LinkLost) link.LinkLost = 1;
        if (step == Step::LinkAlive) link.LinkLost = 0;
        hp::app::WatchdogVisibilityStep(panel.tk, link, flags);
    }

    PanelFixture panel;
    hp::link::LinkState link;
    VisibilityFlags flags;
};

TEST_P(TrayVisibilityTest, FlagsWindowAndIconFollowTheTable) {
    ASSERT_TRUE(panel.tk.tray.Exists(1));
    EXPECT_EQ(panel.tk.tray.Get(1)->toolTip(), QString::fromUtf8("panel"));
    const bool area = std::get<Area>(GetParam()) == Area::Present;
    const QWidget* window = panel.tk.windows.Get(1);
    int presses = 0;
    bool lost = false;
    for (const Transition& t : std::get<Scenario>(GetParam()).transitions) {
        Apply(t.step);
        if (t.step == Step::TrayPress) ++presses;
        if (t.step != Step::TrayPress) lost = t.step == Step::LinkLost;
        SCOPED_TRACE(testing::Message() << "after step " << static_cast<int>(t.step));
        EXPECT_EQ(flags.TrayHidden, t.after.trayHidden);
        EXPECT_EQ(flags.WatchdogHidden, t.after.watchdogHidden);
        EXPECT_EQ(OnScreen(window), t.after.onScreen);
        // Withdrawn with a notification area, on the task bar without one.
        EXPECT_EQ(window->isVisible(), area ? t.after.onScreen : true);
        EXPECT_EQ(TrayPicture(), t.after.trayPicture);
        // Without a notification area the window itself says the link is lost; with one, its
        // title and icon never change.
        const bool saysLost = lost && !area;
        EXPECT_EQ(window->windowTitle() == LostTitle, saysLost)
            << window->windowTitle().toStdString();
        if (area) {
            EXPECT_EQ(window->windowTitle(), QStringLiteral("panel"));
        }
        EXPECT_EQ(PictureOf(panel, window->windowIcon()) == 51, saysLost);
    }
    // Every toggle clicks, the watchdog never does.
    EXPECT_EQ(panel.tk.sounds.PlayCount(2), presses);
}

INSTANTIATE_TEST_SUITE_P(
    States, TrayVisibilityTest,
    ::testing::Combine(
        ::testing::Values(
            Scenario{"LostThenUserShowsThenBack",
                     {{Step::LinkLost, {0, 1, false, 51}},
                      {Step::TrayPress, {1, 1, false, 51}},
                      {Step::TrayPress, {0, 1, true, 51}},
                      {Step::LinkLost, {0, 1, true, 51}},  // not hidden again while still lost
                      {Step::LinkAlive, {0, 0, true, 50}}}},
            Scenario{"UserHideSurvivesLinkComingBack",
                     {{Step::TrayPress, {1, 0, false, 50}},
                      {Step::LinkLost, {1, 1, false, 51}},
                      {Step::LinkAlive, {1, 0, true, 50}},
                      {Step::TrayPress, {0, 0, true, 50}},  // shows an already visible window
                      {Step::TrayPress, {1, 0, false, 50}}}}),
        ::testing::Values(Area::Present, Area::Missing)),
    [](const auto& info) {
        return std::string(std::get<Scenario>(info.param).name) +
               (std::get<Area>(info.param) == Area::Present ? "" : "WithoutNotificationArea");
    });

TEST(LostLinkWithoutTray, ATrayThatAppearsTakesTheIndicationOver) {
    PanelFixture panel;
    hp::app::AddTrayIcon(panel.tk);
    bool area = false;
    panel.tk.windows.SetNotificationArea([&area](const QWidget*) { return area; });
    const QWidget* window = panel.tk.windows.Get(1);
    hp::link::LinkState link;
    VisibilityFlags flags;
    const QString title = QString::fromUtf8(hp::panel::PanelTitle);

    link.LinkLost = 1;
    hp::app::WatchdogVisibilityStep(panel.tk, link, flags);
    EXPECT_EQ(window->windowTitle(), LostTitle);
    EXPECT_EQ(PictureOf(panel, window->windowIcon()), 51);
    // The tray keeps the plain title as its tool tip.
    EXPECT_EQ(panel.tk.tray.Get(1)->toolTip(), QStringLiteral("panel"));

    area = true;  // a tray comes while the link is still lost
    hp::app::WatchdogVisibilityStep(panel.tk, link, flags);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_NE(PictureOf(panel, window->windowIcon()), 51);
    EXPECT_EQ(flags.WatchdogHidden, 1);

    area = false;  // and goes again
    hp::app::WatchdogVisibilityStep(panel.tk, link, flags);
    EXPECT_EQ(window->windowTitle(), LostTitle);

    link.LinkLost = 0;
    hp::app::WatchdogVisibilityStep(panel.tk, link, flags);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_NE(PictureOf(panel, window->windowIcon()), 51);
    EXPECT_EQ(flags.WatchdogHidden, 0);
}

class WindowVisibility : public ::testing::TestWithParam<Area> {
protected:
    void SetUp() override {
        const bool present = GetParam() == Area::Present;
        panel.tk.windows.SetNotificationArea([present](const QWidget*) { return present; });
    }
    PanelFixture panel;
    QWidget* window = panel.tk.windows.Get(1);
};

TEST_P(WindowVisibility, MinimisedWindowComesBackMinimised) {
    panel.tk.windows.Minimize(1);
    ASSERT_TRUE(window->isMinimized());
    panel.tk.windows.Hide(1);
    EXPECT_FALSE(OnScreen(window));
    panel.tk.windows.Show(1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

TEST_P(WindowVisibility, RestoredWindowComesBackNormal) {
    panel.tk.windows.Minimize(1);
    window->showNormal();  // as the task bar restores it
    panel.tk.windows.Hide(1);
    EXPECT_FALSE(OnScreen(window));
    panel.tk.windows.Show(1);
    EXPECT_TRUE(OnScreen(window));
}

TEST_P(WindowVisibility, SecondHideKeepsTheStateOfTheFirst) {
    panel.tk.windows.Hide(1);
    panel.tk.windows.Hide(1);
    panel.tk.windows.Show(1);
    EXPECT_TRUE(OnScreen(window));
}

INSTANTIATE_TEST_SUITE_P(Areas, WindowVisibility, ::testing::Values(Area::Present, Area::Missing),
                         [](const auto& info) {
                             return info.param == Area::Present ? "NotificationArea"
                                                                : "NoNotificationArea";
                         });

TEST(WindowVisibilityWithoutNotificationArea, WindowTheUserRestoresWhileHiddenIsLeftAsItIs) {
    PanelFixture panel;
    panel.tk.windows.SetNotificationArea([](const QWidget*) { return false; });
    QWidget* window = panel.tk.windows.Get(1);
    panel.tk.windows.Minimize(1);
    panel.tk.windows.Hide(1);
    window->showNormal();  // from the task bar, while the program still counts it hidden
    panel.tk.windows.Show(1);
    EXPECT_TRUE(OnScreen(window));
}

TEST(WindowVisibilityWithoutNotificationArea, NoTrayIconWithoutItsPicture) {
    TempDir empty;
    hp::platform::Toolkit tk;
    tk.windows.Open(1, 0, 0, 800, 420, "panel", true);
    hp::app::AddTrayIcon(tk);
    EXPECT_FALSE(tk.tray.Exists(1));
    // Without an icon nothing could bring a withdrawn window back: the watchdog minimises it
    // to the task bar instead, and restores it.
    hp::link::LinkState link;
    VisibilityFlags flags;
    link.LinkLost = 1;
    hp::app::WatchdogVisibilityStep(tk, link, flags);
    EXPECT_TRUE(tk.windows.Get(1)->isVisible());
    EXPECT_TRUE(tk.windows.Get(1)->isMinimized());
    // Nor is there an icon to turn: the title says it, and no picture 51 is there to show.
    EXPECT_EQ(tk.windows.Get(1)->windowTitle(), LostTitle);
    link.LinkLost = 0;
    hp::app::WatchdogVisibilityStep(tk, link, flags);
    EXPECT_TRUE(OnScreen(tk.windows.Get(1)));
}

}  // namespace

/*
 * Tests StatusNotifierItem on a D-Bus connection that is never connected, so only the item's own
 * logic runs. Host calls to Activate and ContextMenu become tray event types passed to the
 * callback: 0 for a press, 2 for a second Activate within the double-click interval, 1 for the
 * context menu. A picture is exported as square ARGB images at six sizes in network byte order,
 * with NewIcon emitted only for a non-empty picture. Setting an unchanged title emits nothing.
 * With no bus the item reports no watcher and is not shown.
 */
#include "platform/status_notifier_item.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/qt_application.h"

namespace {

using hp::platform::StatusNotifierItem;

// A connection that is not connected: the item's own logic, without a bus.
QDBusConnection NoBus() {
    // A named connection that is never opened, so every call the item makes has no bus behind it.
    return QDBusConnection(QStringLiteral("hp-test-no-bus"));
}

// Steps a case applies: the two host calls, and a pause longer than the double-click interval.
enum class Host { Activate, ContextMenu, Pause };

struct Clicks {
    const char* name;
    std::vector<Host> calls;
    std::vector<int> types;  // the tray events the calls raise
};

void PrintTo(const Clicks& c, std::ostream* os) {
    *os << c.name;
}

// Pins the double-click interval at 150 ms and restores the previous value in TearDown, so
// back-to-back calls fall within it and the 250 ms pause always exceeds it.
class StatusNotifierClicks : public ::testing::TestWithParam<Clicks> {
protected:
    void SetUp() override {
        hints_ = QGuiApplication::styleHints();
        interval_ = hints_->mouseDoubleClickInterval();
        hints_->setMouseDoubleClickInterval(150);
    }
    void TearDown() override { hints_->setMouseDoubleClickInterval(interval_); }

    QStyleHints* hints_ = nullptr;
    int interval_ = 0;
};

TEST_P(StatusNotifierClicks, HostCallsBecomeTheTrayEventsOfAMouse) {
    std::vector<int> types;
    StatusNotifierItem item(NoBus(), [&types](int type) { types.push_back(type); });
    for (Host call : GetParam().calls) {
        switch (call) {
            case Host::Activate:
                item.Activate();
                break;
            case Host::ContextMenu:
                item.ContextMenu();
                break;
            case Host::Pause:
                // Longer than the double-click interval, as a person's next click comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                break;
        }
    }
    // A pair ends with its 2: a third quick Activate starts over with 0, and a ContextMenu between
    // two Activates keeps them from pairing.
    EXPECT_EQ(types, GetParam().types);
}

// Hosts call Activate once per click: a double click is two calls in quick succession, which
// must toggle the window once, as a press and a double-click event over the X tray do.
INSTANTIATE_TEST_SUITE_P(
    Calls, StatusNotifierClicks,
    ::testing::Values(
        Clicks{"SingleClick", {Host::Activate}, {0}},
        Clicks{"DoubleClick", {Host::Activate, Host::Activate}, {0, 2}},
        Clicks{"TwoClicksApart", {Host::Activate, Host::Pause, Host::Activate}, {0, 0}},
        Clicks{"TripleClick", {Host::Activate, Host::Activate, Host::Activate}, {0, 2, 0}},
        Clicks{"RightClick", {Host::ContextMenu}, {1}},
        Clicks{
            "RightClickBetween", {Host::Activate, Host::ContextMenu, Host::Activate}, {0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusNotifierFace, PictureAtTheSizesHostsAskForInNetworkByteOrder) {
    StatusNotifierItem item(NoBus(), [](int) {});
    int newIcons = 0;
    QObject::connect(&item, &StatusNotifierItem::NewIcon, [&newIcons] { ++newIcons; });

    // Left half opaque, right half clear: colour, alpha and their order all show.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 16; ++x) picture.setPixel(x, y, qRgba(0x10, 0x80, 0xF0, 0xFF));
    }
    item.SetPicture(QPixmap::fromImage(picture));
    EXPECT_EQ(newIcons, 1);

    std::vector<int> sizes;
    for (const auto& image : item.IconPixmap()) {
        sizes.push_back(image.width);
        ASSERT_EQ(image.height, image.width);
        ASSERT_EQ(image.argb.size(), 4 * image.width * image.height);
        const auto* first = reinterpret_cast<const uchar*>(image.argb.constData());
        // qRgba(0x10, 0x80, 0xF0, 0xFF) is the value 0xFF1080F0; in big-endian order its bytes are
        // FF 10 80 F0, with alpha first.
        EXPECT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{0xFF, 0x10, 0x80, 0xF0}));
        // The last four bytes are the bottom-right pixel, which lies in the clear half; its first
        // byte is alpha and must be 0 at every size.
        EXPECT_EQ(static_cast<uchar>(image.argb[image.argb.size() - 4]), 0)
            << "the last pixel of the clear half, at " << image.width;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));

    // The six images from the earlier picture stay in place and no NewIcon is emitted.
    item.SetPicture(QPixmap());  // an empty picture changes nothing
    EXPECT_EQ(newIcons, 1);
    EXPECT_EQ(item.IconPixmap().size(), 6);
}

TEST(StatusNotifierFace, TitleChangesTellHosts) {
    StatusNotifierItem item(NoBus(), [](int) {});
    int titles = 0;
    int toolTips = 0;
    QObject::connect(&item, &StatusNotifierItem::NewTitle, [&titles] { ++titles; });
    QObject::connect(&item, &StatusNotifierItem::NewToolTip, [&toolTips] { ++toolTips; });
    // The second identical title emits neither NewTitle nor NewToolTip, so each signal is counted
    // once.
    item.SetTitle(QStringLiteral("panel"));
    item.SetTitle(QStringLiteral("panel"));
    EXPECT_EQ(item.Title(), QStringLiteral("panel"));
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(toolTips, 1);
    EXPECT_FALSE(item.WatcherPresent());
    EXPECT_FALSE(item.Shown());
}

}  // namespace

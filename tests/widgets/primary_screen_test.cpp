// A desktop of two screens side by side whose primary one is on the right, so the primary
// screen's origin is not (0, 0).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/qt_application.h"
#include "support/temp_dir.h"
#include "support/window_position.h"

using namespace hp;
using namespace hp::test;

namespace {

constexpr QRect kPrimary(1280, 0, 1280, 1024);
constexpr QRect kLeft(0, 0, 1280, 1024);

// The offscreen platform adds screens in the order of their names; the first is primary.
const bool kTwoScreens = [] {
    char path[] = "/tmp/hp-two-screens-XXXXXX.json";
    const int fd = ::mkstemps(path, 5);
    if (fd < 0) return false;
    ::close(fd);
    std::ofstream(path) << R"({"screens": [
        {"name": "a-primary", "x": 1280, "y": 0, "width": 1280, "height": 1024},
        {"name": "b-left", "x": 0, "y": 0, "width": 1280, "height": 1024}]})";
    QtPlatform = std::string("offscreen:configfile=") + path;
    // Qt reads the file once, when the application starts; it may go with the program.
    std::atexit([] { ::unlink(QtPlatform.substr(QtPlatform.find('=') + 1).c_str()); });
    return true;
}();

TEST(PrimaryScreen, StoredPositionOffEveryScreenOpensOnThePrimaryOne) {
    ASSERT_TRUE(kTwoScreens);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kPrimary);

    TempDir dir;
    ScopedCwd cwd(dir.path());
    struct Case {
        int x, y;
        QPoint expected;
    };
    const Case cases[] = {
        {5000, -3000, kPrimary.topLeft() + QPoint(0, 110)},  // a monitor that is gone
        {-900, 40, kPrimary.topLeft() + QPoint(0, 110)},
        {100, 200, {100, 200}},    // on the left screen: kept
        {1400, 300, {1400, 300}},  // on the primary one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(OpenedAt(c.x, c.y), c.expected);
    }
}

}  // namespace

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "app/panel_program.h"

namespace {

// Without a display Qt aborts inside QApplication; say why and leave instead.
bool DisplayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!DisplayReachable()) {
        std::fprintf(stderr,
                     "heater-panel: cannot open the main window: no X display (DISPLAY unset or "
                     "unreachable)\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("heater-panel"));
    QApplication::setDesktopFileName(QStringLiteral("example.c_seed_a9fca434.heater_panel"));
    // The panel's default texts were laid out for a small 8 pt dialog font; the desktop's
    // usual 9-10 pt would wrap the status line out of its 15-pixel height.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 8));
    const int code = hp::app::RunPanelProgram();
    if (code != 0) {
        std::fprintf(stderr, "heater-panel: cannot open the main window\n");
    }
    return code;
}

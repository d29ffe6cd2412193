#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "app/panel_program.h"

namespace {

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Without a display Qt aborts inside QApplication; the probe finds out first, so the panel
// can say why and leave instead. It stays connected until Qt has its own connection: a
// server that resets when its last client leaves (xvfb-run, a kiosk's xinit) would
// otherwise be resetting just as Qt connects.
class XDisplayProbe {
public:
    XDisplayProbe() {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
    }
    ~XDisplayProbe() {
        if (connection_) xcb_disconnect(connection_);
    }
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    bool Reachable() const { return connection_ && xcb_connection_has_error(connection_) == 0; }

private:
    xcb_connection_t* connection_ = nullptr;
};

bool WaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return Set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The panel places its window, activates it and keeps its tray icon the X11 way, so it
    // runs on X11 everywhere, XWayland under a Wayland session; a platform named in
    // QT_QPA_PLATFORM is the user's choice.
    const bool platformChosen = Set("QT_QPA_PLATFORM");
    const bool onX11 =
        !platformChosen || std::strncmp(std::getenv("QT_QPA_PLATFORM"), "xcb", 3) == 0;
    std::optional<XDisplayProbe> probe;
    if (onX11) probe.emplace();
    if (probe && !probe->Reachable()) {
        std::fprintf(stderr,
                     "heater-panel: cannot open the main window: no X display (DISPLAY unset or "
                     "unreachable)%s\n",
                     WaylandSession() ? "; under Wayland the panel needs XWayland" : "");
        return 2;
    }
    std::vector<char*> arguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char xcb[] = "xcb";
    if (!platformChosen) {
        arguments.push_back(platformOption);
        arguments.push_back(xcb);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    QApplication app(count, arguments.data());
    probe.reset();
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

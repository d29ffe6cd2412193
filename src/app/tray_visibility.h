#pragma once

#include <cstdint>

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::app {

struct VisibilityFlags {
    uint16_t TrayHidden = 0;      // the tray toggle last hid the window
    uint16_t WatchdogHidden = 0;  // the silent link hid the window and has not shown it yet
};

// Tray icon 1 with the window's title as tool tip; nothing without its picture or window.
void AddTrayIcon(platform::Toolkit& toolkit);
void RemoveTrayIcon(platform::Toolkit& toolkit);
// A left press on the tray icon: hide or show the window, then the second click.
void TrayToggle(platform::Toolkit& toolkit, VisibilityFlags& flags);
// Hides the window once when the link is lost and shows it once when it returns. Then, while
// no notification area can show the tray icon's picture, the window's own title and icon tell
// that the link is lost.
void WatchdogVisibilityStep(platform::Toolkit& toolkit, const link::LinkState& link,
                            VisibilityFlags& flags);

// The main window's title while the link is lost and no notification area exists.
inline constexpr const char* LinkLostTitle = "Панель управления отопителем. — нет связи";

}  // namespace hp::app

#pragma once

#include <optional>

class QWidget;

namespace hp::platform {

// What the window manager made of a top-level window, as the X server holds it (WM_STATE):
// true while iconified, false while in its normal state; nothing off X11, or while no window
// manager manages the window. Read on each call, so a restore from the task bar counts at once.
std::optional<bool> ManagedIconic(QWidget* window);

// The state a window manager gives the window when it is next mapped from withdrawn (the
// initial state of WM_HINTS). Does nothing off X11 or before the window exists there.
void SetMapIconic(QWidget* window, bool iconic);

}  // namespace hp::platform

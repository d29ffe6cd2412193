#include "app/tray_visibility.h"

#include "panel/panel_layout.h"

namespace hp::app {

void AddTrayIcon(platform::Toolkit&) {}
void RemoveTrayIcon(platform::Toolkit&) {}

void TrayToggle(platform::Toolkit& tk, VisibilityFlags& flags) {
    if (flags.TrayHidden == 0) {
        tk.windows.Hide(panel::PanelWindow);
        flags.TrayHidden = 1;
    } else {
        tk.windows.Show(panel::PanelWindow);
        flags.TrayHidden = 0;
    }
    tk.sounds.Play(2);
}

void WatchdogVisibilityStep(platform::Toolkit& tk, const link::LinkState& link,
                            VisibilityFlags& flags) {
    if (link.LinkLost == 1 && flags.WatchdogHidden == 0) {
        tk.windows.Hide(panel::PanelWindow);
        flags.WatchdogHidden = 1;
    } else if (link.LinkLost != 1 && flags.WatchdogHidden == 1) {
        tk.windows.Show(panel::PanelWindow);
        flags.WatchdogHidden = 0;
    }
}

}  // namespace hp::app

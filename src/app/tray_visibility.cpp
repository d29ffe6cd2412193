#include "app/tray_visibility.h"

#include "panel/panel_layout.h"

namespace hp::app {

constexpr int PanelTray = 1;

void AddTrayIcon(platform::Toolkit& tk) {
    if (!tk.tray.Add(PanelTray, tk.windows.Get(panel::PanelWindow),
                     tk.pictures.Pixmap(panel::TrayAlive))) {
        return;
    }
    tk.tray.SetToolTip(PanelTray, tk.windows.Get(panel::PanelWindow)->windowTitle());
}

void RemoveTrayIcon(platform::Toolkit& tk) {
    tk.tray.Remove(PanelTray);
}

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
        tk.tray.SetPicture(PanelTray, tk.pictures.Pixmap(panel::TrayLost));
        flags.WatchdogHidden = 1;
    } else if (link.LinkLost != 1 && flags.WatchdogHidden == 1) {
        tk.windows.Show(panel::PanelWindow);
        flags.WatchdogHidden = 0;
        tk.tray.SetPicture(PanelTray, tk.pictures.Pixmap(panel::TrayAlive));
    }
}

}  // namespace hp::app

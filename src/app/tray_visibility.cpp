#include "app/tray_visibility.h"

#include "panel/app_icon.h"
#include "panel/panel_layout.h"

namespace hp::app {

constexpr int PanelTray = 1;

namespace {

// Without a notification area nobody sees the tray icon turn, and a window that cannot be
// minimised (a tiling compositor, a bare X server) stays up with its last values: the title and
// the icon of the window, its task bar button and its switcher entry say it instead. A tray
// that appears takes the indication over; where one exists, title and icon never change.
void ShowLostLinkWithoutTray(platform::Toolkit& tk, const link::LinkState& link) {
    const bool lost = link.LinkLost == 1 && !tk.windows.InNotificationArea(panel::PanelWindow);
    // Compared in every pass: converted once.
    static const QString lostTitle = QString::fromUtf8(LinkLostTitle);
    if (lost == (tk.windows.Title(panel::PanelWindow) == lostTitle)) return;
    const QPixmap lostPicture = tk.pictures.Pixmap(panel::TrayLost);
    if (lost) {
        tk.windows.SetTitle(panel::PanelWindow, lostTitle);
        if (!lostPicture.isNull()) tk.windows.SetIcon(panel::PanelWindow, QIcon(lostPicture));
    } else {
        tk.windows.SetTitle(panel::PanelWindow, QString::fromUtf8(panel::PanelTitle));
        tk.windows.SetIcon(panel::PanelWindow, panel::AppIcon());
    }
}

}  // namespace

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
    ShowLostLinkWithoutTray(tk, link);
}

}  // namespace hp::app

#pragma once

#include <QPixmap>
#include <QString>

#include <map>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace hp::platform {

class EventWait;
class StatusNotifierItem;

// Numbered tray icons. Mouse actions become TrayEvents: 0 left press, 1 right press,
// 2 left double-click (after its press), 3 right double-click where the host reports it.
//
// Each icon is a StatusNotifier item while a StatusNotifierWatcher is on the session bus (the
// trays of KDE, Xfce, LXQt, GNOME's AppIndicator extension, waybar), and an icon of the X
// tray (XEmbed) while none is; it moves between the two as the desktop's trays come and go,
// and is never shown both ways at once.
class TrayIcons {
public:
    explicit TrayIcons(EventWait& events);
    ~TrayIcons();

    // Nothing is added for a null picture or without an owner window.
    bool Add(int number, QWidget* owner, const QPixmap& picture);
    bool Exists(int number) const;
    void SetToolTip(int number, const QString& text);     // cut to 63 characters
    void SetPicture(int number, const QPixmap& picture);  // a null picture changes nothing
    void Remove(int number);
    void RemoveAll();
    // The icon's two forms: the X tray's while no watcher is there, else null; the
    // StatusNotifier item, null without a session bus.
    QSystemTrayIcon* Get(int number) const;
    StatusNotifierItem* Item(int number) const;
    // Whether an icon of this window is in a notification area that exists right now.
    bool InNotificationArea(const QWidget* owner) const;

private:
    struct Icon {
        const QWidget* owner = nullptr;
        QPixmap picture;
        QString toolTip;
        std::unique_ptr<StatusNotifierItem> item;
        std::unique_ptr<QSystemTrayIcon> xembed;
    };
    // Shows the icon the one way the desktop offers right now.
    void Follow(int number);

    EventWait& events_;
    std::map<int, Icon> icons_;
};

}  // namespace hp::platform

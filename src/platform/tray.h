#pragma once

#include <QPixmap>
#include <QString>

#include <map>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace hp::platform {

class EventWait;

// Numbered tray icons. Mouse actions become TrayEvents: 0 left press, 1 right press,
// 2 left double-click (after its press), 3 right double-click where the host reports it.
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
    QSystemTrayIcon* Get(int number) const;
    // Whether an icon of this window is in a notification area that exists right now.
    bool InNotificationArea(const QWidget* owner) const;

private:
    struct Icon {
        std::unique_ptr<QSystemTrayIcon> icon;
        const QWidget* owner = nullptr;
    };
    EventWait& events_;
    std::map<int, Icon> icons_;
};

}  // namespace hp::platform

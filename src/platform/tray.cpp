#include "platform/tray.h"

#include <QSystemTrayIcon>

#include "platform/event_wait.h"

namespace hp::platform {

TrayIcons::TrayIcons(EventWait& events) : events_(events) {}

TrayIcons::~TrayIcons() {
    RemoveAll();
}

bool TrayIcons::Add(int number, QWidget* owner, const QPixmap& picture) {
    if (!owner || picture.isNull() || Exists(number)) return false;
    auto icon = std::make_unique<QSystemTrayIcon>(QIcon(picture));
    QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                     [this, number](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 events_.PostTray(number, 0);
                                 break;
                             case QSystemTrayIcon::Context:
                                 events_.PostTray(number, 1);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 events_.PostTray(number, 2);
                                 break;
                             default:
                                 break;
                         }
                     });
    icon->show();
    icons_[number] = Icon{std::move(icon), owner};
    return true;
}

bool TrayIcons::Exists(int number) const {
    return icons_.count(number) != 0;
}

QSystemTrayIcon* TrayIcons::Get(int number) const {
    auto it = icons_.find(number);
    return it == icons_.end() ? nullptr : it->second.icon.get();
}

bool TrayIcons::InNotificationArea(const QWidget* owner) const {
    for (const auto& [number, icon] : icons_) {
        // Asked each time: a desktop's panel may come and go while the program runs.
        if (icon.owner == owner) return QSystemTrayIcon::isSystemTrayAvailable();
    }
    return false;
}

void TrayIcons::SetToolTip(int number, const QString& text) {
    if (QSystemTrayIcon* icon = Get(number)) icon->setToolTip(text.left(63));
}

void TrayIcons::SetPicture(int number, const QPixmap& picture) {
    QSystemTrayIcon* icon = Get(number);
    if (icon && !picture.isNull()) icon->setIcon(QIcon(picture));
}

void TrayIcons::Remove(int number) {
    auto it = icons_.find(number);
    if (it == icons_.end()) return;
    it->second.icon->hide();
    icons_.erase(it);
}

void TrayIcons::RemoveAll() {
    while (!icons_.empty()) Remove(icons_.begin()->first);
}

}  // namespace hp::platform

/*
 * Keeps numbered tray icons in a map, each showing one picture and tooltip in one of two forms: a
 * StatusNotifier item, always created by Add, and a QSystemTrayIcon created only while the item
 * sees no watcher. Follow chooses between the two, runs once at Add and again whenever the item
 * reports a change. Clicks from either form are posted to EventWait as tray events for that
 * number. The stored picture and tooltip let a form created later by Follow start with the latest
 * values.
 */
#include "platform/tray.h"

#include <QSystemTrayIcon>

#include "platform/event_wait.h"
#include "platform/status_notifier_item.h"

namespace hp::platform {

TrayIcons::TrayIcons(EventWait& events) : events_(events) {}

TrayIcons::~TrayIcons() {
    RemoveAll();
}

bool TrayIcons::Add(int number, QWidget* owner, const QPixmap& picture) {
    // A number already in use is refused, so an existing icon is never replaced; the map entry is
    // made only after these checks.
    if (!owner || picture.isNull() || Exists(number)) return false;
    Icon& icon = icons_[number];
    icon.owner = owner;
    icon.picture = picture;
    // Each icon opens its own session-bus connection named by its number, e.g. 3 gives
    // "heater-panel-tray-3".
    icon.item = std::make_unique<StatusNotifierItem>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                      QStringLiteral("heater-panel-tray-%1").arg(number)),
        [this, number](int type) { events_.PostTray(number, type); });
    icon.item->SetPicture(picture);
    icon.item->OnChange([this, number] { Follow(number); });
    Follow(number);
    return true;
}

void TrayIcons::Follow(int number) {
    auto it = icons_.find(number);
    if (it == icons_.end()) return;
    Icon& icon = it->second;
    // A watcher is present, so the X tray form is hidden and destroyed, leaving only the item.
    if (icon.item && icon.item->WatcherPresent()) {
        if (icon.xembed) {
            icon.xembed->hide();
            icon.xembed.reset();
        }
        return;
    }
    // Already shown in the X tray; making a second one would show the icon twice there.
    if (icon.xembed) return;
    // Qt 6.4 decides at its first tray icon whether its icons go to a StatusNotifierWatcher, for
    // the whole run; made only while no watcher is there, ours always speak XEmbed.
    icon.xembed = std::make_unique<QSystemTrayIcon>(QIcon(icon.picture));
    // The stored tooltip is applied, since SetToolTip may have run while only the item existed.
    icon.xembed->setToolTip(icon.toolTip);
    QObject::connect(icon.xembed.get(), &QSystemTrayIcon::activated,
                     [this, number](QSystemTrayIcon::ActivationReason reason) {
                         // Trigger, Context and DoubleClick become types 0, 1 and 2; every other
                         // reason is dropped.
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
    icon.xembed->show();
}

bool TrayIcons::Exists(int number) const {
    return icons_.count(number) != 0;
}

QSystemTrayIcon* TrayIcons::Get(int number) const {
    auto it = icons_.find(number);
    return it == icons_.end() ? nullptr : it->second.xembed.get();
}

StatusNotifierItem* TrayIcons::Item(int number) const {
    auto it = icons_.find(number);
    return it == icons_.end() ? nullptr : it->second.item.get();
}

bool TrayIcons::InNotificationArea(const QWidget* owner) const {
    for (const auto& [number, icon] : icons_) {
        // Only the first icon with this owner, in number order, decides the answer.
        if (icon.owner != owner) continue;
        if (icon.item && icon.item->WatcherPresent()) return icon.item->Shown();
        // Asked each time: an X tray may come and go while the program runs.
        return icon.xembed && QSystemTrayIcon::isSystemTrayAvailable();
    }
    return false;
}

void TrayIcons::SetToolTip(int number, const QString& text) {
    auto it = icons_.find(number);
    if (it == icons_.end()) return;
    Icon& icon = it->second;
    // Stored cut, so a form created later by Follow gets the same 63 UTF-16 units.
    icon.toolTip = text.left(63);
    if (icon.item) icon.item->SetTitle(icon.toolTip);
    if (icon.xembed) icon.xembed->setToolTip(icon.toolTip);
}

void TrayIcons::SetPicture(int number, const QPixmap& picture) {
    auto it = icons_.find(number);
    if (it == icons_.end() || picture.isNull()) return;
    Icon& icon = it->second;
    icon.picture = picture;
    if (icon.item) icon.item->SetPicture(picture);
    if (icon.xembed) icon.xembed->setIcon(QIcon(picture));
}

void TrayIcons::Remove(int number) {
    auto it = icons_.find(number);
    if (it == icons_.end()) return;
    if (it->second.xembed) it->second.xembed->hide();
    icons_.erase(it);
}

// Remove erases the entry each time, so the loop ends, removing icons in ascending number order.
void TrayIcons::RemoveAll() {
    while (!icons_.empty()) Remove(icons_.begin()->first);
}

}  // namespace hp::platform

#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

namespace hp::platform {

// One picture of the item as hosts take it: ARGB32, each pixel in network byte order.
struct StatusNotifierImage {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// A tray icon as a StatusNotifierItem (org.kde.StatusNotifierItem) on a session-bus
// connection of its own. It follows the desktop's StatusNotifierWatcher: registers with it
// when it is there at start, when it appears later and again after it restarts.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    // Served on `bus`, a connection of the item's own that it closes when it goes. `clicked`
    // gets the tray event types: 0 left press, 1 right press, 2 left double-click. On a
    // connection that is not connected (no session bus) the item serves nothing and never sees
    // a watcher.
    StatusNotifierItem(QDBusConnection bus, std::function<void(int type)> clicked);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Called after the watcher came or went, and after Shown() changed.
    void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

    // A StatusNotifierWatcher owns its name on the session bus.
    bool WatcherPresent() const { return !watcherOwner_.isEmpty(); }
    // The watcher has taken the item.
    bool Shown() const { return WatcherPresent() && registered_; }
    QString ServiceName() const { return serviceName_; }

    void SetTitle(const QString& title);
    void SetPicture(const QPixmap& picture);

    // The face hosts read.
    QString Title() const { return title_; }
    const QList<StatusNotifierImage>& IconPixmap() const { return icon_; }

    // What hosts call. A second Activate within the double-click interval is the
    // double-click that follows a press, as a mouse on an icon of the X tray gives it.
    void Activate();
    void ContextMenu();

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();

private slots:
    void WatcherOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void WatcherAppeared(const QString& owner);
    void Changed();

    QDBusConnection bus_;
    std::function<void(int)> clicked_;
    std::function<void()> changed_;
    QString serviceName_;
    QObject* served_ = nullptr;  // carries the adaptor at the item's object path
    QString watcherOwner_;
    unsigned watcherGeneration_ = 0;  // replies about an earlier watcher are dropped
    bool registered_ = false;
    QString title_;
    QList<StatusNotifierImage> icon_;
    QElapsedTimer lastActivate_;
};

}  // namespace hp::platform

/*
 * Publishes a tray icon as a StatusNotifierItem: the constructor registers the D-Bus types,
 * exports an adaptor at a fixed object path, claims a process-unique service name, then watches
 * the watcher's name and asks who owns it. Each owner found gets an asynchronous
 * RegisterStatusNotifierItem call whose reply counts only if no newer owner change came since, and
 * owner and registration changes reach the OnChange callback. Hosts read title, icon and tool tip
 * through the adaptor, which relays the item's change signals, and host clicks come back through
 * clicked_ as types 0, 1 and 2.
 */
#include "platform/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QtEndian>

namespace hp::platform {

namespace sni {

// Field order is the wire order of the (sa(iiay)ss) structure, and the streaming operators below
// keep it.
struct ToolTip {
    QString iconName;
    QList<StatusNotifierImage> images;
    QString title;
    QString description;
};

}  // namespace sni
}  // namespace hp::platform

// Declared as metatypes so the Q_PROPERTY declarations and qDBusRegisterMetaType can carry them.
Q_DECLARE_METATYPE(hp::platform::StatusNotifierImage)
Q_DECLARE_METATYPE(hp::platform::sni::ToolTip)

namespace hp::platform {

// The D-Bus forms: an image is (iiay), a tool tip (sa(iiay)ss).
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierImage& image) {
    out.beginStructure();
    out << image.width << image.height << image.argb;
    out.endStructure();
    return out;
}

// qDBusRegisterMetaType needs both directions; this reads the fields in the order operator<<
// writes them.
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierImage& image) {
    in.beginStructure();
    in >> image.width >> image.height >> image.argb;
    in.endStructure();
    return in;
}

namespace sni {

QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.images << tip.title << tip.description;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.images >> tip.title >> tip.description;
    in.endStructure();
    return in;
}

using Images = QList<StatusNotifierImage>;

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// The object path served_ is registered at; the destructor unregisters the same path.
const QString ItemPath = QStringLiteral("/StatusNotifierItem");

// The sizes trays draw their icons at, from a 16-pixel panel to a large one.
constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64};

// The item's interface as hosts see it. It serves no menu: without a Menu property hosts send
// a right click as ContextMenu, where a menu path that leads nowhere would only get errors.
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(hp::platform::sni::Images IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(hp::platform::sni::Images OverlayIconPixmap READ NoImages)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(hp::platform::sni::Images AttentionIconPixmap READ NoImages)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(hp::platform::sni::ToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)

public:
    // Parented to served_, so the adaptor lives and dies with that object; the item's change
    // signals are forwarded as the adaptor's D-Bus signals so hosts re-read the properties.
    ItemAdaptor(QObject* served, StatusNotifierItem* item)
        : QDBusAbstractAdaptor(served), item_(item) {
        connect(item, &StatusNotifierItem::NewTitle, this, &ItemAdaptor::NewTitle);
        connect(item, &StatusNotifierItem::NewIcon, this, &ItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::NewToolTip, this, &ItemAdaptor::NewToolTip);
    }

    QString Category() const { return QStringLiteral("Hardware"); }
    QString Id() const { return QStringLiteral("heater-panel"); }
    QString Title() const { return item_->Title(); }
    QString Status() const { return QStringLiteral("Active"); }
    // Every name property reads empty, so the icon reaches hosts only as IconPixmap.
    QString Empty() const { return {}; }
    Images IconPixmap() const { return item_->IconPixmap(); }
    Images NoImages() const { return {}; }
    // The tool tip carries only the title: no icon name, no images, an empty description.
    sni::ToolTip ToolTip() const { return {{}, {}, item_->Title(), {}}; }
    bool ItemIsMenu() const { return false; }

public slots:
    void Activate(int, int) { item_->Activate(); }
    // SecondaryActivate and Scroll are accepted and ignored; the position arguments of all four
    // slots go unused.
    void SecondaryActivate(int, int) {}
    void ContextMenu(int, int) { item_->ContextMenu(); }
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

// Scales to each tray size keeping the aspect ratio, so a 64x32 picture at size 16 becomes 16x8.
// Each pixel's QRgb, 0xAARRGGBB in host order, is stored big-endian so its bytes run A, R, G, B.
Images Encode(const QPixmap& picture) {
    Images images;
    const QImage source = picture.toImage();
    for (int size : IconSizes) {
        const QImage image =
            source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        StatusNotifierImage encoded{image.width(), image.height(), {}};
        // Four bytes per pixel; the qsizetype first factor keeps the product out of int
        // arithmetic.
        encoded.argb.resize(qsizetype{4} * image.width() * image.height());
        auto* out = reinterpret_cast<uchar*>(encoded.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
        }
        images.append(encoded);
    }
    return images;
}

// Service names stay unique within the process, whoever else names items here.
int nextServiceNumber = 1;

}  // namespace sni

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, std::function<void(int type)> clicked)
    : bus_(std::move(bus)), clicked_(std::move(clicked)) {
    // Without a connected bus nothing is served and serviceName_ stays empty, so no watcher is
    // ever followed.
    if (!bus_.isConnected()) return;
    qDBusRegisterMetaType<StatusNotifierImage>();
    qDBusRegisterMetaType<sni::Images>();
    qDBusRegisterMetaType<sni::ToolTip>();

    // A child of the item, so the destructor's deletion of children removes it with its adaptor.
    served_ = new QObject(this);
    new sni::ItemAdaptor(served_, this);
    if (!bus_.registerObject(sni::ItemPath, served_, QDBusConnection::ExportAdaptors)) return;
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    // Up to 16 names are tried, e.g. org.kde.StatusNotifierItem-1234-1, then -2; the counter is
    // shared, so a second item in the process starts past the numbers taken. If all fail the item
    // is never registered.
    for (int attempt = 0; attempt < 16 && serviceName_.isEmpty(); ++attempt) {
        const QString name = prefix + QString::number(sni::nextServiceNumber++);
        if (bus_.registerService(name)) serviceName_ = name;
    }
    if (serviceName_.isEmpty()) return;

    // Watching first, then asking: a watcher that starts in between is seen either way.
    auto* watch = new QDBusServiceWatcher(sni::WatcherService, bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &StatusNotifierItem::WatcherOwnerChanged);
    // An invalid reply or empty owner means no watcher now; the owner-change connection made above
    // reports one that starts later.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(sni::WatcherService);
    if (owner.isValid() && !owner.value().isEmpty()) WatcherAppeared(owner.value());
}

StatusNotifierItem::~StatusNotifierItem() {
    if (bus_.isConnected()) {
        bus_.unregisterObject(sni::ItemPath);
        if (!serviceName_.isEmpty()) bus_.unregisterService(serviceName_);
    }
    // What still holds the connection goes first, so closing it really closes it.
    const QObjectList holders = children();
    qDeleteAll(holders);
    const QString name = bus_.name();
    // The member is swapped for an empty connection first, so this object holds no copy of the
    // named one when disconnectFromBus closes it.
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

void StatusNotifierItem::WatcherOwnerChanged(const QString&, const QString&,
                                             const QString& newOwner) {
    // News of the owner already followed is ignored, so it is not asked twice. Any real change
    // bumps the generation, which voids a registration reply still pending from the old owner.
    if (newOwner == watcherOwner_) return;
    ++watcherGeneration_;
    watcherOwner_.clear();
    registered_ = false;
    // The watcher left: Shown() is now false and the callback hears it.
    if (newOwner.isEmpty()) {
        Changed();
    } else {
        WatcherAppeared(newOwner);
    }
}

void StatusNotifierItem::WatcherAppeared(const QString& owner) {
    watcherOwner_ = owner;
    // Each call takes a new generation, and the lambda compares against it, so only the reply to
    // the latest request can set registered_.
    const unsigned generation = ++watcherGeneration_;
    // Asked of this owner: a reply from a watcher that has gone since counts for nothing.
    QDBusMessage registration =
        QDBusMessage::createMethodCall(owner, sni::WatcherPath, sni::WatcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    registration << serviceName_;
    auto* registering = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    connect(registering, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                // deleteLater, since the pending-call watcher is still emitting finished.
                call->deleteLater();
                if (generation != watcherGeneration_ || call->isError()) return;
                registered_ = true;
                Changed();
            });
    // The callback runs here with WatcherPresent true and Shown false, and again from the lambda
    // once the registration succeeds.
    Changed();
}

void StatusNotifierItem::Changed() {
    if (changed_) changed_();
}

void StatusNotifierItem::SetTitle(const QString& title) {
    // An unchanged title emits nothing, so hosts are not asked to re-read.
    if (title == title_) return;
    title_ = title;
    emit NewTitle();
    emit NewToolTip();
}

void StatusNotifierItem::SetPicture(const QPixmap& picture) {
    // A null picture keeps the previous icon.
    if (picture.isNull()) return;
    icon_ = sni::Encode(picture);
    emit NewIcon();
}

void StatusNotifierItem::Activate() {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // With a 400 ms interval, presses at 0 and 300 ms give types 0 then 2; a press at 500 ms gives
    // 0 again, since the second press invalidated the timer.
    if (lastActivate_.isValid() && lastActivate_.elapsed() < interval) {
        // The second click of a double click: the press of the first has toggled already.
        lastActivate_.invalidate();
        clicked_(2);
        return;
    }
    lastActivate_.start();
    clicked_(0);
}

void StatusNotifierItem::ContextMenu() {
    // A press of the other button between two presses makes them no double click.
    lastActivate_.invalidate();
    clicked_(1);
}

}  // namespace hp::platform

#include "status_notifier_item.moc"

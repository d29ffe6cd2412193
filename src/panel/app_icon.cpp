#include "panel/app_icon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace hp::panel {

namespace {

// One heat wave: a vertical line that sways one full period between top and bottom.
QPainterPath HeatWave(double x, double top, double bottom, double sway) {
    QPainterPath path(QPointF(x, bottom));
    const double quarter = (bottom - top) / 4;
    path.cubicTo(x - sway, bottom - quarter * 0.6, x - sway, bottom - quarter * 1.4, x,
                 bottom - quarter * 2);
    path.cubicTo(x + sway, bottom - quarter * 2.6, x + sway, bottom - quarter * 3.4, x, top);
    return path;
}

}  // namespace

QImage RenderAppIcon(int size) {
    size = std::max(size, 16);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;

    // Badge: a rounded square in the panel's dark blue, so the warm glyph reads on any tray.
    const double border = std::max(1.0, std::round(s / 64));
    const QRectF badge(border / 2, border / 2, s - border, s - border);
    QLinearGradient badge_fill(0, 0, 0, s);
    badge_fill.setColorAt(0, QColor(34, 48, 120));
    badge_fill.setColorAt(1, QColor(8, 12, 52));
    p.setPen(QPen(QColor(96, 128, 220), border));
    p.setBrush(badge_fill);
    p.drawRoundedRect(badge, s * 0.2, s * 0.2);

    QLinearGradient warm(0, s * 0.16, 0, s * 0.84);
    warm.setColorAt(0, QColor(255, 226, 90));
    warm.setColorAt(0.55, QColor(255, 150, 30));
    warm.setColorAt(1, QColor(240, 70, 30));

    // Stroke widths and the element's edges snap to whole pixels to stay sharp at 32 px.
    const double wave_width = std::max(2.0, std::round(s * 0.09));
    const double element_top = std::round(s * 0.68);
    const double element_height = std::max(3.0, std::round(s * 0.12));
    const double wave_top = std::round(s * 0.17);
    const double wave_bottom = element_top - std::max(2.0, std::round(s * 0.07));
    const double sway = s * 0.07;

    QPen wave_pen(QBrush(warm), wave_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(wave_pen);
    p.setBrush(Qt::NoBrush);
    for (double fraction : {0.3, 0.5, 0.7}) {
        const double x = std::round(s * fraction) + (static_cast<int>(wave_width) % 2) * 0.5;
        p.drawPath(HeatWave(x, wave_top + wave_width / 2, wave_bottom, sway));
    }

    // The heating element the waves rise from.
    const double element_left = std::round(s * 0.2);
    const QRectF element(element_left, element_top, s - 2 * element_left, element_height);
    p.setPen(Qt::NoPen);
    p.setBrush(warm);
    p.drawRoundedRect(element, element_height / 2, element_height / 2);
    p.end();
    return image;
}

namespace {

// Draws the icon whenever a size is asked for instead of keeping five pictures: the window
// system takes them once, when the icon is set, and the largest alone is 256 KiB.
class AppIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        painter->drawImage(QRect(rect.x() + (rect.width() - side) / 2,
                                 rect.y() + (rect.height() - side) / 2, side, side),
                           RenderAppIcon(side));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? QPixmap::fromImage(RenderAppIcon(side)) : QPixmap();
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::max(std::min(size.width(), size.height()), 0);
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : {32, 48, 64, 128, 256}) sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("heater-panel-app-icon"); }
};

}  // namespace

QIcon AppIcon() {
    return QIcon(new AppIconEngine);
}

}  // namespace hp::panel

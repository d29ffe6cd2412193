/*
 * Renders each theme picture with QPainter into transparent premultiplied ARGB images: a side view
 * of a car cabin with its occupant, airflow overlays placed over it, fan bar segments, button
 * glyphs with status lamps, and a greyed tray icon. Shapes are built as QPainterPaths, and thick
 * lines are turned into outlines by Polyline and then united, so filled and edged shapes show no
 * inner seams. DrawArrow draws every airflow arrow from a path and an ArrowStyle.
 * RenderDefaultPicture maps a picture's number to one of these renderers, and RenderPlainPicture
 * fills the listed size with one colour.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "panel/app_icon.h"

namespace hp::theme {

namespace {

// Palette. The panel sits on a near-black blue; buttons default to a saturated blue face.
const QColor kBodyFill(16, 24, 72);
const QColor kBodyEdge(86, 116, 196);
const QColor kInteriorTop(14, 24, 78);
const QColor kInteriorBottom(6, 10, 44);
const QColor kGlass(70, 120, 210, 70);
const QColor kTrim(30, 42, 100);
const QColor kTrimEdge(74, 98, 170);
const QColor kPersonFill(78, 100, 168);
const QColor kPersonEdge(150, 175, 235);
// Arrows fade from the low colour at the tail to the high colour at the tip.
const QColor kWarmHigh(255, 214, 90);
const QColor kWarmLow(255, 128, 32);
const QColor kCoolHigh(140, 245, 255);
const QColor kCoolLow(40, 190, 220);
// A translucent dark outline painted under the cabin arrows so they stand out from the drawing
// behind them.
const QColor kHalo(0, 0, 24, 190);
const QColor kGlyphDim(170, 186, 236);
const QColor kGlyphLit(255, 255, 255);
const QColor kLed(255, 176, 0);

// Every renderer starts from this fully transparent canvas, so only what it paints is visible.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Antialiasing is on and there is no pen or brush, so each shape sets exactly the pen and brush it
// uses.
void Begin(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::NoBrush);
}

// A thick line through the points with round ends, as an outline to fill or unite.
QPainterPath Polyline(std::initializer_list<QPointF> points, double width) {
    // The path starts at the first point, so callers pass at least two points.
    QPainterPath line(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point) line.lineTo(*point);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // createStroke gives the outline of the stroked line; simplified removes the self-overlaps at
    // the joins so the result unites cleanly with other shapes.
    return stroker.createStroke(line).simplified();
}

QPainterPath Circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// width is the shaft's pen width, head_length and head_width size the triangular head, and halo
// adds the kHalo outline underneath.
struct ArrowStyle {
    QColor tail;
    QColor tip;
    double width;
    double head_length;
    double head_width;
    bool halo;
};

// An arrow along a path, ending in a filled head at the path's end. The shaft stops inside
// the head so its round cap does not poke through the point.
void DrawArrow(QPainter& p, const QPainterPath& path, const ArrowStyle& style) {
    const double length = path.length();
    // The shaft ends 0.7 head lengths before the tip, inside the head. For example, with a length
    // of 100 and a head_length of 13, it ends at length 90.9.
    const double shaft_end = path.percentAtLength(std::max(0.0, length - style.head_length * 0.7));
    QPainterPath shaft(path.pointAtPercent(0));
    constexpr int kSteps = 48;
    // The shaft is rebuilt as 48 straight segments along the path up to that point.
    for (int i = 1; i <= kSteps; ++i) shaft.lineTo(path.pointAtPercent(shaft_end * i / kSteps));

    const QPointF tip = path.pointAtPercent(1);
    const QPointF before = path.pointAtPercent(path.percentAtLength(length - style.head_length));
    // The head points along the chord from one head length back to the tip, not along the tangent
    // at the tip, so it follows the last stretch of a curve.
    QPointF direction = tip - before;
    const double norm = std::hypot(direction.x(), direction.y());
    direction /= norm;
    // side is the direction turned 90 degrees; base plus or minus half the head width gives the
    // head's two back corners.
    const QPointF side(-direction.y(), direction.x());
    const QPointF base = tip - direction * style.head_length;
    QPolygonF head;
    head << tip << base + side * (style.head_width / 2) << base - side * (style.head_width / 2);
    QPainterPath head_path;
    head_path.addPolygon(head);
    head_path.closeSubpath();

    // The gradient runs in a straight line from the path's start to the tip, so a curved arrow
    // still fades from the tail colour to the tip colour.
    QLinearGradient fill(path.pointAtPercent(0), tip);
    fill.setColorAt(0, style.tail);
    fill.setColorAt(1, style.tip);

    if (style.halo) {
        // One outline for the whole halo, so its translucency does not add up where the
        // shaft meets the head.
        QPainterPathStroker stroker;
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The halo reaches 2 units beyond each side of the shaft (width + 4) and, through a 4-wide
        // stroke united with the head, 2 units beyond the head's edge.
        stroker.setWidth(style.width + 4);
        QPainterPath halo = stroker.createStroke(shaft);
        stroker.setWidth(4);
        halo = halo.united(stroker.createStroke(head_path)).united(head_path);
        p.setPen(Qt::NoPen);
        p.setBrush(kHalo);
        p.drawPath(halo.simplified());
    }
    p.setPen(QPen(QBrush(fill), style.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
    // The head is filled and edged with a thin pen in the same gradient, so its antialiased edge
    // matches the shaft.
    p.setPen(QPen(QBrush(fill), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QBrush(fill));
    p.drawPath(head_path);
}

// The shared style of the cabin overlays: a shaft 5 wide and a head 13 long by 14 wide, with a
// halo.
const ArrowStyle kWarmArrow{kWarmLow, kWarmHigh, 5, 13, 14, true};
const ArrowStyle kCoolArrow{kCoolLow, kCoolHigh, 5, 13, 14, true};

// A quadratic Bézier curve from from to to, pulled towards control.
QPainterPath Curve(QPointF from, QPointF control, QPointF to) {
    QPainterPath path(from);
    path.quadTo(control, to);
    return path;
}

// --- Cabin --------------------------------------------------------------------------------
// The cabin is drawn in its own picture's coordinates (window position minus (100, 10)), each
// overlay in its own, with the origin where its control stands on the panel. The airflow
// arrows start at the dashboard's vents and end at the occupant or the windscreen.

// The seated occupant, facing forward (right), as one outline.
QPainterPath Occupant() {
    // Each limb is a thick Polyline united with the head circle into one outline, so the edge pen
    // draws only the silhouette and not the joints between limbs.
    QPainterPath body = Circle({212, 100}, 16);
    body = body.united(Polyline({{204, 112}, {201, 124}}, 13));  // neck
    body = body.united(Polyline({{197, 136}, {202, 174}}, 32));  // torso
    body = body.united(Polyline({{204, 180}, {262, 176}}, 24));  // thigh
    body = body.united(Polyline({{264, 178}, {263, 247}}, 16));  // shin
    body = body.united(Polyline({{260, 253}, {285, 257}}, 10));  // foot
    return body.simplified();
}

// Kept separate from the body so it can be painted over it with a lighter fill.
QPainterPath OccupantArm() {
    return Polyline({{198, 134}, {208, 168}, {240, 166}}, 11);
}

// A seat seen from the side; x is the rear end of the cushion.
QPainterPath SeatShape(double x, double scale) {
    // scale stretches only some horizontal offsets, while heights and several offsets stay fixed,
    // so the rear seat at 0.8 is narrower but just as tall.
    QPainterPath cushion(QPointF(x, 192));
    cushion.cubicTo(x + 20 * scale, 186, x + 64 * scale, 186, x + 86 * scale, 188);
    cushion.cubicTo(x + 92 * scale, 189, x + 92 * scale, 204, x + 84 * scale, 206);
    cushion.lineTo(x + 6, 210);
    cushion.cubicTo(x - 2, 208, x - 4, 196, x, 192);
    QPainterPath back(QPointF(x - 2, 204));
    back.lineTo(x - 20 * scale, 112);
    back.cubicTo(x - 18 * scale, 104, x - 4 * scale, 102, x + 2 * scale, 110);
    back.lineTo(x + 14, 196);
    back.closeSubpath();
    QPainterPath headrest;
    headrest.addRoundedRect(QRectF(x - 28 * scale, 70, 24, 32), 9, 9);
    // Turns the headrest 10 degrees counter-clockwise about (x - 16*scale, 86) by moving that
    // point to the origin, rotating and moving it back.
    QTransform lean;
    lean.translate(x - 16 * scale, 86);
    lean.rotate(-10);
    lean.translate(-(x - 16 * scale), -86);
    QPainterPath seat = cushion.united(back).united(lean.map(headrest));
    return seat.simplified();
}

// Paints back to front, each layer covering the ones before it: shell, interior, glass,
// windscreen, bonnet, the shell's edge, floor, dashboard with vents, seats, then the occupant.
QImage Cabin() {
    QImage image = Blank(600, 295);
    QPainter p(&image);
    Begin(p);

    // The body shell: roof, windscreen, firewall and floor of a car seen from the side.
    QPainterPath shell(QPointF(10, 272));
    shell.lineTo(10, 150);
    shell.cubicTo(12, 96, 34, 52, 74, 44);
    shell.lineTo(334, 42);
    shell.lineTo(464, 121);
    shell.cubicTo(476, 130, 476, 140, 470, 150);
    shell.lineTo(446, 212);
    shell.lineTo(418, 272);
    shell.closeSubpath();

    QLinearGradient body_fill(0, 40, 0, 272);
    body_fill.setColorAt(0, kBodyFill.lighter(130));
    body_fill.setColorAt(1, kBodyFill);
    p.setBrush(body_fill);
    p.drawPath(shell);

    QPainterPath interior(QPointF(18, 262));
    interior.lineTo(18, 152);
    interior.cubicTo(20, 102, 40, 60, 78, 52);
    interior.lineTo(330, 50);
    interior.lineTo(452, 124);
    interior.lineTo(440, 206);
    interior.lineTo(408, 262);
    interior.closeSubpath();
    QLinearGradient interior_fill(0, 50, 0, 262);
    interior_fill.setColorAt(0, kInteriorTop);
    interior_fill.setColorAt(1, kInteriorBottom);
    p.setBrush(interior_fill);
    p.drawPath(interior);

    // Side glass above the belt line, split by the centre pillar.
    QPainterPath glass_area;
    glass_area.addRect(0, 0, 600, 120);
    // The glass is the interior clipped to y < 120, so it follows the interior's outline down to
    // the belt line drawn at y = 120.
    const QPainterPath glass = interior.intersected(glass_area);
    p.setBrush(kGlass);
    p.drawPath(glass);
    p.setBrush(kBodyFill);
    // The centre pillar is painted in body colour over the glass.
    p.drawPath(Polyline({{150, 52}, {138, 120}}, 10));
    p.setPen(QPen(QColor(120, 160, 230, 60), 2));
    p.drawLine(QPointF(18, 120), QPointF(452, 120));
    p.setPen(Qt::NoPen);

    // Windscreen: a bright band along the front of the glasshouse, with a reflection.
    QLinearGradient screen(334, 46, 458, 122);
    screen.setColorAt(0, QColor(150, 200, 255, 210));
    screen.setColorAt(1, QColor(90, 140, 230, 160));
    p.setPen(QPen(QBrush(screen), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(334, 47), QPointF(457, 122));
    p.setPen(QPen(QColor(200, 230, 255, 90), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(360, 70), QPointF(400, 94));

    // Bonnet, fading out ahead of the car.
    QLinearGradient bonnet(464, 0, 596, 0);
    bonnet.setColorAt(0, kBodyEdge);
    // The same colour with alpha 0 at the far end, so the bonnet line fades out instead of
    // stopping abruptly.
    bonnet.setColorAt(1, QColor(kBodyEdge.red(), kBodyEdge.green(), kBodyEdge.blue(), 0));
    QPainterPath bonnet_line(QPointF(462, 122));
    bonnet_line.cubicTo(510, 124, 560, 128, 596, 136);
    p.setPen(QPen(QBrush(bonnet), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(bonnet_line);

    // The shell's edge on top of everything inside it.
    p.setPen(QPen(kBodyEdge, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shell);

    // Floor.
    QLinearGradient floor(0, 256, 0, 266);
    floor.setColorAt(0, QColor(44, 58, 120));
    floor.setColorAt(1, QColor(22, 30, 76));
    p.setPen(Qt::NoPen);
    p.setBrush(floor);
    p.drawRect(QRectF(18, 258, 392, 6));

    // Dashboard with its three vents: demister on top, face vent at the back, feet vent below.
    QPainterPath dash(QPointF(452, 124));
    dash.lineTo(320, 112);
    dash.cubicTo(306, 112, 300, 120, 300, 134);
    dash.lineTo(301, 172);
    dash.cubicTo(302, 196, 318, 214, 338, 226);
    dash.lineTo(396, 262);
    dash.lineTo(408, 262);
    dash.lineTo(440, 206);
    dash.closeSubpath();
    QLinearGradient dash_fill(0, 112, 0, 262);
    dash_fill.setColorAt(0, QColor(44, 60, 128));
    dash_fill.setColorAt(0.5, kTrim);
    dash_fill.setColorAt(1, QColor(18, 26, 70));
    p.setBrush(dash_fill);
    p.setPen(QPen(kTrimEdge, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(dash);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(4, 6, 30));
    p.drawRoundedRect(QRectF(342, 115.5, 56, 4), 2, 2);  // demister slot
    for (int i = 0; i < 4; ++i) {
        p.drawRoundedRect(QRectF(303.5, 136 + i * 10, 6, 5), 2, 2);  // face vent slats
    }
    // The feet vent is a rounded slot rotated 33 degrees about (336, 230). save and restore keep
    // that transform from reaching the seats painted afterwards.
    QTransform slant;
    slant.translate(336, 230);
    slant.rotate(33);
    p.save();
    p.setTransform(slant);
    p.drawRoundedRect(QRectF(-9, -2.5, 18, 5), 2, 2);  // feet vent
    p.restore();
    // Instrument binnacle.
    p.setBrush(QColor(56, 74, 150));
    p.drawRoundedRect(QRectF(322, 106, 30, 12), 6, 6);

    // Seats: the empty rear one, then the front one with its rails.
    p.setBrush(QColor(26, 36, 88));
    p.setPen(QPen(QColor(60, 80, 150), 1.5));
    // The rear seat (x 40, scale 0.8) and the front seat's rails are painted before the front seat
    // at x 176, so the front seat covers them where they overlap.
    p.drawPath(SeatShape(40, 0.8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(34, 46, 104));
    p.drawRoundedRect(QRectF(184, 206, 6, 54), 3, 3);
    p.drawRoundedRect(QRectF(246, 204, 6, 56), 3, 3);
    p.setBrush(QColor(38, 52, 116));
    p.setPen(QPen(kTrimEdge, 2));
    p.drawPath(SeatShape(176, 1.0));

    // The occupant.
    QLinearGradient person_fill(180, 90, 270, 260);
    person_fill.setColorAt(0, kPersonFill.lighter(115));
    person_fill.setColorAt(1, kPersonFill.darker(115));
    p.setBrush(person_fill);
    p.setPen(QPen(kPersonEdge, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(Occupant());
    p.setBrush(kPersonFill.lighter(125));
    p.drawPath(OccupantArm());
    // end() finishes the painting before the image is returned.
    p.end();
    return image;
}

// The overlays, each in its own coordinates.
QImage DemistOverlay() {  // 102 x 38, onto the windscreen
    QImage image = Blank(102, 38);
    QPainter p(&image);
    Begin(p);
    // Smaller than kWarmArrow (shaft 4, head 11 by 12), so three arrows fit in the 38-pixel
    // height.
    const ArrowStyle style{kWarmLow, kWarmHigh, 4, 11, 12, true};
    DrawArrow(p, Curve({18, 33}, {34, 12}, {58, 8}), style);
    DrawArrow(p, Curve({40, 33}, {54, 20}, {74, 17}), style);
    DrawArrow(p, Curve({62, 33}, {72, 27}, {88, 25}), style);
    return image;
}

QImage FaceOverlay() {  // 33 x 95, from the face vent back towards the occupant
    QImage image = Blank(33, 95);
    QPainter p(&image);
    Begin(p);
    // All three arrows start at the right edge, by the vent, and end at x 3, spreading upwards,
    // level and downwards.
    DrawArrow(p, Curve({30, 40}, {20, 26}, {3, 20}), kWarmArrow);
    DrawArrow(p, Curve({30, 52}, {18, 50}, {3, 52}), kWarmArrow);
    DrawArrow(p, Curve({30, 64}, {20, 78}, {3, 84}), kWarmArrow);
    return image;
}

QImage FeetOverlay() {  // 98 x 36, from under the dashboard down to the feet
    QImage image = Blank(98, 36);
    QPainter p(&image);
    Begin(p);
    DrawArrow(p, Curve({96, 3}, {70, 2}, {40, 12}), kWarmArrow);
    DrawArrow(p, Curve({96, 7}, {74, 20}, {46, 29}), kWarmArrow);
    return image;
}

QImage RecirculationOverlay() {  // 119 x 50, a loop under the seat
    QImage image = Blank(119, 50);
    QPainter p(&image);
    Begin(p);
    QPainterPath loop;
    const QRectF oval(8, 8, 103, 34);
    // The arc starts at 120 degrees and sweeps 290 degrees counter-clockwise, ending at 50
    // degrees; the arrowhead sits at the edge of the 70-degree gap.
    loop.arcMoveTo(oval, 120);
    loop.arcTo(oval, 120, 290);
    DrawArrow(p, loop, kCoolArrow);
    return image;
}

// --- Fan bar -------------------------------------------------------------------------------

QImage BarSegment(bool lit) {  // 80 x 15: 13 rows of segment and a 2-row gap below
    // The rounded body spans rows 0.5 to 12.5 and is inset one pixel at each side; the rest of the
    // 15 rows stays transparent and forms the gap between stacked segments.
    QImage image = Blank(80, 15);
    QPainter p(&image);
    Begin(p);
    const QRectF body(1, 0.5, 78, 12);
    if (lit) {
        QLinearGradient fill(0, 0, 0, 13);
        fill.setColorAt(0, QColor(150, 240, 255));
        fill.setColorAt(0.45, QColor(40, 200, 255));
        fill.setColorAt(1, QColor(0, 120, 220));
        p.setBrush(fill);
        p.setPen(QPen(QColor(190, 245, 255), 1));
    } else {
        QLinearGradient fill(0, 0, 0, 13);
        fill.setColorAt(0, QColor(26, 36, 92));
        fill.setColorAt(1, QColor(14, 20, 64));
        p.setBrush(fill);
        p.setPen(QPen(QColor(48, 64, 132), 1));
    }
    p.drawRoundedRect(body, 3, 3);
    return image;
}

// --- Buttons --------------------------------------------------------------------------------
// Drawn over the button's own coloured face: transparent around the glyph, the glyph kept
// clear of the button's frame, and a status lamp under it on the switching buttons.

void Lamp(QPainter& p, bool lit) {
    // The lamp sits at 26..54 by 64..70 in the 80 by 80 button, under the glyph. When lit, a
    // radial glow 44 by 20 is painted first and the lamp body over it.
    const QRectF lamp(26, 64, 28, 6);
    if (lit) {
        QRadialGradient glow(lamp.center(), 22);
        glow.setColorAt(0, QColor(255, 200, 60, 150));
        glow.setColorAt(1, QColor(255, 160, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(lamp.center(), 22, 10);
        QLinearGradient fill(0, lamp.top(), 0, lamp.bottom());
        fill.setColorAt(0, QColor(255, 236, 150));
        fill.setColorAt(1, kLed);
        p.setBrush(fill);
        p.setPen(QPen(QColor(120, 60, 0), 1));
    } else {
        p.setBrush(QColor(0, 0, 20, 150));
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    }
    p.drawRoundedRect(lamp, 3, 3);
}

// The small seated figure of the distribution buttons, facing right.
QPainterPath Figure() {
    // Built like Occupant: a head circle and thick limbs united into one outline, in button
    // coordinates.
    QPainterPath figure = Circle({30, 16}, 6.5);
    figure = figure.united(Polyline({{27, 27}, {22, 41}}, 9));
    figure = figure.united(Polyline({{22, 43}, {39, 42}}, 8));
    figure = figure.united(Polyline({{40, 43}, {41, 55}}, 6.5));
    figure = figure.united(Polyline({{40, 56}, {46, 57}}, 5));
    return figure.simplified();
}

// Button arrows have no halo. Unlit arrows use one flat dim colour at both ends, so their gradient
// shows nothing.
ArrowStyle ButtonArrow(bool lit) {
    if (lit) return {kWarmLow, kWarmHigh, 4, 9, 10, false};
    return {kGlyphDim, kGlyphDim, 4, 9, 10, false};
}

QImage DistributionButton(int mode, bool active) {
    QImage image = Blank(80, 80);
    QPainter p(&image);
    Begin(p);
    const QColor glyph = active ? kGlyphLit : kGlyphDim;
    const ArrowStyle arrow = ButtonArrow(active);
    // Mode 3 draws a windscreen with three rising arrows. Any other mode draws the figure, with an
    // arrow level with the head for modes 0 and 2 and one at the feet for modes 1 and 2, so mode 2
    // gets both.
    if (mode == 3) {
        // Windscreen with rising warm air: the demister.
        QPainterPath screen(QPointF(14, 50));
        screen.quadTo(40, 40, 66, 50);
        screen.lineTo(60, 14);
        screen.quadTo(40, 8, 20, 14);
        screen.closeSubpath();
        p.setPen(QPen(glyph, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(screen);
        for (double x : {29.0, 40.0, 51.0}) {
            QPainterPath wave(QPointF(x, 42));
            wave.cubicTo(x - 5, 36, x + 5, 30, x, 22);
            // Each wave gets a thinner copy of the button arrow's colours with a smaller head.
            DrawArrow(p, wave, {arrow.tail, arrow.tip, 3, 7, 8, false});
        }
    } else {
        p.setBrush(glyph);
        p.drawPath(Figure());
        if (mode == 0 || mode == 2) DrawArrow(p, Curve({68, 16}, {56, 16}, {41, 17}), arrow);
        if (mode == 1 || mode == 2) DrawArrow(p, Curve({68, 50}, {62, 54}, {51, 55}), arrow);
    }
    Lamp(p, active);
    return image;
}

QImage RecirculationButton(bool on) {
    QImage image = Blank(80, 80);
    QPainter p(&image);
    Begin(p);
    const QColor glyph = on ? kGlyphLit : kGlyphDim;
    // A car's side outline with the air turning round inside it.
    QPainterPath car(QPointF(10, 50));
    car.lineTo(10, 40);
    car.quadTo(11, 34, 18, 33);
    car.lineTo(26, 21);
    car.quadTo(28, 18, 33, 18);
    car.lineTo(52, 18);
    car.quadTo(56, 18, 59, 22);
    car.lineTo(66, 32);
    car.quadTo(70, 34, 70, 40);
    car.lineTo(70, 50);
    p.setPen(QPen(glyph, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(car);
    p.drawLine(QPointF(8, 51), QPointF(72, 51));
    QPainterPath loop;
    const QRectF oval(22, 27, 36, 17);
    // Like the overlay loop: a 290-degree arc from 110 degrees, leaving a gap where the head ends.
    loop.arcMoveTo(oval, 110);
    loop.arcTo(oval, 110, 290);
    const ArrowStyle arrow = on ? ArrowStyle{kCoolLow, kCoolHigh, 3.5, 8, 9, false}
                                : ArrowStyle{kGlyphDim, kGlyphDim, 3.5, 8, 9, false};
    DrawArrow(p, loop, arrow);
    Lamp(p, on);
    return image;
}

QImage CompressorButton(bool on) {
    QImage image = Blank(80, 80);
    QPainter p(&image);
    Begin(p);
    const QColor glyph = on ? QColor(200, 250, 255) : kGlyphDim;
    p.setPen(QPen(glyph, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // "A/C" drawn as strokes, so it needs no font.
    const double top = 21;
    const double bottom = 49;
    QPainterPath a(QPointF(13, bottom));
    a.lineTo(22, top);
    a.lineTo(31, bottom);
    p.drawPath(a);
    // The crossbar at y 40 runs from 16.5 to 27.5, just inside the two legs at that height.
    p.drawLine(QPointF(16.5, 40), QPointF(27.5, 40));
    p.drawLine(QPointF(36, bottom), QPointF(46, top));
    QPainterPath c;
    const QRectF c_box(51, top, 18, bottom - top);
    // The C is a 250-degree arc from 55 to 305 degrees, open on the right.
    c.arcMoveTo(c_box, 55);
    c.arcTo(c_box, 55, 250);
    p.drawPath(c);
    Lamp(p, on);
    return image;
}

// Three copies of one blade, built at the origin and placed 120 degrees apart about centre, the
// first turned 15 degrees, then united with a hub of 0.22 times the radius.
QPainterPath FanBlades(QPointF centre, double radius) {
    QPainterPath blades;
    for (int i = 0; i < 3; ++i) {
        QPainterPath blade(QPointF(0, 0));
        blade.cubicTo(radius * 0.2, -radius * 0.55, radius * 0.75, -radius * 0.85, radius,
                      -radius * 0.25);
        blade.cubicTo(radius * 0.8, radius * 0.05, radius * 0.35, radius * 0.05, 0, 0);
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(120.0 * i + 15);
        blades = blades.united(turn.map(blade));
    }
    blades = blades.united(Circle(centre, radius * 0.22));
    return blades.simplified();
}

QImage FanButton(bool up) {
    QImage image = Blank(80, 80);
    QPainter p(&image);
    Begin(p);
    const QPointF centre(32, 40);
    p.setPen(QPen(kGlyphLit, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyphLit);
    p.drawPath(FanBlades(centre, 19));
    p.setBrush(QColor(0, 0, 60));
    p.drawEllipse(centre, 2.5, 2.5);

    // The direction as a triangle beside the fan.
    QPolygonF triangle;
    // Both triangles span x 58 to 76: the apex is at the top for up and at the bottom for down.
    if (up)
        triangle << QPointF(67, 29) << QPointF(76, 46) << QPointF(58, 46);
    else
        triangle << QPointF(67, 51) << QPointF(76, 34) << QPointF(58, 34);
    p.setBrush(QColor(255, 232, 60));
    p.setPen(QPen(QColor(120, 90, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(triangle);
    return image;
}

// --- Tray ----------------------------------------------------------------------------------

QImage TrayLost() {
    // Converted to non-premultiplied ARGB32 so each pixel's grey can be written directly while
    // keeping its alpha.
    QImage image = panel::RenderAppIcon(32).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Three quarters of the pixel's grey plus 24: black becomes 24 and white 215, so the
            // icon turns into a flattened, lighter grey.
            const int grey = qGray(line[x]) * 3 / 4 + 24;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    // Converted back to premultiplied before QPainter draws the red disc on top.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    Begin(p);
    // A red disc with a white cross in the corner: the link is gone.
    p.setBrush(QColor(220, 30, 30));
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.drawEllipse(QPointF(23.5, 23.5), 7.5, 7.5);
    p.setPen(QPen(QColor(255, 255, 255), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20.5, 20.5), QPointF(26.5, 26.5));
    p.drawLine(QPointF(26.5, 20.5), QPointF(20.5, 26.5));
    return image;
}

}  // namespace

QImage RenderDefaultPicture(const ThemePicture& picture) {
    // Several numbers share one renderer with different flags. Number 22 and any number not listed
    // give a transparent image at the entry's size.
    switch (picture.number) {
        case 3:
            return BarSegment(false);
        case 4:
            return BarSegment(true);
        case 5:
            return FanButton(true);
        case 6:
            return FanButton(false);
        case 7:
            return DistributionButton(0, true);
        case 8:
            return DistributionButton(0, false);
        case 9:
            return DistributionButton(2, true);
        case 10:
            return DistributionButton(2, false);
        case 11:
            return DistributionButton(1, true);
        case 12:
            return DistributionButton(1, false);
        case 13:
            return DistributionButton(3, true);
        case 14:
            return DistributionButton(3, false);
        case 15:
            return RecirculationButton(true);
        case 16:
            return RecirculationButton(false);
        case 17:
            return Cabin();
        case 18:
            return DemistOverlay();
        case 19:
            return FaceOverlay();
        case 20:
            return FeetOverlay();
        case 21:
            return RecirculationOverlay();
        case 22:
            return Blank(picture.width, picture.height);
        case 23:
            return CompressorButton(false);
        case 24:
            return CompressorButton(true);
        case 50:
            return panel::RenderAppIcon(32);
        case 51:
            return TrayLost();
    }
    return Blank(picture.width, picture.height);
}

QImage RenderPlainPicture(const ThemePicture& picture) {
    // An opaque RGB32 image filled with the entry's plain_rgb. QColor::fromRgb with a QRgb ignores
    // its alpha byte, so every plain picture is one solid colour.
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(static_cast<QRgb>(picture.plain_rgb)));
    return image;
}

}  // namespace hp::theme

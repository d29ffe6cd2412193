/*
 * Gives registered push and picture buttons painted faces. AttachColorButton stores a record's
 * colours, pictures and mode, takes the layout style bits off the button into SavedStyle, and has
 * PaintFaces draw a normal face, a second face and a greyed face. SubclassControl then installs a
 * watcher that sends each button change to ButtonFaceProc, which repaints after a resize or
 * caption change and swaps faces on press, check or enable. FreeColorButtons gives back the saved
 * style bits, drops the faces and removes every watcher; it runs from InitColorButtons and from
 * the destructor.
 */
#include "panel/color_buttons.h"

#include "settings/panel_settings.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <unordered_map>

namespace hp::panel {

using platform::ButtonChange;
using platform::FaceButton;
using platform::StyleBitmap;
using platform::StyleLeft;
using platform::StyleMultiLine;
using platform::StyleRight;

namespace {

// The style bits taken over while a face is shown, and put back from SavedStyle when the button is
// given back or disabled.
constexpr uint32_t LayoutBits = StyleLeft | StyleRight | StyleMultiLine;
// Margin in pixels on each side of a multi-line caption.
constexpr int CaptionInset = 4;
constexpr int PictureX = 2;
const QString Ellipsis = QStringLiteral("...");

// Reads a role from the application palette and packs it into the module's colour layout through
// ComposeColor.
uint32_t SystemRgb(QPalette::ColorRole role) {
    const QColor color = QGuiApplication::palette().color(role);
    return settings::ComposeColor(color.red(), color.green(), color.blue());
}

enum class Align { Left, Centre, Right };

// StyleRight wins when both side bits are set; with neither set the caption is centred.
Align AlignmentOf(uint32_t style) {
    if (style & StyleRight) return Align::Right;
    if (style & StyleLeft) return Align::Left;
    return Align::Centre;
}

// The start of `text` and an ellipsis, together no wider than `width` where that can be.
QString WithEllipsis(QString text, int width, const QFontMetrics& metrics) {
    // Removes one character at a time until text plus ellipsis fits; a surrogate pair goes as one
    // unit so no half character is left. If even the ellipsis alone is too wide, the text empties
    // and only "..." is returned, wider than `width`.
    while (!text.isEmpty() && metrics.horizontalAdvance(text + Ellipsis) > width) {
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
    }
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text + Ellipsis;
}

// Word-wrapped lines no wider than `width`; a word too long for a line ends in an ellipsis.
// Every line is kept: a block taller than the face overflows it evenly at top and bottom.
QStringList WrapCaption(QString caption, int width, const QFontMetrics& metrics) {
    // CRLF is folded before lone CR, so "\r\n" gives one line break, not two.
    caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    caption.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& paragraph : caption.split(QLatin1Char('\n'))) {
        QString line;
        // Runs of spaces count as one, and a paragraph with no words still gives one empty line.
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The first word of a line is taken whatever its width, so no word is pushed onto a
            // line of its own twice.
            if (line.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
                line = joined;
            } else {
                lines << line;
                line = word;
            }
        }
        lines << line;
    }
    // Only a line holding one word can be too wide.
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) > width) line = WithEllipsis(line, width, metrics);
    }
    return lines;
}

void DrawMultiLine(QPainter& painter, const QSize& size, const QString& caption, Align align) {
    const QFontMetrics metrics = painter.fontMetrics();
    // Negative on a face narrower than twice the inset; every line is then elided.
    const int width = size.width() - 2 * CaptionInset;
    // At least 1, so lines still step down with a font that reports no height.
    const int lineHeight = std::max(metrics.height(), 1);
    const QStringList lines = WrapCaption(caption, width, metrics);
    const int blockHeight = static_cast<int>(lines.size()) * lineHeight;
    // Negative when the block is taller than the face: a 40 px face with three 16 px lines gives
    // block 48 and top -4, cutting 4 px at each end.
    int top = (size.height() - blockHeight) / 2;
    for (const QString& line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line);
        // Centred by default: on a 100 px face, width 92, a 60 px line starts at 4 + 16 = 20.
        int x = CaptionInset + (width - lineWidth) / 2;
        if (align == Align::Left) x = CaptionInset;
        if (align == Align::Right) x = size.width() - CaptionInset - lineWidth;
        // drawText takes a baseline, so the ascent is added to the line's top.
        painter.drawText(x, top + metrics.ascent(), line);
        top += lineHeight;
    }
}

void DrawSingleLine(QPainter& painter, const QSize& size, const QString& caption, Align align,
                    const QImage* picture) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int textWidth = metrics.horizontalAdvance(caption);
    // One line, neither wrapped nor elided. With a picture, left text starts 8 px past the
    // picture's width, so a 32 px picture puts it at 40.
    int x = (size.width() - textWidth) / 2;
    if (align == Align::Right) x = size.width() - textWidth - (picture ? 8 : 4);
    if (align == Align::Left) x = picture ? picture->width() + 8 : 4;
    const int y = (size.height() - metrics.height()) / 2;
    painter.drawText(x, y + metrics.ascent(), caption);
}

// One face: the face colour, the caption in the text colour, the picture on top.
QImage PaintFace(const QSize& size, const QString& caption, const QFont& font, uint32_t savedStyle,
                 uint32_t text, uint32_t face, const QImage* picture) {
    // An opaque face; a null image, for example from a failed allocation, is returned unpainted.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.fill(platform::ColorFromRgb(face));
    QPainter painter(&image);
    painter.setPen(platform::ColorFromRgb(text));
    painter.setFont(font);
    const Align align = AlignmentOf(savedStyle);
    if (savedStyle & StyleMultiLine) {
        DrawMultiLine(painter, size, caption, align);
    } else {
        DrawSingleLine(painter, size, caption, align, picture);
    }
    // The picture is drawn last, over any caption, vertically centred.
    if (picture) painter.drawImage(PictureX, (size.height() - picture->height()) / 2, *picture);
    return image;
}

void FreeFaces(ColorButtonRecord& record) {
    record.NormalFace = QImage();
    record.SecondFace = QImage();
    record.GreyedFace = QImage();
}

}  // namespace

// Every value other than SystemColor passes unchanged, KeepColor included.
uint32_t ResolveColor(uint32_t color, ColorKind kind) {
    if (color != SystemColor) return color;
    return SystemRgb(kind == ColorKind::Text ? QPalette::ButtonText : QPalette::Button);
}

QImage GreyFace(const QImage& face, const QList<QRgb>& palette) {
    // An 8-bit image cannot index more than 256 colours.
    if (face.isNull() || palette.isEmpty() || palette.size() > 256) return {};
    // Converted so each scan line reads as QRgb words.
    const QImage source = face.convertToFormat(QImage::Format_RGB32);
    QImage grey(source.size(), QImage::Format_Indexed8);
    if (grey.isNull()) return {};
    grey.setColorTable(palette);
    // A face holds few colours: the face, the text and the edge shades between them.
    std::unordered_map<QRgb, uchar> nearest;
    // Squared RGB distance to each palette entry, the lowest index winning ties, with each
    // colour's answer remembered. Over the grey ramp, (10,20,30) gives 200 at grey 20 against 203
    // at 19 and 21.
    auto indexOf = [&](QRgb color) {
        auto found = nearest.find(color);
        if (found != nearest.end()) return found->second;
        int best = 0;
        // The largest possible distance, 3 * 255 * 255 = 195075, stays far below this start.
        int bestDistance = INT32_MAX;
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(color) - qRed(palette[i]);
            const int dg = qGreen(color) - qGreen(palette[i]);
            const int db = qBlue(color) - qBlue(palette[i]);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return nearest[color] = static_cast<uchar>(best);
    };
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < source.width(); ++x) out[x] = indexOf(in[x]);
    }
    return grey;
}

ColorButtons::ColorButtons(platform::Toolkit& toolkit) : toolkit_(toolkit) {
    InitColorButtons();
}

// Watchers point back here: no button may keep one past this object.
ColorButtons::~ColorButtons() {
    FreeColorButtons();
}

int ColorButtons::InitColorButtons() {
    FreeColorButtons();
    greyPalette_.clear();
    // Entry i is grey (i,i,i), so GreyFace maps a pixel to the grey closest to its channels.
    for (int i = 0; i < 256; ++i) greyPalette_.append(qRgba(i, i, i, 255));
    return 0;
}

uint32_t ColorButtons::SetButtonColors(int control, uint32_t text, uint32_t face) {
    return AttachColorButton(control, text, face, nullptr, ModeColors);
}

uint32_t ColorButtons::AttachColorButton(int control, uint32_t text, uint32_t face,
                                         const FaceExtras* extras, uint32_t mode) {
    // Null when the number names no push or picture button; nothing is recorded then.
    FaceButton* window = toolkit_.controls.Button(control);
    if (!window) return 0;
    // A copy, so the marker replacement below never touches the caller's extras.
    FaceExtras given = extras ? *extras : FaceExtras{};

    auto found =
        std::find_if(colorButtonList_.begin(), colorButtonList_.end(),
                     [control](const ColorButtonRecord& r) { return r.Control == control; });
    ColorButtonRecord* record = nullptr;
    // A button seen before keeps the SavedStyle read on its first registration.
    if (found != colorButtonList_.end()) {
        record = &*found;
        FreeFaces(*record);
    } else {
        // On first registration there is no colour to keep, so KeepColor turns into SystemColor.
        record = &colorButtonList_.emplace_back();
        record->SavedStyle = window->Style() & LayoutBits;
        window->SetStyle(window->Style() & ~LayoutBits);
        for (uint32_t* color : {&text, &face, &given.SecondTextColor, &given.SecondFaceColor}) {
            if (*color == KeepColor) *color = SystemColor;
        }
    }
    record->Control = control;
    record->Window = window;
    record->Mode |= mode;

    // A mode that is not exactly one of the four is added to Mode but paints nothing.
    const bool twoColors = mode == ModeTwoColors || mode == ModeTwoPictures;
    if (!twoColors && mode != ModeColors && mode != ModePicture) {
        window->update();
        return record->Mode;
    }
    // KeepColor passes ResolveColor unchanged and leaves the stored colour alone.
    auto store = [](uint32_t& field, uint32_t color) {
        if (color != KeepColor) field = color;
    };
    const uint32_t textColor = ResolveColor(text, ColorKind::Text);
    const uint32_t faceColor = ResolveColor(face, ColorKind::Face);
    store(record->TextColor, textColor);
    store(record->FaceColor, faceColor);
    // The default second face uses the palette's Light role, not the button colour.
    if (twoColors) {
        store(record->SecondTextColor, ResolveColor(given.SecondTextColor, ColorKind::Text));
        store(record->SecondFaceColor, given.SecondFaceColor == SystemColor
                                           ? SystemRgb(QPalette::Light)
                                           : given.SecondFaceColor);
    } else {
        // One-colour modes mirror the first colours, so PaintFaces can share one image for both
        // faces.
        store(record->SecondTextColor, textColor);
        store(record->SecondFaceColor, faceColor);
    }
    int picture = 0;
    int secondPicture = 0;
    // Colour modes paint this time without pictures while leaving stored picture numbers as they
    // were.
    if (mode == ModePicture) {
        record->Picture = record->SecondPicture = picture = secondPicture = given.Picture;
    } else if (mode == ModeTwoPictures) {
        record->Picture = picture = given.Picture;
        record->SecondPicture = secondPicture = given.SecondPicture;
    }
    PaintFaces(*record, *window, record->TextColor, record->FaceColor,
               twoColors ? record->SecondTextColor : record->TextColor,
               twoColors ? record->SecondFaceColor : record->FaceColor, record->SavedStyle, picture,
               secondPicture);
    // Installed after the faces exist; a button already watched is left as it is.
    SubclassControl(control, &ColorButtons::ButtonFaceProc);
    window->update();
    return record->Mode;
}

int ColorButtons::FreeColorButtons() {
    for (ColorButtonRecord& record : colorButtonList_) {
        // A button destroyed before now has nothing left to give back.
        if (FaceButton* window = record.Window) {
            // StyleBitmap comes off and the layout bits saved at first registration go back on.
            window->SetStyle((window->Style() & ~StyleBitmap) | record.SavedStyle);
            window->SetFace(nullptr);
        }
        FreeFaces(record);
    }
    colorButtonList_.clear();
    // Each watcher points at this object, so all are removed before the lists empty.
    for (SubclassRecord& entry : subclassList_) {
        if (entry.Window) entry.Window->SetWatcher({});
    }
    subclassList_.clear();
    return 0;
}

ColorButtonRecord* ColorButtons::FindRecord(const FaceButton* window) {
    for (ColorButtonRecord& record : colorButtonList_) {
        if (record.Window == window) return &record;
    }
    return nullptr;
}

void ColorButtons::PaintFaces(ColorButtonRecord& record, FaceButton& window, uint32_t text,
                              uint32_t face, uint32_t secondText, uint32_t secondFace,
                              uint32_t savedStyle, int picture, int secondPicture) {
    // At least 1 x 1, so a zero-sized button still gets a face image.
    const QSize size(std::max(window.width(), 1), std::max(window.height(), 1));
    const QString caption = window.text();
    const QFont font = window.font();
    const QImage* normalPicture = picture != 0 ? toolkit_.pictures.Get(picture) : nullptr;
    const QImage* pushedPicture =
        secondPicture != 0 ? toolkit_.pictures.Get(secondPicture) : nullptr;

    record.NormalFace = PaintFace(size, caption, font, savedStyle, text, face, normalPicture);
    // The greyed face is derived from the normal face, not painted on its own.
    record.GreyedFace = GreyFace(record.NormalFace, greyPalette_);
    // A one-colour button's second face is its first: one set of pixels serves both.
    record.SecondFace =
        secondText == text && secondFace == face && pushedPicture == normalPicture
            ? record.NormalFace
            : PaintFace(size, caption, font, savedStyle, secondText, secondFace, pushedPicture);

    // StyleBitmap makes the button show the face; a disabled button is handed the greyed one.
    window.SetStyle(window.Style() | StyleBitmap);
    window.SetFace(window.isEnabled() ? &record.NormalFace : &record.GreyedFace);
}

void ColorButtons::SubclassControl(int control, FaceProcedure procedure) {
    FaceButton* window = toolkit_.controls.Button(control);
    if (!window) return;
    auto found = std::find_if(subclassList_.begin(), subclassList_.end(),
                              [control](const SubclassRecord& s) { return s.Control == control; });
    if (found != subclassList_.end()) {
        // The same button under the same number needs no second watcher.
        if (found->Window == window) return;
        // The number now names another button; the old one, if still there, is not watched.
        if (found->Window) found->Window->SetWatcher({});
        subclassList_.erase(found);
    }
    window->SetWatcher([this, window, procedure](ButtonChange change, int value) {
        (this->*procedure)(*window, change, value);
    });
    subclassList_.push_back(SubclassRecord{control, window});
}

void ColorButtons::ButtonFaceProc(FaceButton& window, ButtonChange change, int value) {
    ColorButtonRecord* record = FindRecord(&window);
    if (!record) return;
    switch (change) {
        // Repainted from the stored colours and pictures, since the size or caption drawn into the
        // faces changed.
        case ButtonChange::Resized:
        case ButtonChange::TextChanged:
            FreeFaces(*record);
            PaintFaces(*record, window, record->TextColor, record->FaceColor,
                       record->SecondTextColor, record->SecondFaceColor, record->SavedStyle,
                       record->Picture, record->SecondPicture);
            break;
        case ButtonChange::Enabled:
            // The system's disabled look has no picture; a pictured face stays.
            if (record->Picture != 0 || record->SecondPicture != 0) break;
            if (value != 0) {
                window.SetStyle((window.Style() & ~LayoutBits) | StyleBitmap);
                window.SetFace(&record->NormalFace);
            } else {
                // The face style comes off and the saved layout bits go back, so the button draws
                // itself as disabled.
                window.SetStyle((window.Style() & ~StyleBitmap) | record->SavedStyle);
            }
            break;
        case ButtonChange::Pressed:
            window.SetFace(value != 0 ? &record->SecondFace : &record->NormalFace);
            break;
        case ButtonChange::Checked:
            // Only a check value of 1 shows the second face; every other value shows the normal
            // face.
            window.SetFace(value == 1 ? &record->SecondFace : &record->NormalFace);
            break;
    }
}

}  // namespace hp::panel

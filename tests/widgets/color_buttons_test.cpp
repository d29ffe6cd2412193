/*
 * Tests for ColorButtons, which paints each registered button's normal, second and greyed faces as
 * images from text and face colours and an optional picture, then keeps those faces current as the
 * button changes. Each test opens window 1 in SetUp, creates buttons through the Toolkit, and only
 * then registers them with SetButtonColors or AttachColorButton. It then inspects the registration
 * record or the button's shown face pixel by pixel. Caption ink is found by colour distance, so
 * the checks work without knowing the font's exact rendering. Freeing, destroying or outliving the
 * module must hand back the button's style bits, faces and watchers.
 */
#include "panel/color_buttons.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/qt_application.h"
#include "support/temp_dir.h"

using namespace hp::test;

using namespace hp;
using panel::ColorButtons;
using panel::FaceExtras;
using platform::FaceButton;

namespace {

// Colours are packed with red in the low byte and blue in bits 16 to 23, the layout Rgb below
// unpacks; the top byte stays zero.
constexpr uint32_t Yellow = 0x0000FFFF;  // text: red and green
constexpr uint32_t Blue = 0x00FF0000;    // face
constexpr uint32_t Green = 0x0000C000;
constexpr uint32_t White = 0x00FFFFFF;
constexpr uint32_t DarkBlue = 0x00800000;

// Unpacks a packed colour into a QRgb, e.g. Green 0x0000C000 gives qRgb(0, 192, 0) and Blue gives
// qRgb(0, 0, 255).
QRgb Rgb(uint32_t color) {
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Packs a palette colour into the same red-low layout, so it can be compared directly with the
// colour fields of a record.
uint32_t SystemRgb(QPalette::ColorRole role) {
    const QColor c = QGuiApplication::palette().color(role);
    return static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16);
}

// Squared distance in RGB space; it is only ever compared, so no square root is taken.
int Distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// Text pixels: closer to the text colour than to the face colour.
bool IsInk(const QImage& image, int x, int y, uint32_t text, uint32_t face) {
    const QRgb p = image.pixel(x, y);
    // A tie counts as face, so an anti-aliased edge pixel exactly halfway between the two colours
    // is not ink.
    return Distance(p, Rgb(text)) < Distance(p, Rgb(face));
}

// Grows the box by a 1 x 1 rectangle for each ink pixel; with no ink the result stays an empty
// QRect, which callers test with isEmpty before using its edges.
QRect InkBox(const QImage& image, uint32_t text = Yellow, uint32_t face = Blue) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (IsInk(image, x, y, text, face)) box |= QRect(x, y, 1, 1);
    return box;
}

// Whether the lowest line of ink ends in three small marks standing on one baseline.
bool LastLineEndsInDots(const QImage& image, int cellHeight) {
    const QRect ink = InkBox(image);
    if (ink.isEmpty()) return false;
    auto rowHasInk = [&](int y) {
        for (int x = 0; x < image.width(); ++x)
            if (IsInk(image, x, y, Yellow, Blue)) return true;
        return false;
    };
    // Climbs from the bottom ink row while the row above still has ink, so top ends at the first
    // row of the lowest gap-free band of ink.
    int top = ink.bottom();
    while (top > ink.top() && rowHasInk(top - 1)) --top;
    // Runs of columns with ink within the line, each with its vertical extent.
    struct Run {
        int left, right, top, bottom;
    };
    std::vector<Run> runs;
    // Scans columns left to right within that band; a column of ink touching the previous run
    // extends it, so each run is a glyph or touching glyphs.
    for (int x = 0; x < image.width(); ++x) {
        int runTop = INT32_MAX, runBottom = -1;
        for (int y = top; y <= ink.bottom(); ++y) {
            if (IsInk(image, x, y, Yellow, Blue)) {
                runTop = std::min(runTop, y);
                runBottom = std::max(runBottom, y);
            }
        }
        if (runBottom < 0) continue;
        // Columns merge only when the previous run ended at x - 1; one ink-free column starts a
        // new run.
        if (!runs.empty() && runs.back().right == x - 1) {
            Run& r = runs.back();
            r.right = x;
            r.top = std::min(r.top, runTop);
            r.bottom = std::max(r.bottom, runBottom);
        } else {
            runs.push_back({x, x, runTop, runBottom});
        }
    }
    // Three dots need a letter-sized run before them, so at least four runs are required.
    if (runs.size() < 4) return false;
    // A mark counts as small when neither side exceeds a quarter of the cell height, with 2 as the
    // floor; a cell of 19 pixels gives 4.
    const int small = std::max(cellHeight / 4, 2);
    const Run& letter = runs[runs.size() - 4];
    for (size_t i = runs.size() - 3; i < runs.size(); ++i) {
        const Run& dot = runs[i];
        if (dot.right - dot.left + 1 > small || dot.bottom - dot.top + 1 > small) return false;
        // Each dot's bottom must lie within a pixel of the last run's bottom, which keeps all
        // three dots on one baseline.
        if (std::abs(dot.bottom - runs.back().bottom) > 1) return false;
    }
    // The run just before the dots must be taller than small, so a row of stray marks with no
    // letter in front does not pass.
    return letter.bottom - letter.top + 1 > small;
}

// Bold at the given point size; every face in these tests is painted with such a font.
QFont Font(const char* family, int points) {
    QFont font(QString::fromUtf8(family));
    font.setPointSize(points);
    font.setBold(true);
    return font;
}

// Fixture holding a toolkit with one open window and a ColorButtons module bound to it.
class ColorButtonsTest : public ::testing::Test {
protected:
    // Buttons below are made in window number 1, the one opened here, and DestroyWindowControls(1)
    // later removes them.
    void SetUp() override { ASSERT_TRUE(tk.windows.Open(1, 0, 0, 800, 420, "w", true)); }

    // Creates a push button at (10, 10) and sets its font before any registration, so the faces
    // are painted with that font.
    FaceButton* Button(int number, int w, int h, const QString& caption, bool multiLine,
                       const QFont& font = Font("Liberation Sans", 10)) {
        EXPECT_TRUE(tk.controls.CreatePushButton(number, 1, 10, 10, w, h, caption, multiLine));
        FaceButton* button = tk.controls.Button(number);
        button->setFont(font);
        return button;
    }

    // Linear search of the module's records; a miss records a failure and returns one shared
    // static default record, so the caller still gets a reference.
    const panel::ColorButtonRecord& Record(int control) {
        for (const auto& r : buttons.ColorButtonList())
            if (r.Control == control) return r;
        ADD_FAILURE() << "no record for " << control;
        static panel::ColorButtonRecord none;
        return none;
    }

    // A 10 x 10 dark blue square as picture 7.
    void LoadPicture() {
        QImage square(10, 10, QImage::Format_RGB32);
        // An opaque RGB32 square, so the dark blue pixels land in the face unblended.
        square.fill(Rgb(DarkBlue));
        ASSERT_TRUE(square.save(QString::fromStdString((dir / "square.png").string())));
        // The PNG decoder must be registered before Load can read the file; the picture is stored
        // under number 7, which the FaceExtras below name.
        platform::RegisterPngDecoder(tk.decoders);
        ASSERT_TRUE(tk.pictures.Load(7, dir / "square.png", tk.decoders));
    }

    TempDir dir;
    platform::Toolkit tk;
    // Declared after tk so it is built with a live toolkit and destroyed before it, letting the
    // module give its buttons back first.
    ColorButtons buttons{tk};
};

// One centring case: caption, face size, wrapping, and the font family and size to paint with.
struct CentredCase {
    const char* name;
    const char* caption;
    int width, height;
    bool multiLine;
    const char* family;
    int points;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const CentredCase& c, std::ostream* os) {
    *os << c.name;
}

class CentredCaption : public ColorButtonsTest,
                       public ::testing::WithParamInterface<CentredCase> {};

TEST_P(CentredCaption, FaceIsFilledAndCaptionCentred) {
    const CentredCase& c = GetParam();
    const QFont font = Font(c.family, c.points);
    // The second button is 20 pixels taller, so comparing the two shows how the caption follows
    // the face height.
    FaceButton* low = Button(1, c.width, c.height, QString::fromUtf8(c.caption), c.multiLine, font);
    FaceButton* tall =
        Button(2, c.width, c.height + 20, QString::fromUtf8(c.caption), c.multiLine, font);
    // A plain colour pair reports ModeColors as the registered mode.
    ASSERT_EQ(buttons.SetButtonColors(1, Yellow, Blue), panel::ModeColors);
    ASSERT_EQ(buttons.SetButtonColors(2, Yellow, Blue), panel::ModeColors);

    const QImage& face = Record(1).NormalFace;
    ASSERT_EQ(face.size(), QSize(c.width, c.height));
    // All four corners hold the face colour, so the face is filled right to the edges.
    for (QPoint corner : {QPoint(0, 0), QPoint(c.width - 1, 0), QPoint(0, c.height - 1),
                          QPoint(c.width - 1, c.height - 1)})
        EXPECT_EQ(face.pixel(corner), Rgb(Blue)) << corner.x() << "," << corner.y();
    EXPECT_EQ(Record(1).SecondFace, face);  // one colour pair: both faces alike
    EXPECT_EQ(low->Face(), face);
    // Registration switches the button to bitmap style so it shows the painted face.
    EXPECT_TRUE(low->Style() & platform::StyleBitmap);

    const QRect ink = InkBox(face);
    ASSERT_FALSE(ink.isEmpty());
    // Left plus right-exclusive edge equals the width when the margins on both sides match; ink
    // from 20 to 59 on 80 pixels gives 20 + 59 + 1 = 80.
    EXPECT_NEAR(ink.left() + ink.right() + 1, c.width, 3)
        << "ink " << ink.left() << ".." << ink.right();
    // Vertically: the ink lies in the middle text cell and follows the height by half.
    const int cell = QFontMetrics(font).height();
    // The ink lies within the vertically centred text cell, allowing one pixel either way.
    EXPECT_GE(ink.top(), (c.height - cell) / 2 - 1);
    EXPECT_LE(ink.bottom(), (c.height + cell) / 2 + 1);
    const QRect tallInk = InkBox(tall->Face());
    // Twenty extra pixels of height move the centred ink down by half, 10.
    EXPECT_NEAR(tallInk.top() - ink.top(), 10, 1);  // halves truncate toward zero
    // Height alone must not shift the caption sideways.
    EXPECT_EQ(tallInk.left(), ink.left());
}

// The lambda names each instantiated test after its case, e.g.
// Captions/CentredCaption.FaceIsFilledAndCaptionCentred/Manual.
INSTANTIATE_TEST_SUITE_P(
    Captions, CentredCaption,
    ::testing::Values(CentredCase{"Manual", "Ручное", 80, 45, true, "Liberation Mono", 14},
                      CentredCase{"Minimise", "Свернуть", 80, 60, true, "Liberation Sans", 9},
                      CentredCase{"Plus", "+", 80, 80, true, "Liberation Mono", 62},
                      CentredCase{"SingleLine", "Порт", 100, 30, false, "Liberation Sans", 10}),
    [](const auto& info) { return info.param.name; });

struct WrapCase {
    const char* name;
    const char* caption;
    int width, height;
    // Expected number of ink lines, checked against the cell height.
    int lines;  // lines of ink expected
    // Whether the last line must end in three dots.
    bool ellipsis;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedCaption : public ColorButtonsTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrappedCaption, WrapsWithinFaceAndEndsInEllipsisWhenTooLong) {
    const WrapCase& c = GetParam();
    const QFont font = Font("Liberation Sans", 12);
    Button(1, c.width, c.height, QString::fromUtf8(c.caption), true, font);
    buttons.SetButtonColors(1, Yellow, Blue);
    const QImage& face = Record(1).NormalFace;
    const int cell = QFontMetrics(font).height();

    const QRect ink = InkBox(face);
    ASSERT_FALSE(ink.isEmpty());
    // The caption keeps a 4-pixel margin on the left, with a pixel of tolerance for anti-aliasing.
    EXPECT_GE(ink.left(), 4 - 1);
    EXPECT_LE(ink.right(), c.width - 4);
    // The ink must be taller than lines - 1 cells and no taller than lines cells; two lines in a
    // 19-pixel cell need 20 to 38 pixels.
    EXPECT_GT(ink.height(), (c.lines - 1) * cell);
    EXPECT_LE(ink.height(), c.lines * cell);
    // Only a caption that did not fit ends in an ellipsis.
    EXPECT_EQ(LastLineEndsInDots(face, cell), c.ellipsis);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, WrappedCaption,
    ::testing::Values(WrapCase{"Fits", "Ручное", 100, 45, 1, false},
                      WrapCase{"TwoLines", "Настроить порт", 100, 50, 2, false},
                      WrapCase{"LongWord", "Переподключение", 80, 45, 1, true}),
    [](const auto& info) { return info.param.name; });

// A caption taller than its face keeps every line: the face shows the middle of the block
// that a face tall enough for all of it shows whole.
TEST_F(ColorButtonsTest, CaptionTallerThanFaceIsCentredAndCutAtBothEdges) {
    const QFont font = Font("Liberation Sans", 12);
    const QString caption = QString::fromUtf8("один два три четыре пять шесть");
    const int cell = QFontMetrics(font).height();
    int number = 1;
    // The tall partner is 12 cells high, enough to show the whole wrapped caption.
    for (const int height : {20, 45}) {
        SCOPED_TRACE(height);
        // Each pass takes two fresh control numbers: 1 and 2, then 3 and 4.
        const int shortOne = number++, tallOne = number++;
        Button(shortOne, 90, height, caption, true, font);
        Button(tallOne, 90, 12 * cell, caption, true, font);
        buttons.SetButtonColors(shortOne, Yellow, Blue);
        buttons.SetButtonColors(tallOne, Yellow, Blue);
        const QImage& cut = Record(shortOne).NormalFace;
        const QImage& whole = Record(tallOne).NormalFace;
        const QRect block = InkBox(whole);
        // The block must exceed the short face by a whole cell, or the cut would prove nothing.
        ASSERT_GT(block.height(), height + cell) << "the caption must overflow the short face";
        // The tall face shows every line, with no ellipsis.
        EXPECT_FALSE(LastLineEndsInDots(whole, cell));

        int found = -1;
        // Slides a window the short face's height down the tall face until the slice equals the
        // short face pixel for pixel.
        for (int top = 0; top + height <= whole.height() && found < 0; ++top) {
            if (whole.copy(0, top, 90, height) == cut) found = top;
        }
        ASSERT_GE(found, 0) << "the short face is no window onto the whole block";
        const int centre = found + height / 2;
        // The matching slice is centred on the tall face, so the short face shows the block's
        // middle.
        EXPECT_NEAR(centre, whole.height() / 2, 1);
    }
}

struct AlignCase {
    const char* name;
    uint32_t style;
    bool picture;
    enum { Left, Right, Centre } edge;
    // What expected means depends on edge: left edge, right edge (exclusive) or left + right + 1.
    int expected;  // ink's left edge, right edge (exclusive) or doubled centre
};

void PrintTo(const AlignCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleLineAlignment : public ColorButtonsTest,
                            public ::testing::WithParamInterface<AlignCase> {};

TEST_P(SingleLineAlignment, CaptionAndPicturePlacedByTheSavedBits) {
    const AlignCase& c = GetParam();
    LoadPicture();
    FaceButton* button = Button(1, 120, 30, QStringLiteral("Авто"), false);
    button->SetStyle(c.style);
    // Both picture numbers are 7, the square that LoadPicture stored.
    const FaceExtras extras{Yellow, Blue, 7, 7};
    const uint32_t mode = c.picture ? panel::ModePicture : panel::ModeColors;
    ASSERT_EQ(buttons.AttachColorButton(1, Yellow, Blue, &extras, mode), mode);
    // The record keeps the style bits set before registration, while the button itself holds only
    // StyleBitmap.
    EXPECT_EQ(Record(1).SavedStyle, c.style);
    EXPECT_EQ(button->Style(), platform::StyleBitmap);

    const QImage& face = Record(1).NormalFace;
    const QRect ink = InkBox(face);
    ASSERT_FALSE(ink.isEmpty());
    switch (c.edge) {
        case AlignCase::Left:
            EXPECT_NEAR(ink.left(), c.expected, 2);
            break;
        case AlignCase::Right:
            EXPECT_NEAR(ink.right() + 1, c.expected, 2);
            break;
        case AlignCase::Centre:
            EXPECT_NEAR(ink.left() + ink.right() + 1, c.expected, 3);
            break;
    }
    const int cell = QFontMetrics(button->font()).height();
    // Vertically the ink stays inside the cell centred in the 30-pixel face.
    EXPECT_GE(ink.top(), (30 - cell) / 2);
    EXPECT_LE(ink.bottom(), (30 - cell) / 2 + cell);

    // The picture at x 2, centred vertically: rows 10..19.
    const QRgb expected = c.picture ? Rgb(DarkBlue) : Rgb(Blue);
    // The 10 x 10 picture spans x 2 to 11 and rows (30 - 10) / 2 = 10 to 19; without a picture
    // those pixels stay face colour.
    EXPECT_EQ(face.pixel(2, 10), expected);
    EXPECT_EQ(face.pixel(11, 19), expected);
    // The row above and a column past the picture stay face colour, pinning its exact place.
    EXPECT_EQ(face.pixel(2, 9), Rgb(Blue));
    EXPECT_EQ(face.pixel(12, 15), Rgb(Blue));
    // One colour pair, so the second face matches the normal one.
    EXPECT_EQ(Record(1).SecondFace, face);
}

// Right edges are exclusive: 116 leaves 4 pixels on the 120-pixel face. Centre cases expect 120,
// the doubled centre of that face, with or without the picture.
INSTANTIATE_TEST_SUITE_P(
    Alignments, SingleLineAlignment,
    ::testing::Values(AlignCase{"Left", platform::StyleLeft, false, AlignCase::Left, 4},
                      AlignCase{"LeftPicture", platform::StyleLeft, true, AlignCase::Left, 18},
                      AlignCase{"Right", platform::StyleRight, false, AlignCase::Right, 116},
                      AlignCase{"RightPicture", platform::StyleRight, true, AlignCase::Right, 112},
                      AlignCase{"Centre", 0, false, AlignCase::Centre, 120},
                      AlignCase{"CentrePicture", 0, true, AlignCase::Centre, 120}),
    [](const auto& info) { return info.param.name; });

// A single line wider than its face is centred and cut, so ink reaches both the first and the last
// column.
TEST_F(ColorButtonsTest, SingleLineCaptionWiderThanFaceIsCutAtBothEdges) {
    Button(1, 30, 30, QStringLiteral("Переподключение"), false);
    buttons.SetButtonColors(1, Yellow, Blue);
    const QRect ink = InkBox(Record(1).NormalFace);
    EXPECT_EQ(ink.left(), 0);
    EXPECT_EQ(ink.right(), 29);
}

TEST_F(ColorButtonsTest, GreyFaceUsesTheNearestOfTheGreyPalette) {
    const QList<QRgb>& palette = buttons.GreyPalette();
    ASSERT_EQ(palette.size(), 256);
    // The grey palette maps index i to opaque grey (i, i, i).
    for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i], qRgba(i, i, i, 255));

    QImage face(4, 2, QImage::Format_RGB32);
    const QRgb colors[] = {qRgb(0, 0, 255),  qRgb(255, 255, 0),   qRgb(255, 0, 0), qRgb(1, 1, 0),
                           qRgb(10, 20, 31), qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(200, 0, 0)};
    for (int i = 0; i < 8; ++i) face.setPixel(i % 4, i / 4, colors[i]);
    const QImage grey = panel::GreyFace(face, palette);
    ASSERT_EQ(grey.format(), QImage::Format_Indexed8);
    ASSERT_EQ(grey.size(), face.size());
    EXPECT_EQ(grey.colorTable(), palette);
    for (int i = 0; i < 8; ++i) {
        const int sum = qRed(colors[i]) + qGreen(colors[i]) + qBlue(colors[i]);
        // Each pixel's index is its channel sum divided by 3, rounded: (10, 20, 31) sums to 61 and
        // (61 + 1) / 3 gives 20, and pure red gives 85.
        EXPECT_EQ(grey.pixelIndex(i % 4, i / 4), (sum + 1) / 3) << "colour " << i;
    }
    // A null image gives a null grey face.
    EXPECT_TRUE(panel::GreyFace(QImage(), palette).isNull());
}

TEST_F(ColorButtonsTest, ButtonDisabledAtRegistrationShowsItsGreyFace) {
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Порт"), true);
    // Disabled before registration, so the first face shown is already the greyed one.
    button->setEnabled(false);
    buttons.SetButtonColors(1, Yellow, Blue);
    EXPECT_EQ(button->Face().format(), QImage::Format_Indexed8);
    EXPECT_EQ(button->Face(), Record(1).GreyedFace);
    EXPECT_EQ(button->Face().pixel(0, 0), qRgb(85, 85, 85));  // blue 255 averages to 85
}

TEST_F(ColorButtonsTest, EmptyButtonGetsOnePixelFaces) {
    // A zero-size button still gets 1 x 1 faces, filled with the face colour.
    FaceButton* button = Button(1, 0, 0, QStringLiteral("Порт"), true);
    buttons.AttachColorButton(1, Yellow, Blue, nullptr, panel::ModeColors);
    const auto& record = Record(1);
    for (const QImage* face : {&record.NormalFace, &record.SecondFace, &record.GreyedFace})
        EXPECT_EQ(face->size(), QSize(1, 1));
    EXPECT_EQ(record.NormalFace.pixel(0, 0), Rgb(Blue));
    EXPECT_EQ(button->Face().size(), QSize(1, 1));
}

TEST_F(ColorButtonsTest, SecondRegistrationRepaintsAndAccumulatesModes) {
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Авто"), true);
    // The mode is returned as a number: 1024 from this first call, 3072 after the second.
    EXPECT_EQ(buttons.SetButtonColors(1, Yellow, Blue), 1024u);
    const FaceExtras extras{White, Green, 0, 0};
    EXPECT_EQ(buttons.AttachColorButton(1, Yellow, Blue, &extras, panel::ModeTwoColors), 3072u);

    // The second registration updates the one existing record and watcher rather than adding a new
    // one.
    ASSERT_EQ(buttons.ColorButtonList().size(), 1u);
    ASSERT_EQ(buttons.SubclassList().size(), 1u);
    EXPECT_TRUE(button->HasWatcher());
    const auto& record = Record(1);
    // By the second call the button already shows StyleBitmap, so the saved style is still the one
    // from the first call.
    EXPECT_EQ(record.SavedStyle, platform::StyleMultiLine);  // from the first registration
    EXPECT_EQ(record.NormalFace.pixel(0, 0), Rgb(Blue));
    EXPECT_EQ(record.SecondFace.pixel(0, 0), Rgb(Green));
    // The second face carries its own white caption on green.
    EXPECT_FALSE(InkBox(record.SecondFace, White, Green).isEmpty());
    EXPECT_EQ(button->Face(), record.NormalFace);
}

struct KeepCase {
    const char* name;
    uint32_t firstText, firstFace;
    bool second;
    uint32_t secondText, secondFace;
    // The wanted colours may be SystemColor, which the test turns into the palette's button
    // colours.
    uint32_t wantText, wantFace;  // SystemColor: the palette's button colour
};

void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepColors : public ColorButtonsTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepColors, KeepColorKeepsOnlyWhatIsAlreadyThere) {
    const KeepCase& c = GetParam();
    Button(1, 40, 20, QStringLiteral("A"), false);
    buttons.SetButtonColors(1, c.firstText, c.firstFace);
    if (c.second) buttons.SetButtonColors(1, c.secondText, c.secondFace);
    // Markers are resolved here against the palette, since the record stores real colours.
    const uint32_t text =
        c.wantText == panel::SystemColor ? SystemRgb(QPalette::ButtonText) : c.wantText;
    const uint32_t face =
        c.wantFace == panel::SystemColor ? SystemRgb(QPalette::Button) : c.wantFace;
    const auto& record = Record(1);
    EXPECT_EQ(record.TextColor, text);
    EXPECT_EQ(record.FaceColor, face);
    // SetButtonColors gives a single pair, so the second colours equal the first.
    EXPECT_EQ(record.SecondTextColor, text);
    EXPECT_EQ(record.SecondFaceColor, face);
    EXPECT_EQ(record.NormalFace.pixel(0, 0), Rgb(face));
}

constexpr uint32_t Keep = panel::KeepColor;
constexpr uint32_t System = panel::SystemColor;
INSTANTIATE_TEST_SUITE_P(
    Markers, KeepColors,
    ::testing::Values(KeepCase{"KeepFirstTime", Keep, Keep, false, 0, 0, System, System},
                      KeepCase{"SystemColor", System, System, false, 0, 0, System, System},
                      KeepCase{"KeepText", Yellow, Blue, true, Keep, Green, Yellow, Green},
                      KeepCase{"KeepFace", Yellow, Blue, true, White, Keep, White, Blue}),
    [](const auto& info) { return info.param.name; });

struct RepaintCase {
    const char* name;
    // The change applied to the toolkit after the first paint: a new caption or a resize.
    std::function<void(platform::Toolkit&)> change;
    const char* caption;  // of the freshly made button to compare with
    int width, height;
};

void PrintTo(const RepaintCase& c, std::ostream* os) {
    *os << c.name;
}

class Repaint : public ColorButtonsTest, public ::testing::WithParamInterface<RepaintCase> {};

TEST_P(Repaint, FacesFollowCaptionAndSize) {
    const RepaintCase& c = GetParam();
    const QFont font = Font("Liberation Mono", 14);
    Button(98, 80, 45, QStringLiteral("Ручное"), true, font);
    const FaceExtras extras{White, Green, 0, 0};
    buttons.AttachColorButton(98, Yellow, Blue, &extras, panel::ModeTwoColors);
    const QImage before = Record(98).NormalFace;

    c.change(tk);
    // Waits for a repaint at the new size; in the Caption case the size is unchanged, so this
    // returns at once and the checks rely on the text change having repainted already.
    ASSERT_TRUE(
        WaitUntil([&] { return Record(98).NormalFace.size() == QSize(c.width, c.height); }));
    // A button built fresh with the final caption and size gives the faces a repaint must match.
    Button(2, c.width, c.height, QString::fromUtf8(c.caption), true, font);
    buttons.AttachColorButton(2, Yellow, Blue, &extras, panel::ModeTwoColors);

    // The faces must really have changed, not stayed the same by chance.
    EXPECT_NE(Record(98).NormalFace, before);
    EXPECT_EQ(Record(98).NormalFace, Record(2).NormalFace);
    EXPECT_EQ(Record(98).SecondFace, Record(2).SecondFace);
    EXPECT_EQ(Record(98).GreyedFace, Record(2).GreyedFace);
    EXPECT_EQ(tk.controls.Button(98)->Face(), Record(98).NormalFace);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Repaint,
    ::testing::Values(
        RepaintCase{"Caption",
                    [](platform::Toolkit& tk) { tk.controls.SetText(98, QStringLiteral("Авто")); },
                    "Авто", 80, 45},
        RepaintCase{"Size", [](platform::Toolkit& tk) { tk.controls.Widget(98)->resize(90, 60); },
                    "Ручное", 90, 60}),
    [](const auto& info) { return info.param.name; });

TEST_F(ColorButtonsTest, PressedAndCheckedShowTheSecondFace) {
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Авто"), true);
    // SystemColor as the second face colour turns into the palette's Light colour.
    const FaceExtras extras{White, panel::SystemColor, 0, 0};
    buttons.AttachColorButton(1, Yellow, Blue, &extras, panel::ModeTwoColors);
    const auto& record = Record(1);
    EXPECT_EQ(record.SecondFaceColor, SystemRgb(QPalette::Light));
    EXPECT_EQ(record.SecondFace.pixel(0, 0), Rgb(SystemRgb(QPalette::Light)));

    // Sends a synthetic left-button event straight to the button, with no event loop needed.
    auto mouse = [button](QEvent::Type type) {
        QMouseEvent event(type, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(button, &event);
    };
    mouse(QEvent::MouseButtonPress);
    EXPECT_EQ(button->Face(), record.SecondFace);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(button->Face(), record.NormalFace);

    // A checked button also shows the second face, and unchecking returns the normal one.
    button->setCheckable(true);
    button->setChecked(true);
    EXPECT_EQ(button->Face(), record.SecondFace);
    button->setChecked(false);
    EXPECT_EQ(button->Face(), record.NormalFace);
}

TEST_F(ColorButtonsTest, DisabledButtonWithoutPictureGetsTheSystemLook) {
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Авто"), true);
    button->SetStyle(button->Style() | platform::StyleRight);
    buttons.SetButtonColors(1, Yellow, Blue);

    button->setEnabled(false);
    // Disabling a button with no picture hands back its saved style bits so it takes the system
    // look.
    EXPECT_EQ(button->Style(), platform::StyleMultiLine | platform::StyleRight);
    button->setEnabled(true);
    // Re-enabling makes it bitmap again, showing the normal face.
    EXPECT_EQ(button->Style(), platform::StyleBitmap);
    EXPECT_EQ(button->Face(), Record(1).NormalFace);
}

TEST_F(ColorButtonsTest, DisabledButtonWithPictureKeepsItsFace) {
    LoadPicture();
    FaceButton* button = Button(1, 60, 30, QString(), false);
    const FaceExtras extras{Yellow, Blue, 7, 7};
    buttons.AttachColorButton(1, Yellow, Blue, &extras, panel::ModePicture);
    button->setEnabled(false);
    // With a picture the button stays bitmap even when disabled.
    EXPECT_EQ(button->Style(), platform::StyleBitmap);
    EXPECT_EQ(button->Face(), Record(1).NormalFace);
}

TEST_F(ColorButtonsTest, FreeGivesBackStyleBitsFacesAndWatchers) {
    FaceButton* multi = Button(1, 60, 30, QStringLiteral("Авто"), true);
    multi->SetStyle(platform::StyleMultiLine | platform::StyleLeft);
    FaceButton* plain = Button(2, 60, 30, QStringLiteral("Порт"), false);
    buttons.SetButtonColors(1, Yellow, Blue);
    buttons.SetButtonColors(2, Yellow, Blue);

    // FreeColorButtons returns 0 here and restores each button's saved bits: the multi-line one
    // gets MultiLine | Left back, the single-line one 0.
    EXPECT_EQ(buttons.FreeColorButtons(), 0);
    EXPECT_EQ(multi->Style(), platform::StyleMultiLine | platform::StyleLeft);
    EXPECT_EQ(plain->Style(), 0u);
    for (FaceButton* b : {multi, plain}) {
        EXPECT_TRUE(b->Face().isNull());
        EXPECT_FALSE(b->HasWatcher());
    }
    EXPECT_TRUE(buttons.ColorButtonList().empty());
    EXPECT_TRUE(buttons.SubclassList().empty());

    // After freeing, a caption change leaves the face null, so no watcher is left to repaint it.
    tk.controls.SetText(1, QStringLiteral("Ручное"));
    EXPECT_TRUE(multi->Face().isNull());
}

struct RefusedCase {
    const char* name;
    // Control 1 is a button, 3 a label, 55 nothing.
    int control;  // 1: a button, 3: a label, 55: nothing
    uint32_t mode;
    uint32_t result;
    size_t records;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class Refused : public ColorButtonsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NothingIsPainted) {
    const RefusedCase& c = GetParam();
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Авто"), true);
    ASSERT_TRUE(tk.controls.CreateLabel(3, 1, 0, 0, 50, 20, QStringLiteral("x"), false));
    // Even where a record is kept (ModeZero, TwoModesAtOnce) the button gets no face, watcher or
    // bitmap style.
    EXPECT_EQ(buttons.AttachColorButton(c.control, Yellow, Blue, nullptr, c.mode), c.result);
    EXPECT_EQ(buttons.ColorButtonList().size(), c.records);
    EXPECT_TRUE(buttons.SubclassList().empty());
    EXPECT_TRUE(button->Face().isNull());
    EXPECT_FALSE(button->HasWatcher());
    EXPECT_FALSE(button->Style() & platform::StyleBitmap);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused,
                         ::testing::Values(RefusedCase{"NoControl", 55, panel::ModeColors, 0, 0},
                                           RefusedCase{"Label", 3, panel::ModeColors, 0, 0},
                                           RefusedCase{"ModeZero", 1, 0, 0, 1},
                                           RefusedCase{"TwoModesAtOnce", 1, 3072, 3072, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ColorButtonsTest, DestroyedButtonsAreSkipped) {
    Button(1, 60, 30, QStringLiteral("Авто"), true);
    buttons.SetButtonColors(1, Yellow, Blue);
    tk.controls.DestroyWindowControls(1);
    // A destroyed button is skipped without error, and its record still leaves the list.
    EXPECT_EQ(buttons.FreeColorButtons(), 0);
    EXPECT_TRUE(buttons.ColorButtonList().empty());
}

TEST_F(ColorButtonsTest, ButtonsOutlivingTheModuleAreGivenBack) {
    FaceButton* button = Button(1, 60, 30, QStringLiteral("Авто"), true);
    {
        // A module in an inner scope; leaving the scope must give the button back.
        ColorButtons local(tk);
        local.SetButtonColors(1, Yellow, Blue);
        EXPECT_TRUE(button->HasWatcher());
    }
    EXPECT_FALSE(button->HasWatcher());
    // The saved multi-line style is restored when the module goes away.
    EXPECT_EQ(button->Style(), platform::StyleMultiLine);
    button->resize(70, 40);  // would reach the gone module through a stale watcher
}

TEST_F(ColorButtonsTest, ReusedControlNumberMovesTheWatcherToTheNewButton) {
    Button(10, 60, 30, QStringLiteral("Авто"), true);
    buttons.SetButtonColors(10, Yellow, Blue);
    // Destroying window 1's controls frees control number 10 for reuse.
    tk.controls.DestroyWindowControls(1);
    FaceButton* fresh = Button(10, 60, 30, QStringLiteral("Порт"), true);
    buttons.SetButtonColors(10, Yellow, Blue);

    ASSERT_EQ(buttons.SubclassList().size(), 1u);
    // The single watcher entry now points to the fresh button, not the destroyed one.
    EXPECT_EQ(buttons.SubclassList()[0].Window, fresh);
    EXPECT_TRUE(fresh->HasWatcher());
    const QImage before = fresh->Face();
    tk.controls.SetText(10, QStringLiteral("Ручное"));
    // The caption change repaints the new button through its moved watcher.
    EXPECT_NE(fresh->Face(), before);
    EXPECT_EQ(fresh->Face(), Record(10).NormalFace);
}

}  // namespace

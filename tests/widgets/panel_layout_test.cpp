/*
 * Builds the panel through PanelFixture and checks each control against kControlTable for kind,
 * geometry, text, shown picture and font, with the font checked again against kFaces. Other tests
 * check which buttons are registered with the colour module and in what order, the palette colours
 * of the labels and the window, and what BuildPanel produces when LoadPanelResources finds no
 * picture files. Rows are keyed by control number, and a row's font number indexes kFaces from
 * one.
 */
#include "panel/panel_layout.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>

#include "support/panel_fixture.h"
#include "support/qt_application.h"

using namespace hp::test;

using hp::platform::ControlKind;

namespace {

// One expected control. A nullptr text skips the text check, while an empty string still requires
// the control's text to be empty.
struct Row {
    int control;
    ControlKind kind;
    int x, y, w, h;
    const char* text;  // caption or label text; nullptr for pictures
    int picture;       // picture shown, 0 for none
    int font;          // 0: the default font
};

// Sizes of picture controls are those of their pictures (the plain theme's).
const Row kControlTable[] = {
    {10, ControlKind::PushButton, 710, 10, 80, 35, "Настроить порт", 0, 0},
    {11, ControlKind::Label, 1, 405, 150, 15, "", 0, 0},
    {12, ControlKind::Label, 110, 17, 160, 28, " ", 0, 1},
    {13, ControlKind::Label, 550, 230, 90, 35, " ", 0, 5},
    {98, ControlKind::PushButton, 10, 10, 80, 45, "Ручное", 0, 4},
    {99, ControlKind::PictureButton, 10, 67, 80, 80, "", 5, 0},
    {100, ControlKind::Picture, 10, 150, 80, 15, nullptr, 3, 0},
    {105, ControlKind::Picture, 10, 225, 80, 15, nullptr, 3, 0},
    {110, ControlKind::Picture, 10, 300, 80, 15, nullptr, 3, 0},
    {111, ControlKind::PictureButton, 10, 315, 80, 80, "", 6, 0},
    {97, ControlKind::Picture, 100, 10, 600, 295, nullptr, 17, 0},
    {96, ControlKind::Picture, 430, 95, 8, 8, nullptr, 22, 0},
    {95, ControlKind::Picture, 365, 100, 8, 8, nullptr, 22, 0},
    {94, ControlKind::Picture, 335, 230, 8, 8, nullptr, 22, 0},
    {93, ControlKind::Picture, 190, 210, 8, 8, nullptr, 22, 0},
    {112, ControlKind::PictureButton, 110, 315, 80, 80, "", 8, 0},
    {113, ControlKind::PictureButton, 210, 315, 80, 80, "", 10, 0},
    {114, ControlKind::PictureButton, 310, 315, 80, 80, "", 12, 0},
    {115, ControlKind::PictureButton, 410, 315, 80, 80, "", 14, 0},
    {116, ControlKind::PictureButton, 510, 315, 80, 80, "", 16, 0},
    {117, ControlKind::PictureButton, 610, 315, 80, 80, "", 23, 0},
    {118, ControlKind::PushButton, 710, 315, 80, 80, "-", 0, 2},
    {119, ControlKind::PushButton, 710, 159, 80, 80, "+", 0, 2},
    {120, ControlKind::Label, 710, 240, 80, 65, "--", 0, 3},
    {121, ControlKind::PushButton, 710, 60, 80, 60, "Свернуть", 0, 0},
};

// Expected family and point size for a font number, found at kFaces[font - 1]: font 3 reads the
// third entry, Arial at 48 points.
struct Face {
    const char* family;
    int points;
};
// Fonts 1 to 5, all bold.
const Face kFaces[] = {
    {"Courier New", 20}, {"Courier New", 62}, {"Arial", 48}, {"Courier New", 14}, {"Arial", 28}};

TEST(PanelLayout, ControlsStandWhereTheTablePutsThem) {
    PanelFixture panel;
    for (const Row& row : kControlTable) {
        // Tags every failure in this pass with the control number, since one loop covers every
        // row.
        SCOPED_TRACE(row.control);
        ASSERT_TRUE(panel.tk.controls.Exists(row.control));
        EXPECT_EQ(panel.tk.controls.Kind(row.control), row.kind);
        QWidget* widget = panel.tk.controls.Widget(row.control);
        EXPECT_EQ(widget->geometry(), QRect(row.x, row.y, row.w, row.h));
        // Besides its exact rectangle, each control must lie wholly inside the 800 by 420 client
        // area.
        EXPECT_TRUE(QRect(0, 0, 800, 420).contains(widget->geometry()));
        if (row.text) {
            EXPECT_EQ(panel.tk.controls.Text(row.control), QString::fromUtf8(row.text));
        }
        EXPECT_EQ(panel.ShownPicture(row.control), row.picture);
        if (row.font) {
            const QFont* font = panel.tk.fonts.Get(row.font);
            ASSERT_NE(font, nullptr);
            // Compares first with the toolkit's own font object and then with the table, so a font
            // registered with the wrong face fails even when the widget uses it.
            EXPECT_EQ(widget->font(), *font);
            EXPECT_TRUE(widget->font().bold());
            const Face& face = kFaces[row.font - 1];
            EXPECT_EQ(widget->font().family(), face.family);
            EXPECT_EQ(widget->font().pointSize(), face.points);
        }
    }
    // Checks the whole run of controls 100 to 110, not just the three table rows, as a column 15
    // pixels apart: control 105 gives 150 + 15 * 5 = 225, matching its row.
    for (int n = 100; n <= 110; ++n) {
        EXPECT_EQ(panel.tk.controls.Widget(n)->y(), 150 + 15 * (n - 100));
    }
}

TEST(PanelLayout, ButtonsGoToTheColourModuleInCreationOrder) {
    PanelFixture panel;
    // Holds only push and picture buttons from the table, in creation order; labels 11, 12, 13 and
    // 120 and the plain pictures are absent.
    const std::vector<int> expected{10, 98, 99, 111, 112, 113, 114, 115, 116, 117, 118, 119, 121};
    EXPECT_EQ(panel.registered, expected);
}

TEST(PanelLayout, LabelsTakeTheirColours) {
    PanelFixture panel;
    // The same dark background is expected on every label and on window 1 itself.
    const QColor background(0, 0, 40);
    for (int label : {11, 12, 13, 120}) {
        EXPECT_EQ(panel.tk.controls.Widget(label)->palette().color(QPalette::Window), background);
    }
    EXPECT_EQ(panel.tk.controls.Widget(12)->palette().color(QPalette::WindowText),
              QColor(0, 200, 50));
    EXPECT_EQ(panel.tk.controls.Widget(13)->palette().color(QPalette::WindowText),
              QColor(0, 150, 250));
    EXPECT_EQ(panel.tk.controls.Widget(120)->palette().color(QPalette::WindowText),
              QColor(255, 255, 0));
    EXPECT_EQ(panel.tk.windows.Get(1)->palette().color(QPalette::Window), background);
}

TEST(PanelLayout, MissingPicturesLeaveControlsBlankAtTheirTableSize) {
    TempDir empty;
    hp::platform::Toolkit tk;
    {
        // Resources are loaded from an empty directory so no picture file is found; the scope ends
        // before the window is opened.
        ScopedCwd cwd(empty.path());
        hp::panel::LoadPanelResources(tk, {});
    }
    tk.windows.Open(1, 0, 0, 800, 420, "panel", true);
    hp::settings::PanelSettings settings;
    hp::panel::BuildPanel(tk, settings, {}, {});
    // Without its picture, control 100 ends at 230 by 210 rather than the table's 80 by 15, while
    // control 97 keeps the table's rectangle.
    EXPECT_EQ(tk.controls.Widget(100)->geometry(), QRect(10, 150, 230, 210));
    EXPECT_EQ(tk.controls.Widget(97)->geometry(), QRect(100, 10, 600, 295));
    EXPECT_TRUE(tk.controls.Button(99)->Picture().isNull());
}

}  // namespace

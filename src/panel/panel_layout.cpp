/*
 * Loads the panel's numbered fonts and pictures into the toolkit, then lays out the panel window
 * at fixed pixel positions in colours read from the settings. BuildPanel fetches fonts and
 * pictures by number, so LoadPanelResources must run first; ReleasePanelResources empties both
 * tables. Push and picture buttons are handed to a caller-supplied registrar for colouring, and
 * two optional hooks run after the fonts load and after the background is set.
 */
#include "panel/panel_layout.h"

#include <QString>

#include "settings/panel_settings.h"

namespace hp::panel {

namespace {

struct FontSpec {
    int number;
    const char* face;
    int points;
};

// Each font is stored under its number; BuildPanel asks for fonts 1 to 5 by these numbers.
constexpr FontSpec kFonts[] = {
    {1, "Courier New", 20}, {2, "Courier New", 62}, {3, "Arial", 48},
    {4, "Courier New", 14}, {5, "Arial", 28},
};

struct PictureSpec {
    int number;
    const char* file;
};

// Picture files, relative paths, each loaded under the number the panel's picture constants look
// up.
constexpr PictureSpec kPictures[] = {
    {3, "Image/bar_pust80.png"}, {4, "Image/bar_aktiv80.png"}, {5, "Image/ImageVB1.png"},
    {6, "Image/ImageVM1.png"},   {7, "Image/ImageB04.png"},    {8, "Image/ImageB03.png"},
    {9, "Image/ImageB02.png"},   {10, "Image/ImageB01.png"},   {11, "Image/ImageB06.png"},
    {12, "Image/ImageB05.png"},  {13, "Image/ImageB08.png"},   {14, "Image/ImageB07.png"},
    {15, "Image/ImageB10.png"},  {16, "Image/ImageB09.png"},   {17, "Image/Image001.png"},
    {18, "Image/Image002.png"},  {19, "Image/Image003.png"},   {20, "Image/Image004.png"},
    {21, "Image/Image005.png"},  {22, "Image/Image000.png"},   {23, "Image/ImageK01.png"},
    {24, "Image/ImageK02.png"},  {50, "Image/32x32.png"},      {51, "Image/32x32k.png"},
};

// Passed as a label's text colour to leave the label's own text colour unchanged.
constexpr uint32_t kNoColor = 0xFFFFFFFF;

}  // namespace

void LoadPanelResources(platform::Toolkit& toolkit, const std::function<void()>& afterFonts) {
    for (const FontSpec& f : kFonts) toolkit.fonts.Load(f.number, f.face, f.points, true);
    if (afterFonts) afterFonts();
    // Decoders are registered before any picture is loaded, since each load is given them.
    platform::RegisterJpegDecoder(toolkit.decoders);
    platform::RegisterPngDecoder(toolkit.decoders);
    for (const PictureSpec& p : kPictures)
        toolkit.pictures.Load(p.number, p.file, toolkit.decoders);
}

void ReleasePanelResources(platform::Toolkit& toolkit) {
    toolkit.pictures.Clear();
    toolkit.fonts.Clear();
}

void BuildPanel(platform::Toolkit& tk, const settings::PanelSettings& s,
                const std::function<void()>& afterBackground,
                const ColorButtonRegistrar& registerColorButton) {
    using settings::ComposeColor;
    const uint32_t background = ComposeColor(s.BackgroundR, s.BackgroundG, s.BackgroundB);
    const uint32_t face = ComposeColor(s.ButtonFaceR, s.ButtonFaceG, s.ButtonFaceB);
    const uint32_t text = ComposeColor(s.TextR, s.TextG, s.TextB);
    platform::Controls& c = tk.controls;
    const int w = PanelWindow;

    tk.windows.SetBackground(w, background);
    if (afterBackground) afterBackground();

    auto colorButton = [&](int control) {
        // Without a registrar the buttons keep their default look.
        if (registerColorButton) registerColorButton(control, text, face);
    };
    auto picture = [&tk](int number) { return tk.pictures.Pixmap(number); };
    auto label = [&](int control, int x, int y, int width, int height, const char* caption,
                     bool centred, int font, uint32_t textColor) {
        // Arguments after the window are x, y, width, height; colour 2 is set to the panel
        // background, and font 0 keeps the default font.
        c.CreateLabel(control, w, x, y, width, height, QString::fromUtf8(caption), centred);
        c.SetColor(control, 2, background);
        if (font) c.SetFont(control, tk.fonts.Get(font));
        if (textColor != kNoColor) c.SetColor(control, 1, textColor);
    };

    c.CreatePushButton(PortSetupButton, w, 710, 10, 80, 35, QStringLiteral("Настроить порт"), true);
    colorButton(PortSetupButton);
    // Empty, in the default font and text colour until something writes to it.
    label(StatusLine, 1, 405, 150, 15, "", false, 0, kNoColor);
    label(OutsideLabel, 110, 17, 160, 28, " ", false, 1, ComposeColor(0, 200, 50));
    label(InsideLabel, 550, 230, 90, 35, " ", false, 5, ComposeColor(0, 150, 250));
    c.CreatePushButton(ControlModeButton, w, 10, 10, 80, 45, QStringLiteral("Ручное"), true);
    c.SetFont(ControlModeButton, tk.fonts.Get(4));
    colorButton(ControlModeButton);
    c.CreatePictureButton(FanUpButton, w, 10, 67, 80, 80, picture(FanUpPicture));
    colorButton(FanUpButton);
    for (int n = FirstBarSegment; n <= LastBarSegment; ++n) {
        // Segments stack 15 px apart from y = 150, each starting unlit: the third sits at y = 180.
        c.CreatePicture(n, w, 10, 150 + 15 * (n - FirstBarSegment), 230, 210, picture(BarUnlit));
    }
    c.CreatePictureButton(FanDownButton, w, 10, 315, 80, 80, picture(FanDownPicture));
    colorButton(FanDownButton);
    // Overlays created after the cabin picture sit inside its 600 x 295 area at 100, 10.
    c.CreatePicture(BackgroundPicture, w, 100, 10, 600, 295, picture(CabinPicture));
    c.CreatePicture(WindscreenOverlay, w, 430, 95, 102, 38, picture(BlankOverlay));
    c.CreatePicture(FaceOverlay, w, 365, 100, 33, 95, picture(BlankOverlay));
    c.CreatePicture(FeetOverlay, w, 335, 230, 98, 36, picture(BlankOverlay));
    c.CreatePicture(RecirculationOverlay, w, 190, 210, 119, 50, picture(BlankOverlay));
    c.CreatePictureButton(Mode0Button, w, 110, 315, 80, 80, picture(Mode0Idle));
    c.CreatePictureButton(Mode2Button, w, 210, 315, 80, 80, picture(Mode2Idle));
    c.CreatePictureButton(Mode1Button, w, 310, 315, 80, 80, picture(Mode1Idle));
    c.CreatePictureButton(Mode3Button, w, 410, 315, 80, 80, picture(Mode3Idle));
    c.CreatePictureButton(RecirculationButton, w, 510, 315, 80, 80, picture(RecirculationOff));
    // Registers each control number from Mode0Button through RecirculationButton inclusive.
    for (int n = Mode0Button; n <= RecirculationButton; ++n) colorButton(n);
    c.CreatePictureButton(CompressorButton, w, 610, 315, 80, 80, picture(CompressorOff));
    colorButton(CompressorButton);
    c.CreatePushButton(TempDownButton, w, 710, 315, 80, 80, QStringLiteral("-"), true);
    // Font 2, the 62-point face, for the single-character buttons.
    c.SetFont(TempDownButton, tk.fonts.Get(2));
    colorButton(TempDownButton);
    c.CreatePushButton(TempUpButton, w, 710, 159, 80, 80, QStringLiteral("+"), true);
    c.SetFont(TempUpButton, tk.fonts.Get(2));
    colorButton(TempUpButton);
    label(SetTempLabel, 710, 240, 80, 65, "--", true, 3, text);
    c.CreatePushButton(MinimizeButton, w, 710, 60, 80, 60, QStringLiteral("Свернуть"), true);
    colorButton(MinimizeButton);

    // Pictures made later would cover the temperature texts inside the cabin picture.
    c.Raise(OutsideLabel);
    // Both labels lie inside the cabin picture's area, which was created after them.
    c.Raise(InsideLabel);
}

}  // namespace hp::panel

#include "panel/panel_layout.h"

#include "settings/panel_settings.h"

namespace hp::panel {

namespace {

struct FontSpec {
    int number;
    const char* face;
    int points;
};

constexpr FontSpec kFonts[] = {
    {1, "Courier New", 20}, {2, "Courier New", 62}, {3, "Arial", 48},
    {4, "Courier New", 14}, {5, "Arial", 28},
};

struct PictureSpec {
    int number;
    const char* file;
};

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

}  // namespace

void LoadPanelResources(platform::Toolkit& toolkit, const std::function<void()>& afterFonts) {
    for (const FontSpec& f : kFonts) toolkit.fonts.Load(f.number, f.face, f.points, true);
    if (afterFonts) afterFonts();
    platform::RegisterJpegDecoder(toolkit.decoders);
    platform::RegisterPngDecoder(toolkit.decoders);
    for (const PictureSpec& p : kPictures) toolkit.pictures.Load(p.number, p.file, toolkit.decoders);
}

void ReleasePanelResources(platform::Toolkit& toolkit) {
    toolkit.pictures.Clear();
    toolkit.fonts.Clear();
}

void BuildPanel(platform::Toolkit& toolkit, const settings::PanelSettings& s,
                const std::function<void()>& afterBackground) {
    toolkit.windows.SetBackground(
        PanelWindow, settings::ComposeColor(s.BackgroundR, s.BackgroundG, s.BackgroundB));
    if (afterBackground) afterBackground();
}

}  // namespace hp::panel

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

}  // namespace

void LoadPanelResources(platform::Toolkit& toolkit, const std::function<void()>& afterFonts) {
    for (const FontSpec& f : kFonts) toolkit.fonts.Load(f.number, f.face, f.points, true);
    if (afterFonts) afterFonts();
}

void ReleasePanelResources(platform::Toolkit& toolkit) { toolkit.fonts.Clear(); }

void BuildPanel(platform::Toolkit& toolkit, const settings::PanelSettings& s,
                const std::function<void()>& afterBackground) {
    toolkit.windows.SetBackground(
        PanelWindow, settings::ComposeColor(s.BackgroundR, s.BackgroundG, s.BackgroundB));
    if (afterBackground) afterBackground();
}

}  // namespace hp::panel

#pragma once

#include <cstdint>
#include <functional>

#include "platform/toolkit.h"

namespace hp::settings {
struct PanelSettings;
}

namespace hp::panel {

constexpr int PanelWindow = 1;
constexpr int PanelClientWidth = 800;
constexpr int PanelClientHeight = 420;
inline constexpr const char* PanelTitle = "Панель управления отопителем.";

// Status line of the port.
constexpr int StatusLine = 11;

// Fonts, then (after `afterFonts`) the picture decoders and the pictures.
void LoadPanelResources(platform::Toolkit& toolkit, const std::function<void()>& afterFonts);
void ReleasePanelResources(platform::Toolkit& toolkit);

// The window's colour and the panel's controls. `afterBackground` runs right after
// the background colour is set, before the first control exists.
void BuildPanel(platform::Toolkit& toolkit, const settings::PanelSettings& settings,
                const std::function<void()>& afterBackground);

}  // namespace hp::panel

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

// Control numbers.
constexpr int PortSetupButton = 10;
constexpr int StatusLine = 11;
constexpr int OutsideLabel = 12;
constexpr int InsideLabel = 13;
constexpr int RecirculationOverlay = 93;
constexpr int FeetOverlay = 94;        // modes 1 and 2
constexpr int FaceOverlay = 95;        // modes 0 and 2
constexpr int WindscreenOverlay = 96;  // mode 3
constexpr int BackgroundPicture = 97;
constexpr int ControlModeButton = 98;
constexpr int FanUpButton = 99;
constexpr int FirstBarSegment = 100;  // topmost; 110 is the lowest
constexpr int LastBarSegment = 110;
constexpr int FanDownButton = 111;
constexpr int Mode0Button = 112;
constexpr int Mode2Button = 113;
constexpr int Mode1Button = 114;
constexpr int Mode3Button = 115;
constexpr int RecirculationButton = 116;
constexpr int CompressorButton = 117;
constexpr int TempDownButton = 118;
constexpr int TempUpButton = 119;
constexpr int SetTempLabel = 120;
constexpr int MinimizeButton = 121;

// Picture numbers.
constexpr int BarUnlit = 3;
constexpr int BarLit = 4;
constexpr int FanUpPicture = 5;
constexpr int FanDownPicture = 6;
constexpr int Mode0Active = 7;
constexpr int Mode0Idle = 8;
constexpr int Mode2Active = 9;
constexpr int Mode2Idle = 10;
constexpr int Mode1Active = 11;
constexpr int Mode1Idle = 12;
constexpr int Mode3Active = 13;
constexpr int Mode3Idle = 14;
constexpr int RecirculationOn = 15;
constexpr int RecirculationOff = 16;
constexpr int CabinPicture = 17;
constexpr int WindscreenArrows = 18;
constexpr int FaceArrows = 19;
constexpr int FeetArrows = 20;
constexpr int RecirculationArrows = 21;
constexpr int BlankOverlay = 22;
constexpr int CompressorOff = 23;
constexpr int CompressorOn = 24;
constexpr int TrayAlive = 50;
constexpr int TrayLost = 51;

// Fonts, then (after `afterFonts`) the picture decoders and the pictures.
void LoadPanelResources(platform::Toolkit& toolkit, const std::function<void()>& afterFonts);
void ReleasePanelResources(platform::Toolkit& toolkit);

// Hands a push or picture button to the colour-button module: control, text colour, face colour.
using ColorButtonRegistrar = std::function<void(int control, uint32_t text, uint32_t face)>;

// The window's colour and the panel's controls. `afterBackground` runs right after
// the background colour is set, before the first control exists.
void BuildPanel(platform::Toolkit& toolkit, const settings::PanelSettings& settings,
                const std::function<void()>& afterBackground,
                const ColorButtonRegistrar& registerColorButton);

}  // namespace hp::panel

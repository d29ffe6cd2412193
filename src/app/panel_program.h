#pragma once

#include <cstdint>
#include <filesystem>

#include "app/tray_visibility.h"
#include "link/link_state.h"
#include "panel/color_buttons.h"
#include "panel/status_display.h"
#include "platform/toolkit.h"
#include "settings/panel_settings.h"
#include "settings/settings_file.h"

namespace hp::app {

constexpr int PollTimer = 1;      // 100 ms: drains the port
constexpr int WatchdogTimer = 2;  // 1000 ms: counts silent seconds
constexpr int ClickSound = 1;
constexpr int SecondClickSound = 2;

// The whole program's state; one instance per run (tests make their own).
struct PanelProgram {
    platform::Toolkit toolkit;
    // After the toolkit, so it gives its buttons back before they are destroyed.
    panel::ColorButtons colorButtons{toolkit};
    settings::SettingsFile store;
    settings::PanelSettings settings;
    std::filesystem::path SettingsPath;
    link::LinkState link;
    panel::DisplayState display;
    VisibilityFlags visibility;
    uint16_t StartupPass = 0;
    int LatestEvent = 0;
    int LatestControl = 0;
};

// Runs the start-up sequence up to (not into) the main loop. False when the main
// window could not be opened.
bool Startup(PanelProgram& program);

enum class PassEnd { Continue, Close };
// Waits for one event and makes one pass of the main loop.
PassEnd RunPass(PanelProgram& program);

void Shutdown(PanelProgram& program);

// Start-up, main loop, shut-down. Needs a QApplication. Returns the exit code: 0 after a
// close request, 1 when the main window could not be opened. The first form also takes
// SIGTERM, SIGINT and SIGHUP as close requests.
int RunPanelProgram();
int RunPanelProgram(PanelProgram& program);

}  // namespace hp::app

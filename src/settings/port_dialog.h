#pragma once

#include <cstdint>
#include <functional>

#include "platform/toolkit.h"
#include "settings/panel_settings.h"
#include "settings/settings_file.h"

namespace hp::settings {

constexpr int PortDialogWindow = 2;
constexpr int PortOkButton = 20;
constexpr int PortList = 21;
constexpr int PortLabel = 22;
constexpr int PortCount = 19;

struct PortDialogContext {
    platform::Toolkit& toolkit;
    SettingsFile& store;
    PanelSettings& settings;
    uint16_t& StartupPass;
    // Closes the port when open, opens the one named by PortName and shows the outcome.
    std::function<void()> openPort;
};

// With StartupPass set: built hidden, takes one event, turns PortIndex into PortName
// and opens the port. Otherwise: shown until "Ok" (choice stored, port re-opened) or
// a close request (nothing changes).
void PortDialog(PortDialogContext& context);

}  // namespace hp::settings

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/settings_file.h"

namespace hp::settings {

// What the panel keeps between runs. PortName is derived at run time and never stored.
struct PanelSettings {
    int32_t PortIndex = 0;
    int32_t BackgroundR = 0;
    int32_t BackgroundG = 0;
    int32_t BackgroundB = 0;
    int32_t ButtonFaceR = 0;
    int32_t ButtonFaceG = 0;
    int32_t ButtonFaceB = 0;
    int32_t TextR = 0;
    int32_t TextG = 0;
    int32_t TextB = 0;
    int32_t WindowX = 0;
    int32_t WindowY = 0;
    std::string PortName;
};

// Reads the eleven stored fields; a missing group or key reads 0. PortName is left alone.
void LoadSettings(SettingsFile& file, PanelSettings& settings);
// Writes the eleven stored fields into the store's copy; the disk sees them at Flush.
void SaveSettings(SettingsFile& file, const PanelSettings& settings);
// The values a newly created file starts with. PortIndex and PortName keep theirs.
void SetNewFileDefaults(PanelSettings& settings);
// <current working directory>/Ardo_Setup.ini; built once at start-up.
std::filesystem::path SettingsPath();
// red + green * 256 + blue * 65536 with red in the lowest byte. Components are not clamped: one
// outside 0..255 carries into its neighbour (modulo 2^32).
uint32_t ComposeColor(int32_t r, int32_t g, int32_t b);

}  // namespace hp::settings

#include "settings/panel_settings.h"

#include <string_view>
#include <system_error>

namespace hp::settings {

namespace {

struct StoredField {
    std::string_view group;
    std::string_view key;
    int32_t PanelSettings::*field;
};

// File order: loading and saving both walk this table from the top.
constexpr StoredField kStoredFields[] = {
    {"Номер порта -1", "Порт", &PanelSettings::PortIndex},
    {"Цвет фона RGB", "Фон R", &PanelSettings::BackgroundR},
    {"Цвет фона RGB", "Фон G", &PanelSettings::BackgroundG},
    {"Цвет фона RGB", "Фон B", &PanelSettings::BackgroundB},
    {"Цвет фона кнопок RGB", "Фон кнопки R", &PanelSettings::ButtonFaceR},
    {"Цвет фона кнопок RGB", "Фон кнопки G", &PanelSettings::ButtonFaceG},
    {"Цвет фона кнопок RGB", "Фон кнопки B", &PanelSettings::ButtonFaceB},
    {"Цвет текста RGB", "Цвет текста R", &PanelSettings::TextR},
    {"Цвет текста RGB", "Цвет текста G", &PanelSettings::TextG},
    {"Цвет текста RGB", "Цвет текста B", &PanelSettings::TextB},
    {"Положение окна XY", "X", &PanelSettings::WindowX},
    {"Положение окна XY", "Y", &PanelSettings::WindowY},
};

}  // namespace

void LoadSettings(SettingsFile& file, PanelSettings& settings) {
    std::string_view group;
    for (const StoredField& stored : kStoredFields) {
        if (stored.group != group) {
            group = stored.group;
            file.SelectGroup(group);
        }
        settings.*stored.field = file.ReadInt(stored.key, 0);
    }
}

void SaveSettings(SettingsFile& file, const PanelSettings& settings) {
    std::string_view group;
    for (const StoredField& stored : kStoredFields) {
        if (stored.group != group) {
            group = stored.group;
            file.SelectGroup(group);
        }
        file.WriteInt(stored.key, settings.*stored.field);
    }
}

void SetNewFileDefaults(PanelSettings& settings) {
    settings.BackgroundR = 0;
    settings.BackgroundG = 0;
    settings.BackgroundB = 40;
    settings.ButtonFaceR = 0;
    settings.ButtonFaceG = 0;
    settings.ButtonFaceB = 255;
    settings.TextR = 255;
    settings.TextG = 255;
    settings.TextB = 0;
    settings.WindowX = 0;
    settings.WindowY = 110;
}

std::filesystem::path SettingsPath() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::current_path(error);
    // Without a working directory the name alone is the best there is; opening it then fails
    // and the program runs on its built-in values.
    if (error) return "Ardo_Setup.ini";
    return dir / "Ardo_Setup.ini";
}

uint32_t ComposeColor(int32_t r, int32_t g, int32_t b) {
    // Unsigned from the start, so out-of-range components wrap instead of overflowing.
    return static_cast<uint32_t>(r) + static_cast<uint32_t>(g) * 256u +
           static_cast<uint32_t>(b) * 65536u;
}

}  // namespace hp::settings

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hp::theme {

// Every picture file of a theme, with its size and its colour in the plain fixture theme.
// The plain theme paints each picture as one opaque solid colour (0xRRGGBB), so a screenshot
// tells the pictures apart by a single pixel; the colours stay well away from each other and
// from the default window, button and text colours.
struct ThemePicture {
    int number;
    std::string_view file;  // under Image/
    int width;
    int height;
    std::uint32_t plain_rgb;
};

// clang-format off
inline constexpr std::array<ThemePicture, 24> kThemePictures{{
    {3, "bar_pust80.png", 80, 15, 0xFF0000},
    {4, "bar_aktiv80.png", 80, 15, 0x00FFFF},
    {5, "ImageVB1.png", 80, 80, 0xFF55FF},
    {6, "ImageVM1.png", 80, 80, 0x55FF00},
    {7, "ImageB04.png", 80, 80, 0x5500AA},
    {8, "ImageB03.png", 80, 80, 0xFFAA55},
    {9, "ImageB02.png", 80, 80, 0x555500},
    {10, "ImageB01.png", 80, 80, 0xAAFFAA},
    {11, "ImageB06.png", 80, 80, 0xFF00AA},
    {12, "ImageB05.png", 80, 80, 0xAAAAFF},
    {13, "ImageB08.png", 80, 80, 0xAAAA00},
    {14, "ImageB07.png", 80, 80, 0xAA55AA},
    {15, "ImageB10.png", 80, 80, 0xAA00FF},
    {16, "ImageB09.png", 80, 80, 0xAA0055},
    {17, "Image001.png", 600, 295, 0x55AAAA},
    {18, "Image002.png", 102, 38, 0x5555FF},
    {19, "Image003.png", 33, 95, 0x0055AA},
    {20, "Image004.png", 98, 36, 0xFFAAAA},
    {21, "Image005.png", 119, 50, 0xFF55AA},
    {22, "Image000.png", 8, 8, 0xFF5555},
    {23, "ImageK01.png", 80, 80, 0xFF5500},
    {24, "ImageK02.png", 80, 80, 0xFF00FF},
    {50, "32x32.png", 32, 32, 0xFF0055},
    {51, "32x32k.png", 32, 32, 0xAAFF55},
}};
// clang-format on

inline constexpr std::array<std::string_view, 2> kThemeSounds{"Sound01.wav", "Sound02.wav"};

inline constexpr std::array<int, 5> kAppIconSizes{32, 48, 64, 128, 256};

}  // namespace hp::theme

#pragma once

#include <QByteArray>
#include <string_view>

namespace hp::theme {

// A complete 16-bit PCM mono WAV file for one of the theme's sounds: "Sound01.wav" is the
// button click, "Sound02.wav" a softer, lower click. Empty for any other name.
QByteArray RenderSound(std::string_view file);

}  // namespace hp::theme

/*
 * Keeps QFonts by number: Load drops the number on an empty face or non-positive size, and Get
 * gives null for unset numbers.
 */
#include "platform/fonts.h"

namespace hp::platform {

bool Fonts::Load(int number, const QString& face, int points, bool bold) {
    if (face.isEmpty() || points <= 0) {
        fonts_.erase(number);
        return false;
    }
    // The false argument turns italic off.
    QFont font(face, points, bold ? QFont::Bold : QFont::Normal, false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    fonts_[number] = font;
    return true;
}

const QFont* Fonts::Get(int number) const {
    auto it = fonts_.find(number);
    return it == fonts_.end() ? nullptr : &it->second;
}

}  // namespace hp::platform

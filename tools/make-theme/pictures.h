#pragma once

#include <QImage>

#include "theme_table.h"

namespace hp::theme {

// The default theme's picture, at the size the table gives it.
QImage RenderDefaultPicture(const ThemePicture& picture);

// The plain fixture theme's picture: the table's size, one opaque colour.
QImage RenderPlainPicture(const ThemePicture& picture);

}  // namespace hp::theme

#pragma once

#include <QIcon>
#include <QImage>

namespace hp::panel {

// The heater glyph on a dark badge, drawn for one square size; transparent outside the badge.
// The program's window icon and the rendered icon files both come from here.
QImage RenderAppIcon(int size);

// The icon at 32, 48, 64, 128 and 256 pixels. Needs a running QGuiApplication.
QIcon AppIcon();

}  // namespace hp::panel

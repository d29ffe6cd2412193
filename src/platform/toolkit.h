#pragma once

#include "platform/controls.h"
#include "platform/event_wait.h"
#include "platform/fonts.h"
#include "platform/picture_decoders.h"
#include "platform/pictures.h"
#include "platform/serial_port.h"
#include "platform/sounds.h"
#include "platform/timers.h"
#include "platform/tray.h"
#include "platform/windows.h"

namespace hp::platform {

// Everything the program gets from the platform, by number. A QApplication
// must exist for as long as a Toolkit does.
struct Toolkit {
    EventWait events;
    Windows windows{events};
    Controls controls{events, windows};
    Timers timers{events};
    Fonts fonts;
    PictureDecoders decoders;
    Pictures pictures;
    Sounds sounds;
    TrayIcons tray{events};
    SerialPorts serial;

    Toolkit() {
        windows.SetNotificationArea(
            [this](const QWidget* window) { return tray.InNotificationArea(window); });
    }
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Closes a window with its controls and drops what it still had queued.
    void CloseWindow(int number) {
        controls.DestroyWindowControls(number);
        windows.Close(number);
    }
};

}  // namespace hp::platform

#include "panel/status_display.h"

namespace hp::panel {

void StatusDisplay(platform::Toolkit&, link::LinkState& link, DisplayState&) {
    link.FrameReady = 0;
}

}  // namespace hp::panel

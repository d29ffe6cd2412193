#pragma once

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::panel {

struct DisplayState {
    link::StatusArray ShownStatus{};
    bool FrameShown = false;  // a frame has been drawn since start-up
};

// Brings the panel up to date with the status words: the first frame draws every watched
// word, later frames only the changed ones.
void StatusDisplay(platform::Toolkit& toolkit, link::LinkState& link, DisplayState& display);

}  // namespace hp::panel

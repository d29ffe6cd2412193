#pragma once

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::panel {

struct DisplayState {
    link::StatusArray ShownStatus{};
};

// Brings the panel up to date with the status words; only changed words are redrawn.
void StatusDisplay(platform::Toolkit& toolkit, link::LinkState& link, DisplayState& display);

}  // namespace hp::panel

#pragma once

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

// Status frames on the wire: C0, up to 24 data bytes, FE, FF.
constexpr uint16_t RxHunting = 0;
constexpr uint16_t RxCollecting = 15;
constexpr uint16_t RxAwaitingEnd = 20;

// Every 100 ms: reads the bytes already waiting on port 0 into StatusWords, one
// byte per word, and raises FrameReady on a complete frame. Completes at most one
// frame and drops at most one stray byte per call; never waits for the line.
void PollPort(platform::Toolkit& toolkit, LinkState& link);

}  // namespace hp::link

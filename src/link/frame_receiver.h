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
// frame per call; while hunting, skips every waiting byte up to the next start byte.
// Never waits for the line.
void PollPort(platform::Toolkit& toolkit, LinkState& link);

// Back to hunting for a start byte, forgetting a frame read in part.
void StartHunting(LinkState& link);

}  // namespace hp::link

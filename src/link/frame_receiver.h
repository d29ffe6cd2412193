#pragma once

#include "link/link_state.h"
#include "link/port_reader.h"

namespace hp::link {

// Status frames on the wire: C0, up to 24 data bytes, FE, FF.
constexpr uint16_t RxHunting = 0;
constexpr uint16_t RxCollecting = 15;
constexpr uint16_t RxAwaitingEnd = 20;

// Every 100 ms: reads the bytes already waiting on the port into StatusWords, one
// byte per word, and raises FrameReady on a complete frame. Completes at most one
// frame per call; while hunting, skips every waiting byte up to the next start byte.
// Never waits for the line. Timer 1 calls it on the serial line's port 0 through the
// PollPort of serial_link.h.
void PollPort(PortReader& port, LinkState& link);

// Back to hunting for a start byte, forgetting a frame read in part.
void StartHunting(LinkState& link);

}  // namespace hp::link

#pragma once

#include "link/link_state.h"

namespace hp::link {

// Once a second: counts a silent second, and reports the link lost once more than
// ten have passed since the last complete frame.
void WatchdogTick(LinkState& link);

}  // namespace hp::link

#pragma once

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

void PollPort(platform::Toolkit& toolkit, LinkState& link);

}  // namespace hp::link

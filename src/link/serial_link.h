#pragma once

#include <string>

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

// (Re)opens port 0 under the given name and tells the outcome on the status line.
void OpenPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName);

// Once per main-loop pass: re-opens a port that is closed or reports an error condition.
void CheckPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName);

// Releases the port at shut-down.
void ClosePort(platform::Toolkit& toolkit, LinkState& link);

// The frame receiver on port 0, as timer 1 calls it every 100 ms.
void PollPort(platform::Toolkit& toolkit, LinkState& link);

}  // namespace hp::link

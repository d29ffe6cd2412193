#pragma once

#include <string>

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

void OpenPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName);
void CheckPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName);
void ClosePort(platform::Toolkit& toolkit, LinkState& link);

}  // namespace hp::link

#pragma once

#include <string_view>

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

const char* CommandFor(int control);
void SendCommand(platform::Toolkit& toolkit, const LinkState& link, std::string_view command);

}  // namespace hp::link

#pragma once

#include <array>
#include <string_view>

#include "link/link_state.h"
#include "platform/toolkit.h"

namespace hp::link {

struct CommandEntry {
    int control;
    const char* command;
};

// The command buttons, in the order the main loop tests them.
extern const std::array<CommandEntry, 11> CommandTable;

// The command a button sends; nullptr for a control that sends nothing.
const char* CommandFor(int control);

// Puts the command on the wire when the port is open, then clicks either way.
void SendCommand(platform::Toolkit& toolkit, const LinkState& link, std::string_view command);

}  // namespace hp::link

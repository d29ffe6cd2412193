#include "link/command_sender.h"

namespace hp::link {

namespace {
constexpr int ClickSound = 1;
}  // namespace

const std::array<CommandEntry, 11> CommandTable = {{
    {99, "VS+"},
    {111, "VS-"},
    {98, "VA+"},
    {119, "TS+"},
    {118, "TS-"},
    // Left to right the bottom buttons send P00, P02, P01, P03.
    {112, "P00"},
    {113, "P02"},
    {114, "P01"},
    {115, "P03"},
    {116, "R03"},
    {117, "K03"},
}};

const char* CommandFor(int control) {
    for (const CommandEntry& entry : CommandTable) {
        if (entry.control == control) return entry.command;
    }
    return nullptr;
}

void SendCommand(platform::Toolkit& toolkit, const LinkState& link, std::string_view command) {
    // No answer is awaited and a short write goes unnoticed: the port's error
    // state brings a re-open at the end of the pass.
    if (link.PortHandle != 0 && toolkit.serial.IsOpen(0)) toolkit.serial.WriteText(0, command);
    toolkit.sounds.Play(ClickSound);
}

}  // namespace hp::link

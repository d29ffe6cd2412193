#include "link/command_sender.h"

namespace hp::link {

const char* CommandFor(int) { return nullptr; }
void SendCommand(platform::Toolkit& toolkit, const LinkState&, std::string_view) {
    toolkit.sounds.Play(1);
}

}  // namespace hp::link

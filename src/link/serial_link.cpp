#include "link/serial_link.h"

namespace hp::link {

void OpenPort(platform::Toolkit&, LinkState&, const std::string&) {}
void CheckPort(platform::Toolkit&, LinkState&, const std::string&) {}
void ClosePort(platform::Toolkit&, LinkState& link) { link.PortHandle = 0; }

}  // namespace hp::link

#include "link/frame_receiver.h"

namespace hp::link {

void PollPort(platform::Toolkit&, LinkState&) {}

}  // namespace hp::link

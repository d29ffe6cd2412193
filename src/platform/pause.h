#pragma once

namespace hp::platform {

// Blocks the calling thread for one millisecond.
void Pause1ms();

}  // namespace hp::platform

/*
 * Sleeps the calling thread for at least one millisecond.
 */
#include "platform/pause.h"

#include <chrono>
#include <thread>

namespace hp::platform {

void Pause1ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace hp::platform

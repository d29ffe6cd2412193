/*
 * Counts one silent second per call; past ten, flags the link lost and stops counting.
 */
#include "link/link_watchdog.h"

namespace hp::link {

void WatchdogTick(LinkState& link) {
    if (link.SilentSeconds > 10) {
        link.LinkLost = 1;
    } else {
        link.SilentSeconds++;
        link.LinkLost = 0;
    }
}

}  // namespace hp::link

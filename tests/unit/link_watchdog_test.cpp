/*
 * Drives the link watchdog through scripted steps on a fresh LinkState per case, where 't' calls
 * WatchdogTick and 'f' stands for a received frame, and records LinkLost after every step as '0'
 * or '1' to compare with the expected string. Because a frame only zeroes SilentSeconds, LinkLost
 * stays raised after it until the next tick clears it, as the second and fourth cases expect.
 */
#include "link/link_watchdog.h"

#include <gtest/gtest.h>

#include <string>

namespace hp::link {
namespace {

struct Case {
    const char* name;
    std::string script;    // 't' a watchdog tick, 'f' a complete frame
    std::string linkLost;  // LinkLost after each step
};

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

TEST(LinkWatchdog, RaisesLinkLostOnTheTwelfthSilentTick) {
    const Case cases[] = {
        {"silent from start-up", Repeat('t', 14), Repeat('0', 11) + "111"},
        {"a frame clears it at the next tick", Repeat('t', 12) + "ft" + Repeat('t', 10),
         Repeat('0', 11) + "110" + Repeat('0', 10)},
        {"frames eleven ticks apart never raise it",
         Repeat('t', 11) + "f" + Repeat('t', 11) + "f" + Repeat('t', 11), Repeat('0', 35)},
        {"twelve ticks between frames do", "f" + Repeat('t', 12) + "ft", Repeat('0', 12) + "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.script.size(), c.linkLost.size());
        LinkState link;
        std::string seen;
        for (char step : c.script) {
            if (step == 't') {
                WatchdogTick(link);
            } else {
                link.SilentSeconds = 0;  // what the receiver does on a complete frame
            }
            // The counter must stop at 11: the twelfth silent tick raises LinkLost rather than
            // counting on.
            EXPECT_LE(link.SilentSeconds, 11);
            seen += link.LinkLost ? '1' : '0';
        }
        EXPECT_EQ(seen, c.linkLost);
    }
}

}  // namespace
}  // namespace hp::link

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hp::link {

constexpr int StatusWordCount = 46;
using StatusArray = std::array<uint16_t, StatusWordCount>;

// What the heater link shares with the rest of the program: the received status
// words, the new-frame flag, the port's handle and the watchdog's view of the line.
struct LinkState {
    StatusArray StatusWords{};
    uint16_t FrameReady = 0;

    int32_t PortHandle = 0;
    uint16_t UnavailableShown = 0;
    std::string UnavailableName;  // the port the unavailable text names

    uint16_t RxState = 0;
    uint16_t RxCount = 0;

    uint16_t SilentSeconds = 0;
    uint16_t LinkLost = 0;
};

}  // namespace hp::link

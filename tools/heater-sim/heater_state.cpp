#include "heater_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hp::sim {

namespace {

// Sign character and magnitude of a temperature as the panel shows it ('+' for 0).
void PutTemperature(std::vector<std::uint8_t>& frame, int sign_index, int value_index,
                    double temperature) {
    const long rounded = std::lround(temperature);
    // Data starts after the 0xC0 at position 0.
    frame[1 + sign_index] = rounded < 0 ? '-' : '+';
    frame[1 + value_index] =
        static_cast<std::uint8_t>(std::min<long>(std::labs(rounded), kMaxTempMagnitude));
}

std::uint8_t Small(int value, int max) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, max));
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(const HeaterState& state) {
    std::vector<std::uint8_t> frame(1 + kFrameDataBytes + 2, 0);
    frame.front() = kFrameStart;
    // Clamped so that no data byte can ever be 0xFE, which would end the data early.
    frame[1 + kSetTempIndex] = Small(state.set_temp, kMaxSetTemp);
    frame[1 + kFanIndex] = Small(state.fan, kMaxFan);
    frame[1 + kRecirculationIndex] = state.recirculation ? 1 : 0;
    frame[1 + kAirModeIndex] = Small(state.air_mode, kMaxAirMode);
    frame[1 + kControlModeIndex] = state.automatic ? 1 : 0;
    PutTemperature(frame, kInsideSignIndex, kInsideTempIndex, state.inside);
    PutTemperature(frame, kOutsideSignIndex, kOutsideTempIndex, state.outside);
    frame[1 + kCompressorIndex] = state.compressor ? 1 : 0;
    frame[1 + kFrameDataBytes] = kDataEnd;
    frame[2 + kFrameDataBytes] = kFrameEnd;
    return frame;
}

void UpdateAutoFan(HeaterState& state) {
    if (!state.automatic) return;
    const double gap = std::fabs(state.set_temp - state.inside);
    // Some air always moves; one more level per degree of gap.
    state.fan = std::clamp(1 + static_cast<int>(std::lround(gap)), 1, kMaxFan);
}

bool ApplyCommand(HeaterState& state, std::string_view command) {
    if (command == "VS+" || command == "VS-") {
        // Touching the fan takes it out of automatic control, as on a real unit.
        state.automatic = false;
        state.fan = std::clamp(state.fan + (command[2] == '+' ? 1 : -1), 0, kMaxFan);
    } else if (command == "VA+") {
        state.automatic = !state.automatic;
    } else if (command == "TS+" || command == "TS-") {
        state.set_temp =
            std::clamp(state.set_temp + (command[2] == '+' ? 1 : -1), kMinSetTemp, kMaxSetTemp);
    } else if (command.size() == 3 && command[0] == 'P' && command[1] == '0' && command[2] >= '0' &&
               command[2] <= '0' + kMaxAirMode) {
        state.air_mode = command[2] - '0';
    } else if (command == "R03") {
        state.recirculation = !state.recirculation;
    } else if (command == "K03") {
        state.compressor = !state.compressor;
    } else {
        return false;
    }
    UpdateAutoFan(state);
    return true;
}

void Drift(HeaterState& state, double seconds, double outside_base, std::mt19937& rng) {
    constexpr double kLimit = 60.0;
    if (state.fan > 0) {
        const double max_step = 0.02 * state.fan * seconds;
        state.inside += std::clamp(state.set_temp - state.inside, -max_step, max_step);
    } else {
        state.inside += (state.outside - state.inside) * std::min(1.0, 0.002 * seconds);
    }
    // A random walk held loosely around the base, so it strays a degree or two.
    std::uniform_real_distribution<double> wander(-0.3, 0.3);
    state.outside += wander(rng) * std::sqrt(seconds) +
                     (outside_base - state.outside) * std::min(1.0, 0.01 * seconds);
    state.inside = std::clamp(state.inside, -kLimit, kLimit);
    state.outside = std::clamp(state.outside, -kLimit, kLimit);
    UpdateAutoFan(state);
}

}  // namespace hp::sim

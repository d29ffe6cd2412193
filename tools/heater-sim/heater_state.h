#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace hp::sim {

inline constexpr int kMinSetTemp = 15;  // shown as "Lo"
inline constexpr int kMaxSetTemp = 31;  // shown as "Hi"
inline constexpr int kMaxFan = 11;
inline constexpr int kMaxAirMode = 3;
inline constexpr int kMaxTempMagnitude = 99;

// Data byte positions inside a status frame (0 = first byte after 0xC0).
enum FrameIndex : int {
    kSetTempIndex = 1,
    kFanIndex = 3,
    kRecirculationIndex = 5,
    kAirModeIndex = 7,
    kControlModeIndex = 9,
    kInsideSignIndex = 11,
    kInsideTempIndex = 12,
    kOutsideSignIndex = 14,
    kOutsideTempIndex = 15,
    kCompressorIndex = 17,
};
// 18 data bytes, so every word the panel reads comes from the latest frame.
inline constexpr int kFrameDataBytes = 18;

inline constexpr std::uint8_t kFrameStart = 0xC0;
inline constexpr std::uint8_t kDataEnd = 0xFE;
inline constexpr std::uint8_t kFrameEnd = 0xFF;

// The eleven commands a panel sends, three ASCII bytes each.
inline constexpr std::array<std::string_view, 11> kCommands = {
    "VS+", "VS-", "VA+", "TS+", "TS-", "P00", "P01", "P02", "P03", "R03", "K03"};

struct HeaterState {
    int set_temp = 22;
    int fan = 3;
    bool recirculation = false;
    int air_mode = 0;
    bool automatic = false;
    double inside = 17.0;  // degrees Celsius; frames carry them rounded
    double outside = -1.0;
    bool compressor = false;
};

// C0, kFrameDataBytes data bytes, FE, FF.
std::vector<std::uint8_t> EncodeFrame(const HeaterState& state);

// Applies one of kCommands; returns false (state untouched) for anything else.
bool ApplyCommand(HeaterState& state, std::string_view command);

// In automatic mode the fan follows the gap between set and inside temperature.
void UpdateAutoFan(HeaterState& state);

// Moves the temperatures on by `seconds`: inside toward the set temperature (faster with
// more fan), or toward outside with the fan off; outside wanders around `outside_base`.
void Drift(HeaterState& state, double seconds, double outside_base, std::mt19937& rng);

}  // namespace hp::sim

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hp::sim {

// One line of a script (or of the control pipe), already checked.
struct Action {
    enum class Kind {
        kSend,
        kFrame,
        kSet,
        kSleep,
        kSilence,
        kResume,
        kHangup,
        kReturn,
        kRate,
        kDrift,
        kQuit
    };
    enum class Field { kTemp, kFan, kRecirc, kMode, kAuto, kInside, kOutside, kCompressor };

    Kind kind = Kind::kFrame;
    std::vector<std::uint8_t> bytes;  // kSend
    Field field = Field::kTemp;       // kSet
    int value = 0;                    // kSet, kSleep (ms), kRate (frames per second), kDrift (0/1)

    bool operator==(const Action&) const = default;
};

// The grammar, for --help.
extern const char* const kScriptHelp;

// Parses one line. A blank line or a comment gives nullopt with `error` left empty; a bad
// line gives nullopt with `error` set.
std::optional<Action> ParseLine(std::string_view line, std::string& error);

// Reads a script file; fails on the first bad line with "FILE:LINE: message".
bool LoadScript(const std::string& path, std::vector<Action>& actions, std::string& error);

// Turns a recording (see Recorder) into actions that stop the sim's own frames and send the
// recording's panel-bound bytes at their recorded times.
bool LoadReplay(const std::string& path, std::vector<Action>& actions, std::string& error);

}  // namespace hp::sim

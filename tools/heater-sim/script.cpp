/*
 * Parses script lines into Action values and loads whole script and replay files. ParseLine
 * chooses by the first word: argument-free verbs come from a table, set goes through the field
 * table with each field's range, and send, sleep, rate and drift are checked one by one.
 * LoadScript collects a file's actions and stops at its first bad line. LoadReplay turns a
 * recording's panel-bound chunks into a silence followed by sleeps and sends. A comment or blank
 * line yields no action and an empty error, which callers tell apart from a failure.
 */
#include "script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "heater_state.h"
#include "hex.h"
#include "recording.h"

namespace hp::sim {

// The ranges listed here repeat kFields and the sleep and rate limits in ParseLine, so they must
// be changed together.
const char* const kScriptHelp =
    "Script lines (--script FILE, --control FIFO), one per line; '#' starts a comment line:\n"
    "  send HEX...        write raw bytes to the panel, e.g. send C0 01 FE FF\n"
    "  frame              send one status frame of the current state now\n"
    "  set FIELD VALUE    change the state:  temp 15..31  fan 0..11  recirc 0|1\n"
    "                     mode 0..3 (air distribution)  auto 0|1  compressor 0|1\n"
    "                     inside -99..99  outside -99..99  (degrees C)\n"
    "  sleep MS           wait MS milliseconds before this source's next line\n"
    "  silence | resume   stop | restart the periodic status frames\n"
    "  rate N             N periodic frames per second, 1..100\n"
    "  drift on|off       let the temperatures drift, or hold them\n"
    "  hangup             close the pseudo-terminal and remove the link, as a pulled\n"
    "                     adapter: the panel sees a hang-up and the port is gone\n"
    "  return             open a new pseudo-terminal and link it again\n"
    "  quit               stop (removes the link)\n"
    "The script file and the control pipe run side by side, each with its own sleeps.\n";

namespace {

// One settable field and the inclusive range its value must fall in.
struct FieldInfo {
    std::string_view name;
    Action::Field field;
    int min;
    int max;
};

// Booleans take 0 or 1; inside and outside take whole degrees within plus or minus
// kMaxTempMagnitude.
constexpr FieldInfo kFields[] = {
    {"temp", Action::Field::kTemp, kMinSetTemp, kMaxSetTemp},
    {"fan", Action::Field::kFan, 0, kMaxFan},
    {"recirc", Action::Field::kRecirc, 0, 1},
    {"mode", Action::Field::kMode, 0, kMaxAirMode},
    {"auto", Action::Field::kAuto, 0, 1},
    {"inside", Action::Field::kInside, -kMaxTempMagnitude, kMaxTempMagnitude},
    {"outside", Action::Field::kOutside, -kMaxTempMagnitude, kMaxTempMagnitude},
    {"compressor", Action::Field::kCompressor, 0, 1},
};

// One leading '+' is dropped because from_chars rejects it: "+5" parses, "++5" fails, and "+"
// alone leaves empty text and fails.
bool ParseInt(std::string_view text, int min, int max, int& value) {
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= min &&
           value <= max;
}

// Sets the message and returns nullopt, so each check can fail in one statement.
std::optional<Action> Fail(std::string& error, std::string message) {
    error = std::move(message);
    return std::nullopt;
}

}  // namespace

std::optional<Action> ParseLine(std::string_view line, std::string& error) {
    error.clear();
    const std::vector<std::string_view> words = SplitWords(line);
    // Only a first word that starts with '#' marks a comment, so "frame # now" is a bad line that
    // gives "frame takes no arguments".
    if (words.empty() || words.front().starts_with('#')) return std::nullopt;
    const std::string_view verb = words.front();
    const std::size_t args = words.size() - 1;
    Action action;

    struct Simple {
        std::string_view verb;
        Action::Kind kind;
    };
    static constexpr Simple kSimple[] = {
        {"frame", Action::Kind::kFrame},   {"silence", Action::Kind::kSilence},
        {"resume", Action::Kind::kResume}, {"hangup", Action::Kind::kHangup},
        {"return", Action::Kind::kReturn}, {"quit", Action::Kind::kQuit},
    };
    for (const Simple& simple : kSimple) {
        if (verb != simple.verb) continue;
        if (args != 0) return Fail(error, std::string(verb) + " takes no arguments");
        action.kind = simple.kind;
        return action;
    }

    if (verb == "send") {
        action.kind = Action::Kind::kSend;
        // All the text from the second word onward must be hex bytes, so "send C0 zz" fails as a
        // whole.
        if (args == 0 || !ParseHexBytes(line.substr(words[1].data() - line.data()), action.bytes))
            return Fail(error, "send takes hex bytes, e.g. send C0 01 FE FF");
        return action;
    }
    if (verb == "set") {
        action.kind = Action::Kind::kSet;
        if (args != 2) return Fail(error, "set takes a field and a value");
        for (const FieldInfo& info : kFields) {
            if (words[1] != info.name) continue;
            action.field = info.field;
            // "set temp 40" gives "set temp takes 15..31".
            if (!ParseInt(words[2], info.min, info.max, action.value)) {
                return Fail(error, "set " + std::string(info.name) + " takes " +
                                       std::to_string(info.min) + ".." + std::to_string(info.max));
            }
            return action;
        }
        return Fail(error, "unknown field \"" + std::string(words[1]) + "\"");
    }
    if (verb == "sleep") {
        action.kind = Action::Kind::kSleep;
        // At most one hour per sleep.
        if (args != 1 || !ParseInt(words[1], 0, 3'600'000, action.value))
            return Fail(error, "sleep takes milliseconds, 0..3600000");
        return action;
    }
    if (verb == "rate") {
        action.kind = Action::Kind::kRate;
        if (args != 1 || !ParseInt(words[1], 1, 100, action.value))
            return Fail(error, "rate takes frames per second, 1..100");
        return action;
    }
    if (verb == "drift") {
        action.kind = Action::Kind::kDrift;
        if (args != 1 || (words[1] != "on" && words[1] != "off"))
            return Fail(error, "drift takes on or off");
        // Stored as 1 for on and 0 for off.
        action.value = words[1] == "on" ? 1 : 0;
        return action;
    }
    return Fail(error, "unknown command \"" + std::string(verb) + "\"");
}

bool LoadScript(const std::string& path, std::vector<Action>& actions, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    std::string line;
    // Numbers count every line, comments and blanks included, so error positions match the file;
    // actions parsed before a bad line stay in `actions`.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string line_error;
        if (std::optional<Action> action = ParseLine(line, line_error)) {
            actions.push_back(std::move(*action));
        } else if (!line_error.empty()) {
            error = path + ":" + std::to_string(number) + ": " + line_error;
            return false;
        }
    }
    return true;
}

bool LoadReplay(const std::string& path, std::vector<Action>& actions, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    // The silence comes first so that the replayed bytes go out in place of the periodic frames.
    Action silence;
    silence.kind = Action::Kind::kSilence;
    actions.push_back(silence);
    long long previous_ms = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string line_error;
        std::optional<LineChunk> chunk = ParseChunk(line, line_error);
        if (!line_error.empty()) {
            error = path + ":" + std::to_string(number) + ": " + line_error;
            return false;
        }
        // Comment lines and bytes that came from the panel add nothing.
        if (!chunk || !chunk->to_panel) continue;
        // Sleeps are counted from the previous deadline, so the times do not creep.
        const long long ms = std::llround(chunk->seconds * 1000.0);
        // Sleeps are the gaps between timestamps: chunks at 0.500 and 1.250 seconds give sleep 500
        // then sleep 750. A chunk at 0.000, or one no later than the previous, is sent with no
        // sleep before it.
        if (ms > previous_ms) {
            Action sleep;
            sleep.kind = Action::Kind::kSleep;
            // A gap over an hour is cut to the one-hour sleep limit; previous_ms still moves to
            // ms, so later gaps stay measured from this chunk's time.
            sleep.value = static_cast<int>(std::min(ms - previous_ms, 3'600'000LL));
            actions.push_back(sleep);
            previous_ms = ms;
        }
        Action send;
        send.kind = Action::Kind::kSend;
        send.bytes = std::move(chunk->bytes);
        actions.push_back(std::move(send));
    }
    return true;
}

}  // namespace hp::sim

/*
 * Turns the command-line words into an Options value and supplies the help text. ParseOptions
 * first stores each valued option's raw text through a table that points either at Options fields
 * or at local strings, and only after all words are read does it check the port, rate and process
 * number. A repeated option therefore replaces the earlier one and only the last value is checked.
 * Help returns as soon as it is reached, while an error in an earlier word wins over it.
 */
#include "options.h"

#include <charconv>

#include "script.h"

namespace hp::sim {

namespace {

// The whole text must be a decimal integer from 1 to 100; "+5", " 5" and "5x" all fail.
bool ParseRate(std::string_view text, int& rate) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    return ec == std::errc() && end == text.data() + text.size() && rate >= 1 && rate <= 100;
}

// Zero is rejected, so 0 in Options keeps meaning that no process is watched.
bool ParsePid(std::string_view text, pid_t& pid) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return ec == std::errc() && end == text.data() + text.size() && pid > 0;
}

// "COM" and a number without leading zeros: the name becomes a file name under ports/.
bool IsPortName(std::string_view name) {
    // "COM7" passes, "COM07", "COM256" and "com1" fail; plain "COM" fails in from_chars, so
    // front() is never called on an empty view.
    if (!name.starts_with("COM")) return false;
    name.remove_prefix(3);
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    return ec == std::errc() && end == name.data() + name.size() && number >= 1 && number <= 255 &&
           name.front() != '0';
}

}  // namespace

// The first literal is wrapped in std::string so that adding kScriptHelp concatenates;
// HP_PROTOCOL_DOC must expand to a string literal, as it is joined to its neighbours by literal
// concatenation.
std::string HelpText() {
    return std::string(
               "Usage: heater-sim [options]\n"
               "A simulated heater control unit on a pseudo-terminal, linked as DIR/ports/PORT\n"
               "for the panel to open. It sends status frames and applies the panel's commands.\n"
               "\n"
               "Options:\n"
               "  --dir DIR         the panel's working directory (default .)\n"
               "  --port COMn       port name to link (default COM1)\n"
               "  --rate N          status frames per second, 1..100 (default 2)\n"
               "  --no-drift        hold the temperatures still\n"
               "  --script FILE     run the script lines in FILE\n"
               "  --control FIFO    create the named pipe FIFO and run lines written to it\n"
               "  --log FILE        log received bytes and commands to FILE (default stderr)\n"
               "  --record FILE     record the line, both directions, time-stamped hex\n"
               "  --replay FILE     send a recording's panel-bound bytes with their timing,\n"
               "                    in place of the simulator's own frames\n"
               "  --exit-with PID   stop when process PID ends (heater-panel --demo passes\n"
               "                    its panel, so no simulator outlives a demo)\n"
               "  --help            show this help\n"
               "\n") +
           kScriptHelp +
           "\nRecordings hold one line per read or write: SECONDS tx|rx HEX..., where tx went to\n"
           "the panel and rx came from it. Ctrl-C or SIGTERM stops it and removes the link.\n"
           "\nThe line, the status frames and the commands are described in docs/protocol.md\n"
           "(installed as " HP_PROTOCOL_DOC ").\n";
}

ParseResult ParseOptions(std::span<const std::string_view> args, Options& options,
                         std::string& error) {
    // Held as text and applied afterwards, so "--dir" with an empty value leaves the default "."
    // in place.
    std::string dir;
    std::string rate;
    std::string exit_with;
    const struct {
        std::string_view name;
        std::string* value;
    } kValued[] = {
        {"--dir", &dir},
        {"--port", &options.port},
        {"--rate", &rate},
        {"--script", &options.script_path},
        {"--control", &options.control_path},
        {"--log", &options.log_path},
        {"--record", &options.record_path},
        {"--replay", &options.replay_path},
        {"--exit-with", &exit_with},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // "-h" is accepted as well as "--help".
        if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
        if (arg == "--no-drift") {
            options.drift = false;
            continue;
        }
        bool known = false;
        for (const auto& option : kValued) {
            if (arg != option.name) continue;
            // A valued option as the last word has nothing to take.
            if (i + 1 == args.size()) {
                error = std::string(arg) + " needs a value";
                return ParseResult::kError;
            }
            *option.value = std::string(args[++i]);
            known = true;
        }
        if (!known) {
            error = std::string(arg) + ": unknown option";
            return ParseResult::kError;
        }
    }
    if (!dir.empty()) options.dir = dir;
    // Checked even when --port was not given; the default COM1 passes.
    if (!IsPortName(options.port)) {
        error = "--port takes COM1, COM2, ...";
        return ParseResult::kError;
    }
    // An empty rate text, given or not, keeps the default of 2.
    if (!rate.empty() && !ParseRate(rate, options.rate)) {
        error = "--rate takes 1..100";
        return ParseResult::kError;
    }
    if (!exit_with.empty() && !ParsePid(exit_with, options.exit_with)) {
        error = "--exit-with takes a process number";
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

}  // namespace hp::sim

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hp::sim {

struct Options {
    std::filesystem::path dir = ".";  // the panel's working directory; the link goes in ports/
    std::string port = "COM1";
    int rate = 2;  // status frames per second
    bool drift = true;
    std::string script_path;
    std::string control_path;
    std::string log_path;
    std::string record_path;
    std::string replay_path;
    pid_t exit_with = 0;  // stop when this process ends; 0: never

    std::filesystem::path LinkPath() const { return dir / "ports" / port; }
};

enum class ParseResult { kRun, kHelp, kError };

// `args` excludes the program name.
ParseResult ParseOptions(std::span<const std::string_view> args, Options& options,
                         std::string& error);

std::string HelpText();

}  // namespace hp::sim

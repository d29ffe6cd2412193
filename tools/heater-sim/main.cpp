/*
 * Parses the command line, picks the log stream, routes SIGINT and SIGTERM to the simulator's stop
 * descriptor, then starts the simulator and runs it until it returns. Exit status is 0 after help
 * or a finished run, 2 for bad options and 1 when the log file or the start fails.
 */
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "options.h"
#include "simulator.h"

namespace {

int g_stop_fd = -1;

// Only write() is used, which may be called inside a signal handler; a failed write is ignored.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_stop_fd, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace hp::sim;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    switch (ParseOptions(args, options, error)) {
        case ParseResult::kHelp:
            std::cout << HelpText();
            return 0;
        case ParseResult::kError:
            std::cerr << "heater-sim: " << error << "\nTry heater-sim --help\n";
            return 2;
        case ParseResult::kRun:
            break;
    }

    // Declared before sim, so it is destroyed after the simulator that writes to it.
    std::ofstream log_file;
    if (!options.log_path.empty()) {
        log_file.open(options.log_path, std::ios::out | std::ios::app);
        if (!log_file) {
            std::cerr << "heater-sim: " << options.log_path << ": cannot write\n";
            return 1;
        }
    }
    Simulator sim(options, log_file.is_open() ? static_cast<std::ostream&>(log_file) : std::cerr);

    // Set before the handlers are installed, so a signal never writes to -1.
    g_stop_fd = sim.stop_fd();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!sim.Start(error)) {
        std::cerr << "heater-sim: " << error << '\n';
        return 1;
    }
    sim.Run();
    return 0;
}

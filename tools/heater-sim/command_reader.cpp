#include "command_reader.h"

#include <algorithm>

#include "heater_state.h"

namespace hp::sim {

namespace {

bool IsCommandPrefix(std::string_view text) {
    return std::any_of(kCommands.begin(), kCommands.end(),
                       [&](std::string_view command) { return command.starts_with(text); });
}

}  // namespace

std::vector<std::string> CommandReader::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> commands;
    for (std::uint8_t byte : bytes) {
        pending_.push_back(static_cast<char>(byte));
        // Keep the longest tail that can still grow into a command, so garbage in front of
        // a command ("VVS+") does not hide it.
        while (!pending_.empty() && !IsCommandPrefix(pending_)) pending_.erase(0, 1);
        if (pending_.size() == 3) {
            commands.push_back(pending_);
            pending_.clear();
        }
    }
    return commands;
}

}  // namespace hp::sim

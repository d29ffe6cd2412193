#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hp::sim {

// Picks the three-byte commands out of the bytes a panel sends. Commands may arrive split
// over several reads; bytes that cannot start or continue a command are skipped.
class CommandReader {
public:
    // Returns the commands completed by these bytes, in order.
    std::vector<std::string> Feed(std::span<const std::uint8_t> bytes);

private:
    std::string pending_;  // always a proper prefix of some command
};

}  // namespace hp::sim

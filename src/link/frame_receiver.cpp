#include "link/frame_receiver.h"

namespace hp::link {

namespace {

constexpr unsigned char StartByte = 0xC0;
constexpr unsigned char DataEnd = 0xFE;
constexpr unsigned char FrameEnd = 0xFF;
// Bytes after the start byte within which a 0xFE must come: 24 data bytes and the 0xFE.
constexpr uint16_t MaxCollected = 25;
static_assert(MaxCollected < StatusWordCount, "the end byte lands at index MaxCollected");

bool NextByte(PortReader& port, unsigned char& byte) {
    return port.BytesWaiting() > 0 && port.ReadByte(byte) == 1;
}

}  // namespace

void StartHunting(LinkState& link) {
    link.RxCount = 0;
    link.RxState = RxHunting;
}

void PollPort(PortReader& port, LinkState& link) {
    if (link.PortHandle == 0 || !port.IsOpen()) return;
    if (port.BytesWaiting() <= 0) return;

    unsigned char byte = 0;
    if (link.RxState != RxCollecting && link.RxState != RxAwaitingEnd) {
        // Everything waiting ahead of the next start byte goes in this one call: a line
        // carries up to 960 bytes a second, so noise dropped a byte per tick would pile up
        // for minutes.
        StartHunting(link);
        do {
            // A read that fails although bytes were waiting ends the call.
            if (port.ReadByte(byte) != 1) return;
        } while (byte != StartByte && port.BytesWaiting() > 0);
        if (byte != StartByte) return;
        link.RxState = RxCollecting;
    }

    if (link.RxState == RxCollecting) {
        for (;;) {
            // Unreachable from the wire; keeps the index inside StatusWords whatever it held.
            if (link.RxCount >= MaxCollected) {
                StartHunting(link);
                return;
            }
            if (!NextByte(port, byte)) return;  // the rest comes with a later call
            link.StatusWords[link.RxCount] = byte;
            link.RxCount++;
            // 0xFE is tested first, so it still ends the data as the 25th byte.
            if (byte == DataEnd) {
                link.RxState = RxAwaitingEnd;
                break;
            }
            if (link.RxCount == MaxCollected) {
                StartHunting(link);  // overlong: the frame is dropped
                return;
            }
        }
    }

    // Awaiting the end byte: every path returns, so a call completes at most one frame.
    if (link.RxCount > MaxCollected) {
        StartHunting(link);
        return;
    }
    if (!NextByte(port, byte)) return;
    link.StatusWords[link.RxCount] = byte;  // the count stays: the frame ends here
    if (byte == FrameEnd) {
        link.FrameReady = 1;
        link.SilentSeconds = 0;
    }
    StartHunting(link);
}

}  // namespace hp::link

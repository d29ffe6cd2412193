#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hp::platform {

// Conditions of an open port, as a bit set.
enum SerialError : unsigned { SerialIoError = 1, SerialOverrun = 2 };

// The serial line, port 0 only, on plain termios. A read takes everything the driver
// holds, up to a small buffer, in one call; the one-byte reads after it come from the
// buffer, and "bytes waiting" counts the buffer and the driver's queue, so it is what reads
// will find. Line settings are fixed: 9600 baud, 8 data bits, no parity, 1 stop bit, no
// handshake.
class SerialPorts {
public:
    // Ports relative to the working directory at construction. Without one (it was removed)
    // no port opens: whether a ports/ folder was there cannot be told, and a ttyS picked on
    // that guess could be some other line.
    SerialPorts();
    explicit SerialPorts(std::filesystem::path workingDir);
    ~SerialPorts();

    SerialPorts(const SerialPorts&) = delete;
    SerialPorts& operator=(const SerialPorts&) = delete;

    // A positive handle, or 0 with nothing left open.
    int Open(int port, const std::string& name);
    bool IsOpen(int port) const;
    void Close(int port);
    // Received bytes not yet read (buffered or still in the driver); 0 when not open.
    // Forgets latched conditions unreported.
    int BytesWaiting(int port);
    // 1 when a byte was read, else 0; never waits.
    int ReadByte(int port, unsigned char& byte);
    // Bytes written; gives up after 100 ms per byte plus 10 ms.
    int WriteText(int port, std::string_view bytes);
    // Current conditions (SerialError bits); reading clears the latched ones.
    unsigned ErrorState(int port);
    void CloseAll();

    // "COMn" to <workingDir>/ports/COMn when that folder exists, else /dev/ttyS<n-1>;
    // empty when the name is not COM followed by a number from 1.
    static std::filesystem::path DevicePath(const std::string& name,
                                            const std::filesystem::path& workingDir);

private:
    bool Valid(int port) const { return port == 0 && fd_ >= 0; }
    void ForgetLatched();
    void DropBuffer() { bufferStart_ = bufferEnd_ = 0; }

    std::filesystem::path workingDir_;
    int fd_ = -1;
    int lastHandle_ = 0;
    bool ioErrorLatched_ = false;
    bool overrunsCounted_ = false;  // the driver reports overrun counters
    uint64_t overrunsSeen_ = 0;
    // Read from the driver, not yet taken: buffer_[bufferStart_, bufferEnd_).
    std::array<unsigned char, 64> buffer_{};
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
};

}  // namespace hp::platform

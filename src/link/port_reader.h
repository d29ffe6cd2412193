#pragma once

namespace hp::link {

// What the frame receiver needs of its port: whether it is open, how many bytes are waiting,
// and a one-byte read that never waits. Narrow, so the receiver can be driven by a scripted
// port as well as by the serial line.
class PortReader {
public:
    virtual ~PortReader() = default;
    virtual bool IsOpen() = 0;
    virtual int BytesWaiting() = 0;
    // 1 when a byte was read, else 0.
    virtual int ReadByte(unsigned char& byte) = 0;
};

}  // namespace hp::link

#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>

namespace hp::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxNameLength = 59;

// Receive overruns as the driver counts them: the UART's and the tty buffer's.
// False when the driver keeps no counters (pseudo-terminals, many USB adapters).
bool ReadOverrunCount(int fd, uint64_t& count) {
    serial_icounter_struct counters{};
    if (::ioctl(fd, TIOCGICOUNT, &counters) != 0) return false;
    count = static_cast<uint32_t>(counters.overrun) +
            static_cast<uint64_t>(static_cast<uint32_t>(counters.buf_overrun));
    return true;
}

// A serial line nobody else holds: flock keeps out programs (and copies of this one) that
// lock. Checked before anything is changed, so a failed try leaves the holder's settings.
bool Claim(int fd) {
    return ::isatty(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Exclusive, raw 9600 8N1 without handshake; false when the device refuses any of it.
bool Configure(int fd) {
    // TIOCEXCL keeps out the programs that do not lock.
    if (::ioctl(fd, TIOCEXCL) != 0) return false;

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never wait: the descriptor is non-blocking and only waiting bytes are read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // tcsetattr succeeds when the driver took any part of the request.
    termios got{};
    if (::tcgetattr(fd, &got) != 0 || ::cfgetospeed(&got) != B9600 ||
        (got.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) {
        return false;
    }

    // Linux raises RTS on open; the line must not see it. Drivers without modem
    // lines (pseudo-terminals) refuse the request, which is fine.
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &rts) != 0 && errno != ENOTTY && errno != EINVAL) return false;
    return true;
}

void Release(int fd) {
    ::ioctl(fd, TIOCNXCL);  // fails on a hung-up device; nothing to do about it
    ::close(fd);            // also drops the flock
}

}  // namespace

SerialPorts::SerialPorts() {
    std::error_code ec;
    workingDir_ = fs::current_path(ec);
    if (ec) workingDir_.clear();
}

SerialPorts::SerialPorts(fs::path workingDir) : workingDir_(std::move(workingDir)) {}

SerialPorts::~SerialPorts() {
    CloseAll();
}

fs::path SerialPorts::DevicePath(const std::string& name, const fs::path& workingDir) {
    if (name.size() > MaxNameLength || name.size() <= 3 || name.compare(0, 3, "COM") != 0) {
        return {};
    }
    std::string digits = name.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.empty()) return {};  // COM0

    // With a ports/ folder, its COMn is the port even when it is missing or leads nowhere:
    // the device is gone (an adapter pulled), and falling back to a ttyS would open some
    // other line, often one with nothing behind it that still opens.
    const fs::path folder = workingDir / "ports";
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder / name;

    // n - 1 in decimal, so that no number of digits overflows.
    std::string index = digits;
    std::size_t i = index.size() - 1;
    while (index[i] == '0') index[i--] = '9';
    index[i]--;
    if (index.size() > 1 && index[0] == '0') index.erase(0, 1);
    return fs::path("/dev") / ("ttyS" + index);
}

int SerialPorts::Open(int port, const std::string& name) {
    if (port != 0) return 0;
    Close(port);
    if (workingDir_.empty()) return 0;
    const fs::path path = DevicePath(name, workingDir_);
    if (path.empty()) return 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    if (!Claim(fd)) {
        ::close(fd);  // without TIOCNXCL: the exclusive mode is the holder's
        return 0;
    }
    if (!Configure(fd)) {
        Release(fd);
        return 0;
    }
    fd_ = fd;
    DropBuffer();
    ioErrorLatched_ = false;
    overrunsSeen_ = 0;
    overrunsCounted_ = ReadOverrunCount(fd_, overrunsSeen_);
    lastHandle_ = lastHandle_ == INT_MAX ? 1 : lastHandle_ + 1;
    return lastHandle_;
}

bool SerialPorts::IsOpen(int port) const {
    return Valid(port);
}

void SerialPorts::Close(int port) {
    if (!Valid(port)) return;
    Release(fd_);
    fd_ = -1;
    DropBuffer();
    ioErrorLatched_ = false;
    overrunsCounted_ = false;
    overrunsSeen_ = 0;
}

void SerialPorts::CloseAll() {
    Close(0);
}

int SerialPorts::BytesWaiting(int port) {
    if (!Valid(port)) return 0;
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    ForgetLatched();
    const auto buffered = static_cast<int>(bufferEnd_ - bufferStart_);
    return waiting > INT_MAX - buffered ? INT_MAX : waiting + buffered;
}

int SerialPorts::ReadByte(int port, unsigned char& byte) {
    if (!Valid(port)) return 0;
    while (bufferStart_ == bufferEnd_) {
        // The receiver takes a frame a byte at a time: one call fetches what is there.
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            bufferStart_ = 0;
            bufferEnd_ = static_cast<std::size_t>(n);
            break;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) ioErrorLatched_ = true;
        return 0;
    }
    byte = buffer_[bufferStart_++];
    return 1;
}

int SerialPorts::WriteText(int port, std::string_view bytes) {
    using namespace std::chrono;
    if (!Valid(port)) return 0;
    const auto perByte = milliseconds(100) * static_cast<int64_t>(bytes.size());  // signed rep
    const auto deadline = steady_clock::now() + perByte + milliseconds(10);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO) ioErrorLatched_ = true;
            break;
        }
        // The driver's queue is full: wait for room until the deadline.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && !(p.revents & POLLOUT)) break;  // hung up or failed
    }
    return static_cast<int>(std::min<std::size_t>(done, INT_MAX));
}

unsigned SerialPorts::ErrorState(int port) {
    if (!Valid(port)) return 0;
    unsigned state = 0;
    // A hang-up is a state, not an event: it shows for as long as it lasts.
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        state |= SerialIoError;
    }
    if (ioErrorLatched_) state |= SerialIoError;
    ioErrorLatched_ = false;
    uint64_t overruns = 0;
    if (overrunsCounted_ && ReadOverrunCount(fd_, overruns)) {
        if (overruns != overrunsSeen_) state |= SerialOverrun;
        overrunsSeen_ = overruns;
    }
    return state;
}

void SerialPorts::ForgetLatched() {
    ioErrorLatched_ = false;
    uint64_t overruns = 0;
    if (overrunsCounted_ && ReadOverrunCount(fd_, overruns)) overrunsSeen_ = overruns;
}

}  // namespace hp::platform

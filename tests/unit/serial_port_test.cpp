/*
 * Tests SerialPorts against a TempDir whose ports folder links COM names to devices, mostly the
 * slave side of a PseudoTerminal whose master end plays the far device. DevicePath turns a name
 * into a ports-folder entry, or into /dev/ttyS with the number lowered by one. Open sets the line
 * to raw 9600 8N1 in exclusive mode, and a failed or second Open leaves nothing open. Reads draw
 * on a read-ahead buffer, and BytesWaiting counts that buffer plus the driver's queue; closing or
 * reopening drops the buffer. A hang-up shows as SerialIoError while the port stays open, and
 * writes never block.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/pseudo_terminal.h"

namespace hp::platform {
namespace {

namespace fs = std::filesystem;
using test::PseudoTerminal;
using test::TempDir;
using test::WaitFor;

// Reads a whole file as bytes, so a test can show that Open left a plain file unchanged.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SerialDevicePath, MapsPortNamesToDevices) {
    TempDir dir;  // with a ports/ folder
    dir.LinkPort("COM3", "/dev/null");
    dir.LinkPort("COM4", dir.path() / "unplugged");             // leads nowhere
    TempDir bare;                                               // without one
    // The number here is 10^55, so the expected device is ttyS followed by 55 nines. Adding one
    // more digit makes DevicePath return an empty path.
    const std::string longest = "COM1" + std::string(55, '0');  // 59 characters

    struct Case {
        std::string name;
        fs::path expected;
        bool portsFolder = false;
    };
    const fs::path ports = dir.path() / "ports";
    // Without a ports folder, COMn maps to ttyS(n−1), e.g. COM100 maps to ttyS99. With the folder,
    // its entry is returned even when missing. COM0, leading zeros, signs, spaces, suffixes and
    // lowercase all give an empty path.
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM9", "/dev/ttyS8"},
        {"COM10", "/dev/ttyS9"},
        {"COM19", "/dev/ttyS18"},
        {"COM100", "/dev/ttyS99"},
        {"COM3", ports / "COM3", true},
        {"COM4", ports / "COM4", true},
        {"COM1", ports / "COM1", true},  // missing from the folder: no fallback
        {"COM19", ports / "COM19", true},
        {"COM0", "", true},
        {longest, "/dev/ttyS" + std::string(55, '9')},
        {longest + "0", ""},
        {"", ""},
        {"COM", ""},
        {"COM0", ""},
        {"COM00", ""},
        {"COM-1", ""},
        {"COM+1", ""},
        {"COM1a", ""},
        {"COM 1", ""},
        {" COM1", ""},
        {"com1", ""},
        {"LPT1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialPorts::DevicePath(c.name, c.portsFolder ? dir.path() : bare.path()),
                  c.expected)
            << '"' << c.name << '"';
    }
}

// The default constructor looks for the ports folder under the current directory.
TEST(SerialPortsWorkingDirectory, PortsFolderOfTheCurrentDirectoryOrNoneWhenItIsGone) {
    TempDir dir;
    PseudoTerminal line;
    dir.LinkPort("COM3", line.SlavePath());
    {
        test::ScopedCwd inside(dir.path());
        SerialPorts ports;
        EXPECT_GT(ports.Open(0, "COM3"), 0);
    }
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    test::ScopedCwd inside(gone);
    // The current directory is removed while still in use, so looking it up fails. Construction
    // must not throw, and COM1 must not fall back to /dev/ttyS0.
    fs::remove(gone);
    std::optional<SerialPorts> ports;
    ASSERT_NO_THROW(ports.emplace());
    EXPECT_EQ(ports->Open(0, "COM1"), 0);  // no ttyS guessed in its place
    EXPECT_FALSE(ports->IsOpen(0));
}

class SerialPortsTest : public ::testing::Test {
protected:
    // The link is made after ports is built, so Open must look the name up at call time.
    SerialPortsTest() { dir.LinkPort("COM3", line.SlavePath()); }

    TempDir dir;
    PseudoTerminal line;
    SerialPorts ports{dir.path()};
};

TEST_F(SerialPortsTest, OpensByNameRawAt9600EightNOne) {
    EXPECT_GT(ports.Open(0, "COM3"), 0);
    EXPECT_TRUE(ports.IsOpen(0));
    EXPECT_EQ(ports.ErrorState(0), 0u);

    // The master reports the slave's settings.
    termios tio{};
    ASSERT_EQ(::tcgetattr(line.Master(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    // Expects 8 data bits, no parity, one stop bit, no RTS/CTS, and CLOCAL and CREAD set.
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    // No software flow control, no CR-to-NL mapping and no stripping of the eighth bit, so every
    // byte value passes.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortsTest, CarriesBytesBothWaysUnchanged) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);

    // Includes CR, LF, XON, XOFF, NUL and high bytes, any of which a cooked line would alter or
    // drop. The length is given because of the embedded NUL.
    const std::string in("\xC0\x0D\x0A\x11\x13\x00\xFE\xFF", 8);
    line.Send(in);
    ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 8; }));
    std::string got;
    unsigned char byte = 0;
    while (ports.ReadByte(0, byte) == 1) got += static_cast<char>(byte);
    EXPECT_EQ(got, in);
    EXPECT_EQ(ports.BytesWaiting(0), 0);

    const std::string out("P02\r\n\x11\x13", 7);
    EXPECT_EQ(ports.WriteText(0, out), 7);
    EXPECT_EQ(line.Receive(7), out);
}

// Each ReadByte lowers BytesWaiting by exactly one, whether the byte came from the read-ahead or
// the driver. With 100 sent and 40 read, 60 remain; the next 50 bring the count to 110.
TEST_F(SerialPortsTest, BytesWaitingIsWhatReadsGiveWhileReadsTakeTheLineAhead) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    // More than one read of the driver's queue takes, and more arriving midway.
    std::string sent;
    for (int i = 0; i < 150; ++i) sent += static_cast<char>(i);
    line.Send(sent.substr(0, 100));
    ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 100; }));

    std::string got;
    unsigned char byte = 0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(ports.ReadByte(0, byte), 1);
        got += static_cast<char>(byte);
        ASSERT_EQ(ports.BytesWaiting(0), 100 - (i + 1)) << "after " << i + 1 << " reads";
    }
    line.Send(sent.substr(100));
    ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 110; }));
    // The count is checked before each read, down to the last byte, with no jumps between the
    // buffer and the driver queue.
    for (int left = 110; left > 0; --left) {
        ASSERT_EQ(ports.BytesWaiting(0), left);
        ASSERT_EQ(ports.ReadByte(0, byte), 1);
        got += static_cast<char>(byte);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(ports.BytesWaiting(0), 0);
    EXPECT_EQ(ports.ReadByte(0, byte), 0);
}

TEST_F(SerialPortsTest, CloseAndReopenDropWhatWasReadAhead) {
    unsigned char byte = 0;
    // Runs once with Close before the second Open and once with Open on a port that is already
    // open. Both must drop the 5 bytes already read ahead.
    for (bool closeFirst : {true, false}) {
        ASSERT_GT(ports.Open(0, "COM3"), 0);
        line.Send("abcdef");
        ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 6; }));
        ASSERT_EQ(ports.ReadByte(0, byte), 1);
        EXPECT_EQ(byte, 'a');
        ASSERT_EQ(ports.BytesWaiting(0), 5);  // read ahead, no longer in the driver
        if (closeFirst) {
            ports.Close(0);
            EXPECT_EQ(ports.BytesWaiting(0), 0);
        }
        ASSERT_GT(ports.Open(0, "COM3"), 0);
        EXPECT_EQ(ports.BytesWaiting(0), 0) << (closeFirst ? "closed" : "opened again");
        EXPECT_EQ(ports.ReadByte(0, byte), 0);
        line.Send("g");
        ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 1; }));
        ASSERT_EQ(ports.ReadByte(0, byte), 1);
        EXPECT_EQ(byte, 'g');
        ports.Close(0);
    }
}

TEST_F(SerialPortsTest, HangUpIsSeenWithBytesReadAhead) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    line.Send("abc");
    ASSERT_TRUE(WaitFor([&] { return ports.BytesWaiting(0) == 3; }));
    unsigned char byte = 0;
    ASSERT_EQ(ports.ReadByte(0, byte), 1);
    line.CloseMaster();

    // After the master closes, the error flag is set even though bytes read ahead are still
    // buffered.
    EXPECT_EQ(ports.ErrorState(0) & SerialIoError, SerialIoError);
    // What was received before the hang-up is still there to take.
    EXPECT_EQ(ports.BytesWaiting(0), 2);
    std::string rest;
    while (ports.ReadByte(0, byte) == 1) rest += static_cast<char>(byte);
    EXPECT_EQ(rest, "bc");
    // Draining the buffer does not clear the error, because the hang-up persists.
    EXPECT_EQ(ports.ErrorState(0) & SerialIoError, SerialIoError);
}

// Whether the line is in exclusive mode (TIOCEXCL), asked through a descriptor of its own;
// nothing where the question cannot be put: qemu-user (7.2) does not translate TIOCGEXCL and
// answers ENOSYS, which the kernel itself never gives for a terminal.
std::optional<bool> ExclusiveMode(const std::string& device) {
    // O_NONBLOCK and O_NOCTTY keep this probe from waiting on the line or making it the
    // controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    const bool asked = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    // errno is taken here, right after the ioctl, because close could overwrite it.
    const bool untranslated = fd >= 0 && !asked && errno == ENOSYS;
    if (fd >= 0) ::close(fd);
    if (untranslated) return std::nullopt;
    return asked && exclusive != 0;
}

TEST_F(SerialPortsTest, IsExclusiveAndReleasedAtOnceByClose) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    SerialPorts other(dir.path());
    EXPECT_EQ(other.Open(0, "COM3"), 0);
    EXPECT_FALSE(other.IsOpen(0));
    // Starts as true, so runs without root neither ask nor skip.
    std::optional<bool> exclusive = true;
    if (::geteuid() == 0) {
        // Only root gets past exclusive mode to try; the holder's claim must stay.
        exclusive = ExclusiveMode(line.SlavePath());
        if (exclusive) {
            EXPECT_TRUE(*exclusive);
        }
    }

    ports.Close(0);
    EXPECT_FALSE(ports.IsOpen(0));
    EXPECT_GT(other.Open(0, "COM3"), 0);
    // Skipping only after the close-and-reopen checks lets those checks still count.
    if (!exclusive) GTEST_SKIP() << "the emulator cannot ask for exclusive mode (TIOCGEXCL)";
}

// Index 1 is refused, and the refused Open does not open index 0 either.
TEST_F(SerialPortsTest, OnlyPortZeroExists) {
    EXPECT_EQ(ports.Open(1, "COM3"), 0);
    EXPECT_FALSE(ports.IsOpen(0));
    EXPECT_FALSE(ports.IsOpen(1));
    EXPECT_GT(ports.Open(0, "COM3"), 0);
    EXPECT_FALSE(ports.IsOpen(1));
}

TEST_F(SerialPortsTest, RefusesWhatIsNoSerialDevice) {
    const fs::path absent = dir.path() / "absent";
    const fs::path plain = dir.path() / "plain.txt";
    std::ofstream(plain) << "not a port";
    dir.LinkPort("COM5", absent);
    dir.LinkPort("COM6", plain);
    fs::create_directory(dir.path() / "folder");
    dir.LinkPort("COM7", dir.path() / "folder");

    // COM1000000 has no entry in the ports folder, and "" and COM0 have no device path at all.
    for (const std::string name : {"COM5", "COM6", "COM7", "COM1000000", "", "COM0"}) {
        EXPECT_EQ(ports.Open(0, name), 0) << name;
        EXPECT_FALSE(ports.IsOpen(0)) << name;
    }
    // Open must not create the missing target or write to the plain file.
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(ReadFile(plain), "not a port");
}

TEST_F(SerialPortsTest, FailedOpenLeavesNothingOpen) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    // The failed Open on port 0 also releases COM3, which the second instance then opens.
    EXPECT_EQ(ports.Open(0, "COM1000000"), 0);
    EXPECT_FALSE(ports.IsOpen(0));
    SerialPorts other(dir.path());
    EXPECT_GT(other.Open(0, "COM3"), 0);
}

TEST_F(SerialPortsTest, HangUpIsAnIoErrorForAsLongAsItLasts) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    line.CloseMaster();

    EXPECT_EQ(ports.ErrorState(0) & SerialIoError, SerialIoError);
    EXPECT_EQ(ports.BytesWaiting(0), 0);
    EXPECT_EQ(ports.ErrorState(0) & SerialIoError, SerialIoError);
    unsigned char byte = 0;
    EXPECT_EQ(ports.ReadByte(0, byte), 0);
    EXPECT_EQ(ports.WriteText(0, "VS+"), 0);
    // A hang-up does not close the port: it stays open with the error flag set, and reads and
    // writes return 0.
    EXPECT_TRUE(ports.IsOpen(0));
}

TEST_F(SerialPortsTest, ClosedPortDoesNothing) {
    unsigned char byte = 0x5A;
    line.Send("abc");
    EXPECT_EQ(ports.BytesWaiting(0), 0);
    EXPECT_EQ(ports.ReadByte(0, byte), 0);
    // A read from a closed port leaves the caller's byte untouched.
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(ports.WriteText(0, "VS+"), 0);
    EXPECT_EQ(ports.ErrorState(0), 0u);
}

TEST_F(SerialPortsTest, WriteGivesUpWhenTheLineTakesNoMore) {
    ASSERT_GT(ports.Open(0, "COM3"), 0);
    // Nobody reads the master, so the queue fills; a write into the full queue
    // must come back with what it managed instead of blocking.
    int written = 0;
    // The bound ends the loop if the queue never fills.
    for (int i = 0; i < 1'000'000; ++i) {
        written = ports.WriteText(0, "K");
        if (written == 0) break;
    }
    EXPECT_EQ(written, 0);
    // A three-byte write into the full queue returns fewer than 3 instead of blocking.
    EXPECT_LT(ports.WriteText(0, "K03"), 3);
}

}  // namespace
}  // namespace hp::platform

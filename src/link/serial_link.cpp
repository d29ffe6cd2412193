#include "link/serial_link.h"

#include <QString>

#include "link/frame_receiver.h"
#include "platform/pause.h"

namespace hp::link {

namespace {

constexpr int StatusLine = 11;
constexpr int TextColour = 1;
constexpr uint32_t Green = 0x0000FF00;  // red + green * 256 + blue * 65536
constexpr uint32_t Red = 0x000000FF;

void ShowStatus(platform::Toolkit& toolkit, const std::string& text, uint32_t colour) {
    toolkit.controls.SetText(StatusLine, QString::fromStdString(text));
    toolkit.controls.SetColor(StatusLine, TextColour, colour);
}

// Port 0 of the serial line, as the receiver reads it.
class SerialPortReader final : public PortReader {
public:
    explicit SerialPortReader(platform::SerialPorts& serial) : serial_(serial) {}

    bool IsOpen() override { return serial_.IsOpen(0); }
    int BytesWaiting() override { return serial_.BytesWaiting(0); }
    int ReadByte(unsigned char& byte) override { return serial_.ReadByte(0, byte); }

private:
    platform::SerialPorts& serial_;
};

}  // namespace

void OpenPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName) {
    // The first bytes of a frame from a pulled device must not join the next device's first
    // frame.
    StartHunting(link);
    if (link.PortHandle > 0) {
        toolkit.serial.Close(0);
        link.PortHandle = 0;
        platform::Pause1ms();
    }
    link.PortHandle = toolkit.serial.Open(0, portName);
    platform::Pause1ms();

    if (link.PortHandle > 0) {
        ShowStatus(toolkit, " Порт " + portName + " открыт.", Green);
        link.UnavailableShown = 0;
        return;
    }
    // Retries of the same port fail silently; a different port that fails is named.
    if (link.UnavailableShown != 0 && link.UnavailableName == portName) return;
    ShowStatus(toolkit, " Порт " + portName + " недоступен.", Red);
    link.UnavailableShown = 1;
    link.UnavailableName = portName;
}

void CheckPort(platform::Toolkit& toolkit, LinkState& link, const std::string& portName) {
    if (link.PortHandle <= 0) {
        OpenPort(toolkit, link, portName);
    } else if (toolkit.serial.ErrorState(0) != 0) {
        OpenPort(toolkit, link, portName);
    }
}

void ClosePort(platform::Toolkit& toolkit, LinkState& link) {
    toolkit.serial.CloseAll();
    link.PortHandle = 0;
}

void PollPort(platform::Toolkit& toolkit, LinkState& link) {
    SerialPortReader port(toolkit.serial);
    PollPort(port, link);
}

}  // namespace hp::link

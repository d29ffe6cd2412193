#include "panel/status_display.h"

#include <QString>

#include "panel/panel_layout.h"

namespace hp::panel {

namespace {

// Indices of the status words and what they mean.
constexpr int SetTemp = 1;
constexpr int FanLevel = 3;
constexpr int Recirculation = 5;
constexpr int AirDistribution = 7;
constexpr int ControlMode = 9;
constexpr int InsideSign = 11;
constexpr int InsideTemp = 12;
constexpr int OutsideSign = 14;
constexpr int OutsideTemp = 15;
constexpr int Compressor = 17;

// The watched words in display order. A temperature label shows its sign word too, so a
// change of either redraws it (near 0 degrees the sign is the reading that matters), once.
struct Watched {
    int word;
    int sign = -1;
};
constexpr Watched kWatched[] = {
    {SetTemp},  {ControlMode},   {OutsideTemp, OutsideSign}, {InsideTemp, InsideSign},
    {FanLevel}, {Recirculation}, {AirDistribution},          {Compressor}};

// A sign character and a magnitude, then "C". A character code of 0 ends the text there.
QString Temperature(uint16_t sign, uint16_t magnitude) {
    if (sign == 0) return {};
    return QString(QChar(static_cast<char16_t>(sign))) + QString::number(magnitude) +
           QStringLiteral("C");
}

void ShowWord(platform::Toolkit& tk, const link::StatusArray& words, int index) {
    platform::Controls& c = tk.controls;
    auto picture = [&tk](int number) { return tk.pictures.Pixmap(number); };
    const uint16_t v = words[index];
    switch (index) {
        case SetTemp:
            c.SetText(SetTempLabel, v == 31   ? QStringLiteral("Hi")
                                    : v == 15 ? QStringLiteral("Lo")
                                              : QString::number(v));
            break;
        case ControlMode:
            c.SetText(ControlModeButton,
                      v == 0 ? QStringLiteral("Ручное") : QStringLiteral("Авто"));
            break;
        case OutsideTemp:
            c.SetText(OutsideLabel, QStringLiteral("Улица:") + Temperature(words[OutsideSign], v));
            break;
        case InsideTemp:
            c.SetText(InsideLabel, Temperature(words[InsideSign], v));
            break;
        case FanLevel:
            // Fills from the bottom: level 1 lights the lowest segment.
            for (int k = 1; k <= 11; ++k) {
                c.SetPicture(LastBarSegment + 1 - k, picture(v >= k ? BarLit : BarUnlit));
            }
            break;
        case Recirculation:
            c.SetPicture(RecirculationButton, picture(v == 0 ? RecirculationOff : RecirculationOn));
            c.SetPicture(RecirculationOverlay,
                         picture(v == 0 ? BlankOverlay : RecirculationArrows));
            break;
        case AirDistribution:
            c.SetPicture(FaceOverlay, picture(BlankOverlay));
            c.SetPicture(FeetOverlay, picture(BlankOverlay));
            c.SetPicture(WindscreenOverlay, picture(BlankOverlay));
            c.SetPicture(Mode0Button, picture(v == 0 ? Mode0Active : Mode0Idle));
            if (v == 0) c.SetPicture(FaceOverlay, picture(FaceArrows));
            c.SetPicture(Mode1Button, picture(v == 1 ? Mode1Active : Mode1Idle));
            if (v == 1) c.SetPicture(FeetOverlay, picture(FeetArrows));
            c.SetPicture(Mode2Button, picture(v == 2 ? Mode2Active : Mode2Idle));
            if (v == 2) {
                c.SetPicture(FaceOverlay, picture(FaceArrows));
                c.SetPicture(FeetOverlay, picture(FeetArrows));
            }
            c.SetPicture(Mode3Button, picture(v == 3 ? Mode3Active : Mode3Idle));
            if (v == 3) c.SetPicture(WindscreenOverlay, picture(WindscreenArrows));
            break;
        case Compressor:
            c.SetPicture(CompressorButton, picture(v == 0 ? CompressorOff : CompressorOn));
            break;
        default:
            break;
    }
}

}  // namespace

void StatusDisplay(platform::Toolkit& toolkit, link::LinkState& link, DisplayState& display) {
    link.FrameReady = 0;
    const link::StatusArray& words = link.StatusWords;
    link::StatusArray& shown = display.ShownStatus;
    // The start-up look is no value the unit reported: the first frame draws every word,
    // a 0 included.
    const bool first = !display.FrameShown;
    display.FrameShown = true;
    for (const Watched& w : kWatched) {
        const bool signChanged = w.sign >= 0 && words[w.sign] != shown[w.sign];
        if (!first && !signChanged && words[w.word] == shown[w.word]) continue;
        shown[w.word] = words[w.word];
        if (w.sign >= 0) shown[w.sign] = words[w.sign];
        ShowWord(toolkit, words, w.word);
    }
}

}  // namespace hp::panel

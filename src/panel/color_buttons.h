#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRgb>

#include <cstdint>
#include <vector>

#include "platform/toolkit.h"

namespace hp::panel {

// Colours are 0x00BBGGRR. Two marker values stand for "no colour of its own".
constexpr uint32_t SystemColor = 0xFFFFFFFF;  // the system's button colour of that kind
constexpr uint32_t KeepColor = 0xFF000001;    // unchanged on a registered button, else SystemColor

// One mode per registration; a record keeps the OR of every mode it was given.
constexpr uint32_t ModeColors = 1024;
constexpr uint32_t ModeTwoColors = 2048;
constexpr uint32_t ModePicture = 4096;
constexpr uint32_t ModeTwoPictures = 8192;

// What the richer modes need beyond the text and face colours. Picture 0: none.
struct FaceExtras {
    uint32_t SecondTextColor = SystemColor;
    uint32_t SecondFaceColor = SystemColor;
    int32_t Picture = 0;
    int32_t SecondPicture = 0;
};

enum class ColorKind { Text, Face };

struct ColorButtonRecord {
    int32_t Control = 0;
    QPointer<platform::FaceButton> Window;
    uint32_t TextColor = 0;
    uint32_t FaceColor = 0;
    uint32_t SecondFaceColor = 0;
    uint32_t SecondTextColor = 0;
    int32_t Picture = 0;
    int32_t SecondPicture = 0;
    uint32_t Mode = 0;
    uint32_t SavedStyle = 0;  // StyleLeft, StyleRight and StyleMultiLine as first found
    QImage NormalFace;        // null: none
    QImage SecondFace;        // shown while pushed or checked
    QImage GreyedFace;        // 8-bit grey, shown when painted while disabled
};

// A button whose changes the module watches. The button has handled every change
// itself before the watcher hears of it, so there is no previous procedure to call.
struct SubclassRecord {
    int32_t Control = 0;
    QPointer<platform::FaceButton> Window;
};

// A colour read through the application palette when it is SystemColor.
uint32_t ResolveColor(uint32_t color, ColorKind kind);

// The face as an 8-bit image over `palette`, each pixel the palette grey nearest to its colour.
// A null image when there is no face or no palette.
QImage GreyFace(const QImage& face, const QList<QRgb>& palette);

// Gives chosen push buttons faces of chosen colours, kept up to date as the buttons
// change. Gives every button back when it is freed or destroyed; the toolkit must outlive it.
class ColorButtons {
public:
    explicit ColorButtons(platform::Toolkit& toolkit);
    ~ColorButtons();
    ColorButtons(const ColorButtons&) = delete;
    ColorButtons& operator=(const ColorButtons&) = delete;

    int InitColorButtons();
    // AttachColorButton with ModeColors and no extras.
    uint32_t SetButtonColors(int control, uint32_t text, uint32_t face);
    // The button's accumulated mode flags, or 0 when `control` names no push or picture button.
    uint32_t AttachColorButton(int control, uint32_t text, uint32_t face, const FaceExtras* extras,
                               uint32_t mode);
    int FreeColorButtons();

    const std::vector<ColorButtonRecord>& ColorButtonList() const { return colorButtonList_; }
    const std::vector<SubclassRecord>& SubclassList() const { return subclassList_; }
    const QList<QRgb>& GreyPalette() const { return greyPalette_; }

private:
    using FaceProcedure = void (ColorButtons::*)(platform::FaceButton& window,
                                                 platform::ButtonChange change, int value);

    ColorButtonRecord* FindRecord(const platform::FaceButton* window);
    void PaintFaces(ColorButtonRecord& record, platform::FaceButton& window, uint32_t text,
                    uint32_t face, uint32_t secondText, uint32_t secondFace, uint32_t savedStyle,
                    int picture, int secondPicture);
    void SubclassControl(int control, FaceProcedure procedure);
    void ButtonFaceProc(platform::FaceButton& window, platform::ButtonChange change, int value);

    platform::Toolkit& toolkit_;
    std::vector<ColorButtonRecord> colorButtonList_;
    std::vector<SubclassRecord> subclassList_;
    QList<QRgb> greyPalette_;
};

}  // namespace hp::panel

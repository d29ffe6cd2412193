/*
 * Table-driven tests of StatusDisplay, which draws status words from a LinkState onto panel
 * controls. Each case writes its frames into the link one after another, sets FrameReady, calls
 * StatusDisplay with a DisplayState kept across calls, and checks that FrameReady was cleared. It
 * then compares each listed control's text or shown picture. The DisplayState lets an unchanged
 * word skip redrawing, while the first call draws every word, zeros included; separate tests prove
 * that an identical frame, signed temperatures included, touches no control.
 */
#include "panel/status_display.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

#include "support/panel_fixture.h"
#include "support/qt_application.h"

namespace {

using Frame = std::vector<std::pair<int, uint16_t>>;  // word index, value

// Expected state of one control: its text when text is set, otherwise the picture number it shows.
struct Shown {
    int control;
    const char* text;  // nullptr: check the picture instead
    int picture;
};

// frames are applied cumulatively: each one only overwrites the words it lists, so a later frame
// builds on the earlier ones.
struct Case {
    const char* name;
    std::vector<Frame> frames;  // shown one after the other
    std::vector<Shown> expected;
};

// Cases print as their names, not as bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Expected pictures for the bar on controls 100 to 110: control n shows 4 when 111 - n <= lit,
// else 3. For lit 5, controls 106 to 110 show 4 and 100 to 105 show 3; lit 11 lights all of them.
std::vector<Shown> Bar(int lit) {
    std::vector<Shown> rows;
    for (int n = 100; n <= 110; ++n) rows.push_back({n, nullptr, (111 - n) <= lit ? 4 : 3});
    return rows;
}

// Words shown by the cases: 1 on control 120 ("Hi" for 31, "Lo" for 15, else the number); 9 on 98;
// a sign character in 14 and a magnitude in 15 on 12; a sign in 11 and a magnitude in 12 on 13; 5,
// 17 and 7 as pictures. A sign word of 0 ends the text, leaving only the label or nothing. Cases
// with two frames check that a change back, such as 16 then 0, still redraws.
std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"SetTempHi", {{{1, 31}}}, {{120, "Hi", 0}}},
        {"SetTempLo", {{{1, 15}}}, {{120, "Lo", 0}}},
        {"SetTempNumber", {{{1, 30}}}, {{120, "30", 0}}},
        {"SetTempFirstZeroShowsZero", {{{1, 0}}}, {{120, "0", 0}}},
        {"SetTempZeroAfterAnother", {{{1, 16}}, {{1, 0}}}, {{120, "0", 0}}},
        {"SetTempHuge", {{{1, 65535}}}, {{120, "65535", 0}}},
        {"Automatic", {{{9, 1}}}, {{98, "Авто", 0}}},
        {"BackToManual", {{{9, 7}}, {{9, 0}}}, {{98, "Ручное", 0}}},
        {"Outside", {{{14, '-'}, {15, 5}}}, {{12, "Улица:-5C", 0}}},
        {"OutsideSignAloneRedraws", {{{14, '-'}, {15, 3}}, {{14, '+'}}}, {{12, "Улица:+3C", 0}}},
        {"InsideSignAloneRedraws", {{{11, '+'}, {12, 1}}, {{11, '-'}}}, {{13, "-1C", 0}}},
        {"SignAndMagnitudeTogether",
         {{{14, '+'}, {15, 5}}, {{14, '-'}, {15, 2}}},
         {{12, "Улица:-2C", 0}}},
        {"OutsideSignZeroEndsText", {{{14, 0}, {15, 7}}}, {{12, "Улица:", 0}}},
        {"OutsideFirstZeroShowsZero", {{{14, '+'}, {15, 0}}}, {{12, "Улица:+0C", 0}}},
        {"Inside", {{{11, '+'}, {12, 21}}}, {{13, "+21C", 0}}},
        {"InsideSignZeroShowsNothing", {{{11, 0}, {12, 21}}}, {{13, "", 0}}},
        {"RecirculationOn", {{{5, 255}}}, {{116, nullptr, 15}, {93, nullptr, 21}}},
        {"RecirculationOff", {{{5, 1}}, {{5, 0}}}, {{116, nullptr, 16}, {93, nullptr, 22}}},
        {"CompressorOn", {{{17, 1}}}, {{117, nullptr, 24}}},
        {"CompressorOff", {{{17, 1}}, {{17, 0}}}, {{117, nullptr, 23}}},
        {"ModeZeroFirstShowsModeZero", {{{7, 0}}}, {{112, nullptr, 7}, {95, nullptr, 19}}},
        {"FirstFrameOfZerosDrawsEveryWord",
         {{}},
         {{120, "0", 0},
          {98, "Ручное", 0},
          {12, "Улица:", 0},
          {13, "", 0},
          {110, nullptr, 3},
          {116, nullptr, 16},
          {93, nullptr, 22},
          {112, nullptr, 7},
          {95, nullptr, 19},
          {117, nullptr, 23}}},
        {"Mode0",
         {{{7, 3}}, {{7, 0}}},
         {{112, nullptr, 7},
          {113, nullptr, 10},
          {114, nullptr, 12},
          {115, nullptr, 14},
          {95, nullptr, 19},
          {94, nullptr, 22},
          {96, nullptr, 22}}},
        {"Mode2",
         {{{7, 2}}},
         {{112, nullptr, 8},
          {113, nullptr, 9},
          {114, nullptr, 12},
          {115, nullptr, 14},
          {95, nullptr, 19},
          {94, nullptr, 20},
          {96, nullptr, 22}}},
        {"Mode2Then1",
         {{{7, 2}}, {{7, 1}}},
         {{113, nullptr, 10}, {114, nullptr, 11}, {95, nullptr, 22}, {94, nullptr, 20}}},
        {"Mode3",
         {{{7, 3}}},
         {{115, nullptr, 13}, {96, nullptr, 18}, {95, nullptr, 22}, {94, nullptr, 22}}},
        {"ModeAboveThree",
         {{{7, 2}}, {{7, 7}}},
         {{112, nullptr, 8},
          {113, nullptr, 10},
          {114, nullptr, 12},
          {115, nullptr, 14},
          {95, nullptr, 22},
          {94, nullptr, 22},
          {96, nullptr, 22}}},
    };
    // Fan cases are appended so that Bar can build their rows. Fan200 expects the full bar, the
    // same as 11, and Fan0 turns a lit bar fully off.
    cases.push_back({"Fan0", {{{3, 5}}, {{3, 0}}}, Bar(0)});
    cases.push_back({"Fan5", {{{3, 5}}}, Bar(5)});
    cases.push_back({"Fan11", {{{3, 11}}}, Bar(11)});
    cases.push_back({"Fan200", {{{3, 200}}}, Bar(11)});
    return cases;
}

class StatusDisplayTest : public ::testing::TestWithParam<Case> {};

// A new PanelFixture and DisplayState per case, so the first frame of each case is drawn as a
// first frame.
TEST_P(StatusDisplayTest, ShowsWordsOnTheirControls) {
    PanelFixture panel;
    hp::link::LinkState link;
    hp::panel::DisplayState display;
    for (const Frame& frame : GetParam().frames) {
        for (auto [index, value] : frame) link.StatusWords[index] = value;
        link.FrameReady = 1;
        hp::panel::StatusDisplay(panel.tk, link, display);
        EXPECT_EQ(link.FrameReady, 0);
    }
    for (const Shown& s : GetParam().expected) {
        SCOPED_TRACE(s.control);
        if (s.text) {
            EXPECT_EQ(panel.tk.controls.Text(s.control), QString::fromUtf8(s.text));
        } else {
            EXPECT_EQ(panel.ShownPicture(s.control), s.picture);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Words, StatusDisplayTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call draws 22 on control 120. The text is then overwritten directly, and a second call
// with the same words must clear FrameReady without restoring "22".
TEST(StatusDisplay, UnchangedFrameTouchesNothing) {
    PanelFixture panel;
    hp::link::LinkState link;
    hp::panel::DisplayState display;
    link.StatusWords[1] = 22;
    hp::panel::StatusDisplay(panel.tk, link, display);
    // Changed behind the display's back: an identical frame must not redraw it.
    panel.tk.controls.SetText(120, "x");
    link.FrameReady = 1;
    hp::panel::StatusDisplay(panel.tk, link, display);
    EXPECT_EQ(panel.tk.controls.Text(120), "x");
    EXPECT_EQ(link.FrameReady, 0);
}

// Each sign combination gets its own fixture. The inner loop checks two identical frames after the
// first, so the skip holds on repeat as well as once.
TEST(StatusDisplay, UnchangedFrameWithSignsTouchesNeitherTemperature) {
    struct Signs {
        const char* name;
        uint16_t outside, inside;
    };
    const Signs cases[] = {
        {"both minus", '-', '-'}, {"outside minus", '-', '+'}, {"inside minus", '+', '-'}};
    for (const Signs& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture panel;
        hp::link::LinkState link;
        hp::panel::DisplayState display;
        link.StatusWords[14] = c.outside;
        link.StatusWords[15] = 4;
        link.StatusWords[11] = c.inside;
        link.StatusWords[12] = 18;
        hp::panel::StatusDisplay(panel.tk, link, display);
        // A second frame in the first one's place: a label redrawn would lose its mark.
        for (int repeat = 0; repeat < 2; ++repeat) {
            panel.tk.controls.SetText(12, "outside");
            panel.tk.controls.SetText(13, "inside");
            link.FrameReady = 1;
            hp::panel::StatusDisplay(panel.tk, link, display);
            EXPECT_EQ(panel.tk.controls.Text(12), "outside");
            EXPECT_EQ(panel.tk.controls.Text(13), "inside");
        }
    }
}

// Every word at 65535: 120 shows the plain number, since only 31 gives "Hi", 98 shows the
// automatic text, the bar is fully lit and control 112 shows picture 8.
TEST(StatusDisplay, EveryWordAtItsLargestValueRenders) {
    PanelFixture panel;
    hp::link::LinkState link;
    hp::panel::DisplayState display;
    link.StatusWords.fill(65535);
    hp::panel::StatusDisplay(panel.tk, link, display);
    EXPECT_EQ(panel.tk.controls.Text(120), "65535");
    EXPECT_EQ(panel.tk.controls.Text(98), QString::fromUtf8("Авто"));
    EXPECT_EQ(panel.ShownPicture(110), 4);
    EXPECT_EQ(panel.ShownPicture(112), 8);
}

}  // namespace

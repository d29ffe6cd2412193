/*
 * Tests loading, saving and start-up of the panel settings kept in Ardo_Setup.ini, using the
 * support helpers to write and read raw bytes in a temporary directory. A failed Open still goes
 * through LoadSettings, so fields read as zero before the defaults replace them. Nothing reaches
 * the disk until Flush. The remaining tests cover key lookup, the rewriting of hand-edited files,
 * the file's location and colour packing.
 */
#include "settings/panel_settings.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "support/settings_files.h"

namespace hp::settings {
namespace {

using testing::kMark;
using testing::kNewFile;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

class PanelSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    TempDir dir_;
    // Declared after dir_ so the temporary directory already exists when this path is built from
    // it.
    const fs::path path_ = dir_.path() / "Ardo_Setup.ini";
};

// The start-up sequence: open, load, and only when the open failed create and save defaults.
bool StartUp(SettingsFile& file, const fs::path& path, PanelSettings& settings) {
    bool opened = file.Open(path);
    LoadSettings(file, settings);
    if (!opened) {
        file.Create(path);
        SetNewFileDefaults(settings);
        SaveSettings(file, settings);
    }
    return opened;
}

TEST_F(PanelSettingsTest, FirstRunCreatesFileAndWritesDefaultsAtTheEnd) {
    SettingsFile file;
    PanelSettings settings;
    settings.PortIndex = 5;  // must be overwritten by the load
    // Open fails on the missing file, so StartUp returns false and takes the defaults path:
    // PortIndex reads 0 from the load, while BackgroundB 40 and WindowY 110 come from the
    // defaults.
    EXPECT_FALSE(StartUp(file, path_, settings));
    EXPECT_EQ(settings.PortIndex, 0);
    EXPECT_EQ(settings.BackgroundB, 40);
    EXPECT_EQ(settings.WindowY, 110);
    EXPECT_EQ(ReadBytes(path_), "");  // created at once, filled only by Flush
    file.Flush();
    EXPECT_EQ(ReadBytes(path_), kNewFile);
}

TEST_F(PanelSettingsTest, KilledFirstRunLeavesEmptyFileThatReadsZero) {
    {
        SettingsFile file;
        PanelSettings settings;
        StartUp(file, path_, settings);
    }  // no Flush: the process died
    EXPECT_EQ(ReadBytes(path_), "");

    SettingsFile file;
    PanelSettings settings;
    settings.BackgroundB = 99;
    // The empty file now opens, so no defaults are applied and every field reads 0; with nothing
    // changed, Flush writes nothing back.
    EXPECT_TRUE(StartUp(file, path_, settings));
    EXPECT_EQ(settings.BackgroundB, 0);
    EXPECT_EQ(settings.WindowY, 0);
    file.Flush();
    EXPECT_EQ(ReadBytes(path_), "");
}

TEST_F(PanelSettingsTest, LoadsEveryFieldFromItsOwnKey) {
    // Groups out of order, a lower-case x, and a colour component outside 0..255.
    WriteBytes(path_,
               kMark +
                   "\n[Положение окна XY]\nx=-5\nY=7\n"
                   "[Цвет текста RGB]\nЦвет текста B=10\nЦвет текста G=11\nЦвет текста R=12\n"
                   "[Цвет фона кнопок RGB]\nФон кнопки R=20\nФон кнопки G=21\nФон кнопки B=22\n"
                   "[Цвет фона RGB]\nФон R=300\nФон G=31\nФон B=32\n"
                   "[Номер порта -1]\nПорт=25\n");
    SettingsFile file;
    PanelSettings settings;
    settings.PortName = "COM3";
    ASSERT_TRUE(file.Open(path_));
    // Keys are found whatever the group order and letter case ('x' fills WindowX), values are
    // taken without range checks (background red 300), and PortName, which has no key, is left as
    // it was.
    LoadSettings(file, settings);
    EXPECT_EQ(settings.PortIndex, 25);
    EXPECT_EQ(settings.BackgroundR, 300);
    EXPECT_EQ(settings.BackgroundG, 31);
    EXPECT_EQ(settings.BackgroundB, 32);
    EXPECT_EQ(settings.ButtonFaceR, 20);
    EXPECT_EQ(settings.ButtonFaceG, 21);
    EXPECT_EQ(settings.ButtonFaceB, 22);
    EXPECT_EQ(settings.TextR, 12);
    EXPECT_EQ(settings.TextG, 11);
    EXPECT_EQ(settings.TextB, 10);
    EXPECT_EQ(settings.WindowX, -5);
    EXPECT_EQ(settings.WindowY, 7);
    EXPECT_EQ(settings.PortName, "COM3");
    EXPECT_FALSE(file.Changed());
}

TEST_F(PanelSettingsTest, SaveRewritesHandEditedFile) {
    // No "Y", no text colour group, an unknown group, comments, blank lines and odd spacing.
    WriteBytes(path_, kMark +
                          "\n; panel settings\n\n[Номер порта -1] was COM2\nПорт=1\n\n"
                          "[Цвет фона RGB]\nФон R=1\nФон G=2\nФон B=3\n"
                          "[Extra]\nkeep=me\n"
                          "[Цвет фона кнопок RGB]\n  Фон кнопки R = 4\nФон кнопки G = 5\n"
                          ";\tno blue\nФон кнопки B = 6\n"
                          "[Положение окна XY]\nx = 100\n");
    SettingsFile file;
    PanelSettings settings;
    ASSERT_TRUE(file.Open(path_));
    LoadSettings(file, settings);
    EXPECT_EQ(settings.WindowY, 0);
    EXPECT_EQ(settings.TextR, 0);
    settings.PortIndex = 6;  // the port dialog confirmed COM7
    SaveSettings(file, settings);
    file.Flush();
    // Saving normalises the whole file: CRLF line ends, 'key = value' spacing, blank lines and
    // text after a group's bracket dropped, comments rewritten as '; ' plus their text, the
    // unknown group kept in place, the key written as 'X', a missing key appended to its group and
    // a missing group appended to the file.
    EXPECT_EQ(ReadBytes(path_), kMark +
                                    "\r\n"
                                    "; panel settings\r\n"
                                    "[Номер порта -1]\r\n"
                                    "Порт = 6\r\n"
                                    "[Цвет фона RGB]\r\n"
                                    "Фон R = 1\r\n"
                                    "Фон G = 2\r\n"
                                    "Фон B = 3\r\n"
                                    "[Extra]\r\n"
                                    "keep = me\r\n"
                                    "[Цвет фона кнопок RGB]\r\n"
                                    "Фон кнопки R = 4\r\n"
                                    "Фон кнопки G = 5\r\n"
                                    "; \tno blue\r\n"
                                    "Фон кнопки B = 6\r\n"
                                    "[Положение окна XY]\r\n"
                                    "X = 100\r\n"
                                    "Y = 0\r\n"
                                    "[Цвет текста RGB]\r\n"
                                    "Цвет текста R = 0\r\n"
                                    "Цвет текста G = 0\r\n"
                                    "Цвет текста B = 0\r\n");
}

TEST(PanelSettings, NewFileDefaultsKeepThePort) {
    PanelSettings settings;
    settings.PortIndex = 7;
    settings.PortName = "COM8";
    settings.WindowX = 500;
    // The port fields survive while WindowX is reset to 0.
    SetNewFileDefaults(settings);
    EXPECT_EQ(settings.PortIndex, 7);
    EXPECT_EQ(settings.PortName, "COM8");
    EXPECT_EQ(settings.WindowX, 0);
}

TEST(PanelSettings, PathIsInTheWorkingDirectory) {
    TempDir dir;
    const fs::path saved = fs::current_path();
    // The working directory is restored before any assertion can fail, so later tests keep theirs.
    fs::current_path(dir.path());
    const fs::path path = SettingsPath();
    fs::current_path(saved);
    EXPECT_EQ(path, fs::canonical(dir.path()) / "Ardo_Setup.ini");
}

struct ColorCase {
    int32_t r, g, b;
    uint32_t expected;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Each expected value is r + 256·g + 65536·b modulo 2^32, so out-of-range parts spill into the
// next byte or wrap: {0, 0, 40} gives 40·65536 = 0x280000, and for kMax 0x7FFFFFFF + 0xFFFFFF00 +
// 0xFFFF0000 wraps to 0x7FFEFEFF.
const ColorCase kColorCases[] = {
    {0, 0, 40, 0x280000},
    {255, 255, 0, 0x00FFFF},
    {0, 0, 255, 0xFF0000},
    {256, 0, 0, 0x000100},  // carries into green: the same colour as green 1
    {300, 0, 0, 300},
    {0, 0, 256, 0x1000000},
    {-1, 0, 0, 0xFFFFFFFF},
    {kMin, kMin, kMin, 0x80000000},
    {kMax, kMax, kMax, 0x7FFEFEFF},
};

TEST(PanelSettings, ComposesColorsWithoutClamping) {
    for (const ColorCase& c : kColorCases) {
        SCOPED_TRACE(::testing::Message() << c.r << ", " << c.g << ", " << c.b);
        EXPECT_EQ(ComposeColor(c.r, c.g, c.b), c.expected);
    }
}

}  // namespace
}  // namespace hp::settings

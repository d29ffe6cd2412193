// The rendered themes: the default pictures fit the panel's layout, the plain fixture theme is
// told apart by colour, the sounds are valid clicks, and a second render gives the same bytes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "panel/app_icon.h"
#include "theme_table.h"

namespace {

using hp::theme::kThemePictures;
using hp::theme::ThemePicture;

QString ThemeDir(const char* name) {
    return qEnvironmentVariable("HP_BINARY_DIR") + "/theme/" + name;
}

QString PicturePath(const char* theme, const ThemePicture& picture) {
    return ThemeDir(theme) + "/Image/" +
           QString::fromUtf8(picture.file.data(), static_cast<qsizetype>(picture.file.size()));
}

const ThemePicture& Picture(int number) {
    return *std::find_if(kThemePictures.begin(), kThemePictures.end(),
                         [number](const ThemePicture& p) { return p.number == number; });
}

QImage Load(const char* theme, int number) {
    return QImage(PicturePath(theme, Picture(number))).convertToFormat(QImage::Format_ARGB32);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How two images of one size and format differ: in how many pixels, and by how much at most
// in any one channel, alpha included.
struct Difference {
    int pixels = 0;
    int largest = 0;
};

Difference Compare(const QImage& a, const QImage& b) {
    Difference difference;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int largest =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            difference.pixels += largest > 0;
            difference.largest = std::max(difference.largest, largest);
        }
    }
    return difference;
}

int CountAlpha(const QImage& image, bool opaque) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            count += opaque ? alpha == 255 : alpha == 0;
        }
    }
    return count;
}

TEST(DefaultTheme, EveryPictureHasTheTableSizeAndTransparency) {
    for (const ThemePicture& picture : kThemePictures) {
        SCOPED_TRACE(std::string(picture.file));
        const QImage image(PicturePath("default", picture));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), picture.width);
        EXPECT_EQ(image.height(), picture.height);
        // Every default picture lets something show through: the window, the button face or
        // the cabin beneath it.
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST(DefaultTheme, PicturesLeaveTheRightPartsClear) {
    // The blank overlay must not hide the cabin at all.
    const QImage blank = Load("default", 22);
    EXPECT_EQ(CountAlpha(blank, false), blank.width() * blank.height());

    // Overlays and button glyphs are mostly clear with a visible drawing; the button corners
    // stay clear so the coloured face shows round the glyph.
    for (int number : {18, 19, 20, 21, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 23, 24}) {
        SCOPED_TRACE(number);
        const QImage image = Load("default", number);
        const int area = image.width() * image.height();
        EXPECT_GT(CountAlpha(image, false), area / 3);
        EXPECT_GT(CountAlpha(image, true), area / 50);
        if (image.size() != QSize(80, 80)) continue;
        for (QPoint corner : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 79), QPoint(79, 79)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        }
    }

    // The cabin keeps clear where the temperature labels stand over it (window positions
    // (110, 17) 160 x 28 and (550, 230) 90 x 35; the picture's corner is at (100, 10)).
    const QImage cabin = Load("default", 17);
    for (QRect label : {QRect(10, 7, 160, 28), QRect(450, 220, 90, 35)}) {
        int drawn = 0;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x)
                drawn += qAlpha(cabin.pixel(x, y)) != 0;
        }
        EXPECT_EQ(drawn, 0) << label.x() << "," << label.y();
    }

    // Bar segments fill their 15-pixel pitch but for a clear gap in the last rows.
    for (int number : {3, 4}) {
        SCOPED_TRACE(number);
        const QImage segment = Load("default", number);
        EXPECT_EQ(qAlpha(segment.pixel(40, 6)), 255);
        for (int x = 0; x < segment.width(); ++x) {
            EXPECT_EQ(qAlpha(segment.pixel(x, 13)), 0);
            EXPECT_EQ(qAlpha(segment.pixel(x, 14)), 0);
        }
    }
}

TEST(DefaultTheme, TwoStatePicturesDiffer) {
    // (first, second): unlit/lit, active/not active, on/off, link alive/lost.
    const int pairs[][2] = {{3, 4},   {7, 8},   {9, 10},  {11, 12}, {13, 14},
                            {15, 16}, {23, 24}, {50, 51}, {5, 6}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        EXPECT_NE(Load("default", pair[0]), Load("default", pair[1]));
    }
    // The four modes look different from each other, lit and unlit.
    for (int first : {7, 9, 11, 13}) {
        for (int second : {7, 9, 11, 13}) {
            if (first < second) {
                EXPECT_NE(Load("default", first), Load("default", second)) << first << second;
                EXPECT_NE(Load("default", first + 1), Load("default", second + 1))
                    << first + 1 << second + 1;
            }
        }
    }
}

#ifdef HP_CROSS_BUILT
// The files were drawn on the build machine and the icon here on the target: Qt's raster engine
// rounds anti-aliased edges a little differently on each kind of processor.
constexpr int kIconRounding = 1;
#else
constexpr int kIconRounding = 0;
#endif

TEST(DefaultTheme, IconFilesAreTheProgramsIconAndTheDesktopEntryFindsThem) {
    for (int size : hp::theme::kAppIconSizes) {
        SCOPED_TRACE(size);
        const QImage file(ThemeDir("default") + QString("/icons/heater-panel-%1.png").arg(size));
        ASSERT_EQ(file.size(), QSize(size, size));
        const QImage drawn = hp::panel::RenderAppIcon(size).convertToFormat(QImage::Format_ARGB32);
        const Difference difference = Compare(file.convertToFormat(QImage::Format_ARGB32), drawn);
        EXPECT_LE(difference.largest, kIconRounding) << difference.pixels << " pixels differ";
    }
    const QString entry = QString::fromUtf8(ReadAll(ThemeDir("default") + "/heater-panel.desktop"));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nExec=heater-panel\n"));
    const qsizetype icon = entry.indexOf("\nIcon=");
    ASSERT_GE(icon, 0);
    const QString icon_path = entry.mid(icon + 6, entry.indexOf('\n', icon + 1) - icon - 6);
    EXPECT_EQ(QImage(icon_path).size(), QSize(256, 256)) << icon_path.toStdString();
}

TEST(PlainTheme, EveryPictureIsOneOpaqueColourOfItsOwn) {
    for (const ThemePicture& picture : kThemePictures) {
        SCOPED_TRACE(std::string(picture.file));
        const QImage image = Load("plain", picture.number);
        ASSERT_EQ(image.size(), QSize(picture.width, picture.height));
        const QRgb expected = 0xff000000u | picture.plain_rgb;
        bool solid = true;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) solid = solid && image.pixel(x, y) == expected;
        }
        EXPECT_TRUE(solid);
    }
    // A screenshot must tell every pair apart despite scaling or blending at the edges.
    for (const ThemePicture& a : kThemePictures) {
        for (const ThemePicture& b : kThemePictures) {
            if (a.number >= b.number) continue;
            const int distance = std::abs(qRed(a.plain_rgb) - qRed(b.plain_rgb)) +
                                 std::abs(qGreen(a.plain_rgb) - qGreen(b.plain_rgb)) +
                                 std::abs(qBlue(a.plain_rgb) - qBlue(b.plain_rgb));
            EXPECT_GE(distance, 80) << a.number << " and " << b.number;
        }
    }
}

struct Wav {
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;
    int format = 0;
    std::vector<std::int16_t> samples;
};

std::uint32_t Le(const QByteArray& bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

Wav ParseWav(const QByteArray& bytes) {
    Wav wav;
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ") return wav;
    if (Le(bytes, 4, 4) != static_cast<std::uint32_t>(bytes.size() - 8)) return wav;
    wav.format = static_cast<int>(Le(bytes, 20, 2));
    wav.channels = static_cast<int>(Le(bytes, 22, 2));
    wav.sample_rate = static_cast<int>(Le(bytes, 24, 4));
    wav.bits = static_cast<int>(Le(bytes, 34, 2));
    if (bytes.mid(36, 4) != "data" ||
        Le(bytes, 40, 4) != static_cast<std::uint32_t>(bytes.size() - 44))
        return wav;
    for (qsizetype at = 44; at + 1 < bytes.size(); at += 2) {
        wav.samples.push_back(static_cast<std::int16_t>(Le(bytes, at, 2)));
    }
    return wav;
}

int Peak(const Wav& wav) {
    int peak = 0;
    for (std::int16_t sample : wav.samples) peak = std::max(peak, std::abs(int{sample}));
    return peak;
}

TEST(Sounds, AreShortMonoClicksAndTheSecondIsSofter) {
    for (const char* theme : {"default", "plain"}) {
        SCOPED_TRACE(theme);
        const Wav click = ParseWav(ReadAll(ThemeDir(theme) + "/sound/Sound01.wav"));
        const Wav soft = ParseWav(ReadAll(ThemeDir(theme) + "/sound/Sound02.wav"));
        for (const Wav* wav : {&click, &soft}) {
            EXPECT_EQ(wav->format, 1);
            EXPECT_EQ(wav->channels, 1);
            EXPECT_EQ(wav->bits, 16);
            ASSERT_GT(wav->sample_rate, 0);
            const double ms = 1000.0 * static_cast<double>(wav->samples.size()) / wav->sample_rate;
            EXPECT_GE(ms, 20);
            EXPECT_LE(ms, 40);
            // Silent at both ends, so playback starts and stops without a pop.
            ASSERT_FALSE(wav->samples.empty());
            EXPECT_LE(std::abs(int{wav->samples.front()}), 64);
            EXPECT_LE(std::abs(int{wav->samples.back()}), 64);
        }
        EXPECT_GT(Peak(click), 8000);
        EXPECT_LT(Peak(soft), Peak(click));
        EXPECT_GT(Peak(soft), 2000);
    }
}

TEST(Rendering, IsReproducible) {
#ifdef HP_CROSS_BUILT
    // make-theme is the build machine's program here, which that machine's own tests render
    // again; and under qemu-user (7.2) QProcess starts nothing: the emulator refuses the clone
    // with CLONE_PIDFD that Qt starts processes with.
    GTEST_SKIP() << "make-theme is built for the build machine in a cross build";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess render;
    render.start(HP_MAKE_THEME, {dir.path()});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();

    const QString built = ThemeDir("default");
    int compared = 0;
    QDirIterator files(built, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(built).relativeFilePath(path);
        QByteArray expected = ReadAll(path);
        QByteArray actual = ReadAll(dir.filePath(relative));
        // The desktop entry names its icon by absolute path, so it differs only by the folder.
        if (relative.endsWith(".desktop")) {
            expected.replace(built.toUtf8(), "<dir>");
            actual.replace(dir.path().toUtf8(), "<dir>");
        }
        EXPECT_EQ(actual, expected) << relative.toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 24 + 2 + 5 + 1);
}

}  // namespace

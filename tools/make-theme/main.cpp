// make-theme: renders the panel's default theme, or with --plain the solid-colour fixture
// theme the tests recognise pictures by, into <out>/Image, <out>/sound (and for the default
// theme <out>/icons and <out>/heater-panel.desktop).

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string_view>

#include "panel/app_icon.h"
#include "pictures.h"
#include "sounds.h"
#include "theme_table.h"

namespace {

// Passes the view's size explicitly, because a string_view need not be null-terminated.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Fails on a failed open, a short write or a failed flush, printing the path; main still goes on
// to the other files.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "make-theme: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The format is named explicitly, so the file is PNG whatever its extension. On failure the
// writer's own error text is printed.
bool WritePng(const QString& path, const QImage& image) {
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "make-theme: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// Fills the icon path into Icon= and encodes the entry as UTF-8, since it holds non-ASCII text.
QByteArray DesktopEntry(const QString& icon_path) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Heater panel\n"
               "Name[ru]=Панель управления отопителем\n"
               "Comment=Control panel for a vehicle heater on a serial line\n"
               "Exec=heater-panel\n"
               "Icon=%1\n"
               "Terminal=false\n"
               "Categories=Utility;\n")
        .arg(icon_path)
        .toUtf8();
}

}  // namespace

int main(int argc, char** argv) {
    bool plain = false;
    QString out;
    // --plain is accepted anywhere, along with exactly one argument not starting with '-'. Any
    // other option or a second directory clears out, which leads to the usage message and exit
    // status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--plain") {
            plain = true;
        } else if (out.isEmpty() && !arg.starts_with('-')) {
            out = QString::fromLocal8Bit(argv[i]);
        } else {
            out.clear();
            break;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: make-theme [--plain] <output-dir>\n");
        return 2;
    }

    const QDir root(out);
    // The plain theme gets no icons folder because it writes no icons and no desktop entry.
    const QStringList folders =
        plain ? QStringList{"Image", "sound"} : QStringList{"Image", "sound", "icons"};
    for (const QString& folder : folders) {
        if (!root.mkpath(folder)) {
            std::fprintf(stderr, "make-theme: cannot create %s\n",
                         qPrintable(root.filePath(folder)));
            return 1;
        }
    }

    bool ok = true;
    for (const hp::theme::ThemePicture& picture : hp::theme::kThemePictures) {
        const QImage image = plain ? hp::theme::RenderPlainPicture(picture)
                                   : hp::theme::RenderDefaultPicture(picture);
        // The call comes before && ok, so every file is still attempted after a failure; the exit
        // status is 1 if any of them failed.
        ok = WritePng(root.filePath("Image/" + ToQString(picture.file)), image) && ok;
    }
    for (std::string_view sound : hp::theme::kThemeSounds) {
        const QString path = root.filePath("sound/" + ToQString(sound));
        ok = WriteFile(path, hp::theme::RenderSound(sound)) && ok;
    }
    if (!plain) {
        QString largest;
        for (int size : hp::theme::kAppIconSizes) {
            // After the loop, largest holds the absolute path of the last size in kAppIconSizes,
            // and the desktop entry points at that file.
            largest = root.absoluteFilePath(QStringLiteral("icons/heater-panel-%1.png").arg(size));
            ok = WritePng(largest, hp::panel::RenderAppIcon(size)) && ok;
        }
        ok = WriteFile(root.filePath("heater-panel.desktop"), DesktopEntry(largest)) && ok;
    }
    return ok ? 0 : 1;
}

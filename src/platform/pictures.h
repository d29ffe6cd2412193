#pragma once

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <map>

#include "platform/picture_decoders.h"

namespace hp::platform {

// Pictures under small fixed numbers. A number whose file could not be loaded stays empty, and
// every query on an empty number answers "nothing" instead of failing.
class Pictures {
public:
    // false leaves the number empty, dropping any picture loaded there before.
    bool Load(int number, const std::filesystem::path& file, const PictureDecoders& decoders);
    bool Has(int number) const;
    // nullptr when empty; valid until the number is loaded again or the store is cleared.
    const QImage* Get(int number) const;
    // A null pixmap when empty. Needs a QGuiApplication. Every call for one picture gives
    // the same pixmap, which shares the picture's pixels instead of holding a copy.
    QPixmap Pixmap(int number) const;
    int Width(int number) const;   // 0 when empty
    int Height(int number) const;  // 0 when empty
    void Clear();

private:
    std::map<int, QImage> images_;
    mutable std::map<int, QPixmap> pixmaps_;
};

}  // namespace hp::platform

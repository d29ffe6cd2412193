#include "platform/pictures.h"

namespace hp::platform {

bool Pictures::Load(int number, const std::filesystem::path& file,
                    const PictureDecoders& decoders) {
    images_.erase(number);
    pixmaps_.erase(number);
    std::optional<QImage> image = decoders.DecodeFile(file);
    if (!image || image->isNull()) return false;
    images_.emplace(number, std::move(*image));
    return true;
}

bool Pictures::Has(int number) const {
    return images_.contains(number);
}

const QImage* Pictures::Get(int number) const {
    const auto it = images_.find(number);
    return it == images_.end() ? nullptr : &it->second;
}

QPixmap Pictures::Pixmap(int number) const {
    const QImage* image = Get(number);
    if (!image) return QPixmap();
    auto [it, made] = pixmaps_.try_emplace(number);
    // Kept in the picture's own format, a pixmap is a second reference to its pixels, not a
    // converted copy (the whole background picture would be held twice); the pixels are
    // premultiplied while they are painted, which looks the same.
    if (made) it->second = QPixmap::fromImage(*image, Qt::NoFormatConversion);
    return it->second;
}

int Pictures::Width(int number) const {
    const QImage* image = Get(number);
    return image ? image->width() : 0;
}

int Pictures::Height(int number) const {
    const QImage* image = Get(number);
    return image ? image->height() : 0;
}

void Pictures::Clear() {
    pixmaps_.clear();
    images_.clear();
}

}  // namespace hp::platform

#include "platform/pictures.h"

namespace hp::platform {

bool Pictures::Load(int number, const std::filesystem::path& file,
                    const PictureDecoders& decoders) {
    images_.erase(number);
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
    return image ? QPixmap::fromImage(*image) : QPixmap();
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
    images_.clear();
}

}  // namespace hp::platform

#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hp::platform {

// Limits for pictures from disk: a header may declare any size, so anything beyond these is
// refused before pixel memory is allocated.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 25;  // 128 MiB as ARGB32
inline constexpr std::uintmax_t kMaxPictureFileBytes = std::uintmax_t{64} << 20;

struct PictureDecoder {
    std::string name;                                      // "JPEG", "PNG"
    bool (*matches)(std::span<const unsigned char> head);  // by the file's signature
    // Returns QImage::Format_ARGB32 (not premultiplied) with the alpha channel kept.
    std::optional<QImage> (*decode)(std::span<const unsigned char> bytes);
};

class PictureDecoders {
public:
    // Decoders are tried in registration order.
    void Register(const PictureDecoder& decoder);
    void Clear();
    size_t Count() const;

    // Reads the whole file and decodes it with the first decoder whose signature matches.
    // nullopt when the file is missing, unreadable, too large, of unknown kind or broken.
    std::optional<QImage> DecodeFile(const std::filesystem::path& file) const;

private:
    std::vector<PictureDecoder> decoders_;
};

// libjpeg: output is opaque RGB (greyscale and CMYK are converted).
void RegisterJpegDecoder(PictureDecoders& decoders);
// libpng: every colour type and bit depth becomes 8-bit RGBA.
void RegisterPngDecoder(PictureDecoders& decoders);

}  // namespace hp::platform

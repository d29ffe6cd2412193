// Any bytes as a picture file, loaded the way the panel loads its pictures: the JPEG and PNG
// decoders registered, the file chosen by its signature. For every input: no crash and no leak
// (AddressSanitizer and libFuzzer's leak check); a file that fails leaves its number without a
// picture, also where one was loaded before; a picture that loads is whole (a non-empty ARGB32
// image within the size limits), comes from a file with a PNG or JPEG signature, and decodes to
// the same pixels a second time.

#include <unistd.h>

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/picture_decoders.h"
#include "platform/pictures.h"

namespace {

namespace fs = std::filesystem;
using hp::platform::PictureDecoders;
using hp::platform::Pictures;

constexpr int kNumber = 7;

struct Scratch {
    fs::path dir;
    fs::path fuzzed;
    fs::path good;  // a small picture that loads

    Scratch() {
        const bool shm = ::access("/dev/shm", W_OK) == 0;
        std::string pattern =
            ((shm ? fs::path("/dev/shm") : fs::temp_directory_path()) / "hp-fuzz-pictures-XXXXXX")
                .string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch directory");
        dir = pattern;
        fuzzed = dir / "fuzzed.png";
        good = dir / "good.png";
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, 40));
        FUZZ_CHECK(image.save(QString::fromStdString(good.string()), "PNG"), "cannot write PNG");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const PictureDecoders& Decoders() {
    static const PictureDecoders decoders = [] {
        PictureDecoders d;
        hp::platform::RegisterJpegDecoder(d);
        hp::platform::RegisterPngDecoder(d);
        return d;
    }();
    return decoders;
}

bool HasSignature(const uint8_t* data, std::size_t size) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char kJpeg[3] = {0xFF, 0xD8, 0xFF};
    return (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) ||
           (size >= sizeof kJpeg && std::memcmp(data, kJpeg, sizeof kJpeg) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Scratch scratch;
    {
        std::ofstream out(scratch.fuzzed, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good(), "cannot write the input");
    }

    Pictures pictures;
    FUZZ_CHECK(pictures.Load(kNumber, scratch.good, Decoders()), "the good picture did not load");
    const bool loaded = pictures.Load(kNumber, scratch.fuzzed, Decoders());
    if (!loaded) {
        FUZZ_CHECK(!pictures.Has(kNumber) && pictures.Get(kNumber) == nullptr &&
                       pictures.Width(kNumber) == 0 && pictures.Height(kNumber) == 0,
                   "a failed load left a picture");
        return 0;
    }

    FUZZ_CHECK(HasSignature(data, size), "a picture from a file that is neither PNG nor JPEG");
    const QImage* image = pictures.Get(kNumber);
    FUZZ_CHECK(image != nullptr && !image->isNull(), "loaded, but no picture");
    FUZZ_CHECK(image->format() == QImage::Format_ARGB32, "format %d", image->format());
    const int width = image->width();
    const int height = image->height();
    FUZZ_CHECK(width > 0 && height > 0 && width <= hp::platform::kMaxPictureSide &&
                   height <= hp::platform::kMaxPictureSide &&
                   int64_t{width} * height <= hp::platform::kMaxPicturePixels,
               "size %d x %d", width, height);
    FUZZ_CHECK(pictures.Width(kNumber) == width && pictures.Height(kNumber) == height,
               "the store reports another size");

    // Decoding depends on nothing but the bytes.
    const std::optional<QImage> again = Decoders().DecodeFile(scratch.fuzzed);
    FUZZ_CHECK(again && *again == *image, "a second decode gave other pixels");
    return 0;
}

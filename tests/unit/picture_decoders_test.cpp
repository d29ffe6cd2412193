/*
 * Tests the PNG and JPEG decoders, the decoder registry and the numbered picture store. Fixtures
 * are built in memory: PNGs chunk by chunk with zlib for checksums and image data, JPEGs through
 * libjpeg, and broken variants by patching bytes and re-sealing checksums so that only the
 * intended defect remains. The PictureFiles fixture registers both decoders and writes each buffer
 * to a new file in a temporary directory, because decoding works from paths. Good pictures must
 * come back as Format_ARGB32 with exact pixels for PNG or close ones for JPEG, and bad ones as an
 * empty optional.
 */
#include "platform/picture_decoders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "platform/pictures.h"

namespace hp::platform {
namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// ---- PNG fixtures, written byte by byte so every colour type and depth can be made ----

void PutBe32(Bytes& out, std::uint32_t v) {
    // Writes the most significant byte first, the order PNG uses for lengths, sizes and CRCs.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

std::uint32_t GetBe32(const Bytes& in, size_t at) {
    return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 |
           std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

// Lays a chunk out as length, four-byte type, data and a CRC over type and data only; type_at is
// taken before the insertions so the CRC starts at the type, not at the length.
void AppendChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const size_t type_at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, static_cast<std::uint32_t>(crc32(0, png.data() + type_at, 4 + data.size())));
}

// Offset of the chunk's length field.
size_t FindChunk(const Bytes& png, const char* type) {
    // Steps from just past the 8-byte signature, each chunk spanning 12 bytes of length, type and
    // CRC plus its data; the bound keeps the type field inside the buffer.
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + GetBe32(png, at)) {
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    // After the recorded failure, 8 (the first chunk's offset) keeps callers pointing at a chunk
    // header.
    return 8;
}

// Re-seals a chunk after its data was edited, so a patched field such as the IHDR size is the only
// defect; the CRC sits after the 4-byte length, the 4-byte type and length bytes of data.
void FixChunkCrc(Bytes& png, size_t chunk) {
    const std::uint32_t length = GetBe32(png, chunk);
    Bytes crc;
    PutBe32(crc, static_cast<std::uint32_t>(crc32(0, png.data() + chunk + 4, 4 + length)));
    std::copy(crc.begin(), crc.end(), png.begin() + static_cast<long>(chunk + 8 + length));
}

struct RawPng {
    int width;
    int height;
    int bit_depth;
    int color_type;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    Bytes samples;   // packed rows without filter bytes
    Bytes plte = {};
    Bytes trns = {};
    bool interlaced = false;  // Adam7; byte-aligned pixels only
};

// Samples per pixel; the default covers grey (0) and palette (3), whose pixels are a single
// sample.
int Channels(int color_type) {
    switch (color_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

Bytes EncodePng(const RawPng& raw) {
    const size_t bits = static_cast<size_t>(Channels(raw.color_type)) * raw.bit_depth;
    // Row length rounded up to whole bytes: five 1-bit grey pixels take (5 + 7) / 8 = 1 byte, with
    // the last three bits as padding.
    const size_t stride = (raw.width * bits + 7) / 8;
    Bytes filtered;
    if (!raw.interlaced) {
        for (int y = 0; y < raw.height; ++y) {
            // Filter type 0 (none) before each row, so the row bytes enter the stream unchanged.
            filtered.push_back(0);
            const auto row = raw.samples.begin() + static_cast<long>(y * stride);
            filtered.insert(filtered.end(), row, row + static_cast<long>(stride));
        }
    } else {
        // Whole bytes per pixel, which is why interlacing needs byte-aligned pixels: a single
        // channel below 8 bits gives 0 here.
        const size_t pixel = bits / 8;
        // Adam7 passes as {first x, first y, x step, y step}; each pass is written as its own
        // reduced image with one filter byte per row.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) {
            if (p[0] >= raw.width) continue;  // an empty pass has no rows at all
            for (int y = p[1]; y < raw.height; y += p[3]) {
                filtered.push_back(0);
                for (int x = p[0]; x < raw.width; x += p[2]) {
                    const auto at = raw.samples.begin() + static_cast<long>(y * stride + x * pixel);
                    filtered.insert(filtered.end(), at, at + static_cast<long>(pixel));
                }
            }
        }
    }
    // compress writes a zlib stream, the form IDAT data takes; packed_size starts as the
    // worst-case bound and comes back as the real length.
    uLongf packed_size = compressBound(filtered.size());
    Bytes packed(packed_size);
    EXPECT_EQ(compress(packed.data(), &packed_size, filtered.data(), filtered.size()), Z_OK);
    packed.resize(packed_size);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBe32(ihdr, raw.width);
    PutBe32(ihdr, raw.height);
    // After width and height come bit depth, colour type, compression 0, filter 0 and the
    // interlace method, 13 bytes in all, which the IHDR CRC offset in RefusesBrokenPictures relies
    // on.
    ihdr.insert(ihdr.end(), {static_cast<unsigned char>(raw.bit_depth),
                             static_cast<unsigned char>(raw.color_type), 0, 0,
                             static_cast<unsigned char>(raw.interlaced ? 1 : 0)});
    AppendChunk(png, "IHDR", ihdr);
    // PLTE must come before tRNS and both before IDAT, so chunks are appended in that order and
    // empty optional chunks are left out.
    if (!raw.plte.empty()) AppendChunk(png, "PLTE", raw.plte);
    if (!raw.trns.empty()) AppendChunk(png, "tRNS", raw.trns);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

// Two pixels: (10, 20, 30) at alpha 40 and (50, 60, 70) opaque, which the store tests read back.
Bytes SmallRgbaPng() {
    return EncodePng({.width = 2,
                      .height = 1,
                      .bit_depth = 8,
                      .color_type = 6,
                      .samples = {10, 20, 30, 40, 50, 60, 70, 255}});
}

// ---- JPEG fixtures, written with libjpeg itself so grey and CMYK can be made too ----

Bytes EncodeJpeg(int width, int height, J_COLOR_SPACE space, int components, const Bytes& samples,
                 bool adobe_marker = true) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The standard libjpeg error manager, whose default fatal-error handler ends the process
    // instead of returning.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // libjpeg allocates the output buffer and fills out and out_size by the end of compression;
    // the bytes are copied out before std::free releases it.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // jpeg_set_defaults derives its settings from in_color_space, so the space is set first, and
    // the Adobe-marker choice follows it because the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row pointer into the packed samples at next_scanline·width·components; libjpeg takes a
        // non-const row type but only reads it.
        JSAMPROW row = const_cast<unsigned char*>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
}

// 32 × 16: the left half one colour, the right half another, so each half fills whole blocks
// even with chroma subsampling and the colours come back close to what went in.
Bytes TwoHalves(int components, const Bytes& left, const Bytes& right) {
    Bytes samples;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Bytes& colour = x < 16 ? left : right;
            // Copies the first components bytes of the chosen colour, so each colour needs at
            // least that many entries.
            samples.insert(samples.end(), colour.begin(), colour.begin() + components);
        }
    }
    return samples;
}

Bytes SmallRgbJpeg() {
    return EncodeJpeg(32, 16, JCS_RGB, 3, TwoHalves(3, {200, 30, 60}, {20, 180, 240}));
}

// Busy enough that most of the file is scan data.
Bytes TexturedRgbJpeg() {
    Bytes samples;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The casts keep the low 8 bits of each expression; for example, x = y = 63 gives x·y
            // = 3969, stored as 129.
            samples.insert(samples.end(), {static_cast<unsigned char>(x * 37 ^ y * 61),
                                           static_cast<unsigned char>(x * y),
                                           static_cast<unsigned char>(x * 5 + y * 3)});
        }
    }
    return EncodeJpeg(64, 64, JCS_RGB, 3, samples);
}

// ---- checking ----

::testing::AssertionResult SamePixels(const QImage& image, int width, int height,
                                      const std::vector<QRgb>& expected) {
    // The exact format is required: Format_ARGB32 is Qt's non-premultiplied layout, so colour
    // under low alpha is compared as stored.
    if (image.format() != QImage::Format_ARGB32) {
        return ::testing::AssertionFailure() << "format " << image.format();
    }
    if (image.width() != width || image.height() != height) {
        return ::testing::AssertionFailure() << "size " << image.width() << "x" << image.height();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb got = image.pixel(x, y);
            // Expected pixels are listed row by row, hence index y·width + x.
            const QRgb want = expected[static_cast<size_t>(y) * width + x];
            if (got != want) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << std::hex << got << ", expected " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // JPEG is registered before PNG; the registry tries decoders in registration order.
        RegisterJpegDecoder(decoders_);
        RegisterPngDecoder(decoders_);
    }

    // Truncates any earlier file of that name and turns a failed write into a test failure.
    fs::path Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = fs::path(dir_.path().toStdString()) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return path;
    }

    // A fresh name each time: rewriting one file over and over is slow on ext4, which flushes
    // a truncated-and-rewritten file on close.
    std::optional<QImage> Decode(const Bytes& bytes) {
        return decoders_.DecodeFile(Write("picture" + std::to_string(++written_), bytes));
    }

    QTemporaryDir dir_;
    PictureDecoders decoders_;
    // Counter that makes each Decode file name new.
    int written_ = 0;
};

// ---- good pictures ----

struct GoodPng {
    const char* name;
    RawPng raw;
    std::vector<QRgb> expected;
};

// Each case pairs raw samples with the expected pixels in row order. In 'palette8 with tRNS',
// index 2 is blue and has no tRNS entry, so it stays opaque, while indices 0 and 1 take alpha 0
// and 128. In 'grey8 with tRNS' the two bytes form one 16-bit grey value, 0x0040, so only the 0x40
// sample becomes transparent.
std::vector<GoodPng> GoodPngs() {
    // Sub-byte pixels are read from the high bits down: 0b00011011 gives palette indices 0, 1, 2,
    // 3, and 0b10110000 gives grey 1, 0, 1, 1, 0 plus three padding bits. The 16-bit cases repeat
    // each byte, so 0x1212 reduces to exactly 0x12 whichever way 16 bits become 8.
    std::vector<GoodPng> cases = {
        // Colour under alpha 0 stays: the result is not premultiplied.
        {"rgba8",
         {.width = 3,
          .height = 2,
          .bit_depth = 8,
          .color_type = 6,
          .samples = {200, 100, 50, 0, 1, 2, 3, 128, 255, 255, 255, 255,  //
                      9,   8,   7,  6, 0, 0, 0, 0,   40,  80,  120, 200}},
         {qRgba(200, 100, 50, 0), qRgba(1, 2, 3, 128), qRgba(255, 255, 255, 255), qRgba(9, 8, 7, 6),
          qRgba(0, 0, 0, 0), qRgba(40, 80, 120, 200)}},
        {"rgb8",
         {.width = 2,
          .height = 1,
          .bit_depth = 8,
          .color_type = 2,
          .samples = {10, 20, 30, 250, 240, 230}},
         {qRgb(10, 20, 30), qRgb(250, 240, 230)}},
        {"palette8 with tRNS",
         {.width = 3,
          .height = 1,
          .bit_depth = 8,
          .color_type = 3,
          .samples = {2, 0, 1},
          .plte = {255, 0, 0, 0, 255, 0, 0, 0, 255},
          .trns = {0, 128}},
         {qRgba(0, 0, 255, 255), qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 128)}},
        {"palette2",
         {.width = 4,
          .height = 1,
          .bit_depth = 2,
          .color_type = 3,
          .samples = {0b00011011},
          .plte = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
         {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4)}},
        {"grey1",
         {.width = 5, .height = 1, .bit_depth = 1, .color_type = 0, .samples = {0b10110000}},
         {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255),
          qRgb(0, 0, 0)}},
        {"grey8",
         {.width = 2, .height = 1, .bit_depth = 8, .color_type = 0, .samples = {0x00, 0x80}},
         {qRgb(0, 0, 0), qRgb(0x80, 0x80, 0x80)}},
        {"grey8 with tRNS",
         {.width = 2,
          .height = 1,
          .bit_depth = 8,
          .color_type = 0,
          .samples = {0x40, 0x41},
          .trns = {0x00, 0x40}},
         {qRgba(0x40, 0x40, 0x40, 0), qRgb(0x41, 0x41, 0x41)}},
        {"grey+alpha8",
         {.width = 2,
          .height = 1,
          .bit_depth = 8,
          .color_type = 4,
          .samples = {0x40, 0x00, 0xC0, 0x80}},
         {qRgba(0x40, 0x40, 0x40, 0), qRgba(0xC0, 0xC0, 0xC0, 0x80)}},
        {"rgb16",
         {.width = 1,
          .height = 1,
          .bit_depth = 16,
          .color_type = 2,
          .samples = {0x12, 0x12, 0x34, 0x34, 0x56, 0x56}},
         {qRgb(0x12, 0x34, 0x56)}},
        {"rgba16",
         {.width = 1,
          .height = 1,
          .bit_depth = 16,
          .color_type = 6,
          .samples = {0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0x80, 0x80}},
         {qRgba(0x12, 0x34, 0x56, 0x80)}},
    };

    // 9 × 9 covers all seven passes of Adam7.
    GoodPng interlaced{"rgba8 interlaced",
                       {.width = 9,
                        .height = 9,
                        .bit_depth = 8,
                        .color_type = 6,
                        .samples = {},
                        .interlaced = true},
                       {}};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            // At x = y = 8 this gives 224 for each colour and alpha 255 − 192 = 63, so every value
            // fits a byte and the casts below change nothing.
            const int r = x * 28, g = y * 28, b = (x + y) * 14, a = 255 - x * y * 3;
            interlaced.raw.samples.insert(
                interlaced.raw.samples.end(),
                {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                 static_cast<unsigned char>(b), static_cast<unsigned char>(a)});
            interlaced.expected.push_back(qRgba(r, g, b, a));
        }
    }
    cases.push_back(interlaced);
    return cases;
}

TEST_F(PictureFiles, DecodesEveryPngColourTypeToArgb) {
    for (const GoodPng& c : GoodPngs()) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = Decode(EncodePng(c.raw));
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(SamePixels(*image, c.raw.width, c.raw.height, c.expected));
    }
}

TEST_F(PictureFiles, DecodesPngWrittenByQt) {
    QImage source(4, 3, QImage::Format_ARGB32);
    std::vector<QRgb> expected;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Alpha runs from 0 to 242 and differs per pixel, so transparency written by Qt must
            // come back exactly.
            expected.push_back(qRgba(x * 60, y * 100, 77, x * 80 + y));
            source.setPixel(x, y, expected.back());
        }
    }
    const fs::path path = fs::path(dir_.path().toStdString()) / "qt.png";
    ASSERT_TRUE(source.save(QString::fromStdString(path.string()), "PNG"));
    const std::optional<QImage> image = decoders_.DecodeFile(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(SamePixels(*image, 4, 3, expected));
}

struct GoodJpeg {
    const char* name;
    Bytes jpeg;
    QRgb left;
    QRgb right;
};

TEST_F(PictureFiles, DecodesJpegToOpaqueRgb) {
    // Both CMYK cases describe the same colours: with the Adobe marker a sample of 255 means no
    // ink, and without it 0 does, so 55, 155, 205, 0 reads as 200, 100, 50. The right halves
    // darken with black: K of 128 inverted, or 127 plain, leaves 128/255 of each channel, about
    // 100, 50, 25.
    const GoodJpeg cases[] = {
        {"rgb", SmallRgbJpeg(), qRgb(200, 30, 60), qRgb(20, 180, 240)},
        {"grey", EncodeJpeg(32, 16, JCS_GRAYSCALE, 1, TwoHalves(1, {60}, {200})), qRgb(60, 60, 60),
         qRgb(200, 200, 200)},
        // Adobe CMYK is stored inverted: 255 means no ink.
        {"cmyk adobe",
         EncodeJpeg(32, 16, JCS_CMYK, 4, TwoHalves(4, {200, 100, 50, 255}, {200, 100, 50, 128})),
         qRgb(200, 100, 50), qRgb(100, 50, 25)},
        {"cmyk without adobe marker",
         EncodeJpeg(32, 16, JCS_CMYK, 4, TwoHalves(4, {55, 155, 205, 0}, {55, 155, 205, 127}),
                    false),
         qRgb(200, 100, 50), qRgb(100, 50, 25)},
    };
    for (const GoodJpeg& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = Decode(c.jpeg);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->format(), QImage::Format_ARGB32);
        ASSERT_EQ(image->size(), QSize(32, 16));
        // Away from the seam between the halves, where upsampled chroma blends them.
        for (int y = 0; y < 16; ++y) {
            for (int x : {0, 5, 10, 21, 26, 31}) {
                SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
                const QRgb got = image->pixel(x, y);
                const QRgb want = x < 16 ? c.left : c.right;
                // Six levels per channel absorb the loss of compressing at quality 95.
                EXPECT_NEAR(qRed(got), qRed(want), 6);
                EXPECT_NEAR(qGreen(got), qGreen(want), 6);
                EXPECT_NEAR(qBlue(got), qBlue(want), 6);
                EXPECT_EQ(qAlpha(got), 255);
            }
        }
    }
}

// ---- broken pictures ----

Bytes WithIhdrSize(Bytes png, std::uint32_t width, std::uint32_t height) {
    // Width and height are the first 8 bytes of IHDR data, just after its length and type;
    // re-sealing the CRC leaves the declared size as the only fault.
    const size_t ihdr = FindChunk(png, "IHDR");
    Bytes size;
    PutBe32(size, width);
    PutBe32(size, height);
    std::copy(size.begin(), size.end(), png.begin() + static_cast<long>(ihdr + 8));
    FixChunkCrc(png, ihdr);
    return png;
}

Bytes WithByteFlipped(Bytes bytes, size_t at) {
    // XOR with 0x5A changes the byte whatever its value.
    bytes[at] ^= 0x5A;
    return bytes;
}

Bytes WithJpegFrameSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // Finds the first SOF0 (baseline) or SOF2 (progressive) marker after SOI; the 2-byte length
    // and 1-byte precision follow the marker, so height sits at +5 and width at +7, big-endian,
    // and the bound keeps +8 inside the buffer. JPEG has no checksum to re-seal.
    for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
            jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
            jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST_F(PictureFiles, RefusesBrokenPictures) {
    const Bytes png = SmallRgbaPng();
    const Bytes jpeg = TexturedRgbJpeg();
    // The undamaged fixtures must decode first, so each refusal below comes from its one defect.
    ASSERT_TRUE(Decode(png).has_value());
    ASSERT_TRUE(Decode(jpeg).has_value());
    const size_t idat = FindChunk(png, "IDAT");
    const Bytes sos = {0xFF, 0xDA};
    const long scan_start =
        std::search(jpeg.begin(), jpeg.end(), sos.begin(), sos.end()) - jpeg.begin();
    // Halfway between the first SOS marker and the end; the assertion makes sure the cut lands
    // over 1000 bytes into the scan data.
    const long scan_middle = (scan_start + static_cast<long>(jpeg.size())) / 2;
    ASSERT_LT(scan_start + 1000, scan_middle);
    const size_t idat_length = GetBe32(png, idat);

    // A byte in the middle of the compressed data changes and the CRC is re-sealed, so the chunk
    // checks pass and only the image data itself is bad.
    Bytes idat_data_damaged = WithByteFlipped(png, idat + 8 + idat_length / 2);
    FixChunkCrc(idat_data_damaged, idat);

    // Each side within the limit, but the pixel count is not: all-black 1-bit rows pack small.
    const int wide = kMaxPictureSide / 2;
    const Bytes too_many_pixels =
        EncodePng({.width = wide,
                   .height = wide,
                   .bit_depth = 1,
                   .color_type = 0,
                   .samples = Bytes(static_cast<size_t>(wide / 8) * wide, 0)});

    // idat + 8 + idat_length is the first CRC byte of IDAT, and the IHDR CRC follows its 13 data
    // bytes.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"text", Text("just some text, not a picture\n")},
        {"PNG signature, then text", Text("\x89PNG\r\n\x1a\nnot really")},
        {"JPEG signature, then text", Text("\xFF\xD8\xFFnot really")},
        {"PNG with a wrong IDAT CRC", WithByteFlipped(png, idat + 8 + idat_length)},
        {"PNG with a wrong IHDR CRC", WithByteFlipped(png, FindChunk(png, "IHDR") + 8 + 13)},
        {"PNG with damaged image data", idat_data_damaged},
        {"PNG declaring 100000 x 100000", WithIhdrSize(png, 100000, 100000)},
        {"PNG too wide", EncodePng({.width = kMaxPictureSide + 1,
                                    .height = 1,
                                    .bit_depth = 8,
                                    .color_type = 0,
                                    .samples = Bytes(kMaxPictureSide + 1, 0)})},
        {"PNG with too many pixels", too_many_pixels},
        {"JPEG cut in the middle of its scan", Bytes(jpeg.begin(), jpeg.begin() + scan_middle)},
        {"JPEG declaring 60000 x 60000", WithJpegFrameSize(jpeg, 60000, 60000)},
        {"JPEG too wide",
         EncodeJpeg(kMaxPictureSide + 1, 1, JCS_GRAYSCALE, 1, Bytes(kMaxPictureSide + 1, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Decode(c.bytes).has_value());
    }
}

TEST_F(PictureFiles, AcceptsTheLargestAllowedSide) {
    // A side of exactly kMaxPictureSide is accepted, so the limit is inclusive; the PNG tests it
    // as a width and the JPEG as a height.
    const std::optional<QImage> png = Decode(EncodePng({.width = kMaxPictureSide,
                                                        .height = 1,
                                                        .bit_depth = 8,
                                                        .color_type = 0,
                                                        .samples = Bytes(kMaxPictureSide, 7)}));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width(), kMaxPictureSide);
    const std::optional<QImage> jpeg =
        Decode(EncodeJpeg(1, kMaxPictureSide, JCS_GRAYSCALE, 1, Bytes(kMaxPictureSide, 7)));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->height(), kMaxPictureSide);
}

// Covers a file cut anywhere: in the signature, a chunk or marker header, the image data, or
// just before the end marker.
TEST_F(PictureFiles, RefusesEveryTruncation) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"PNG", SmallRgbaPng()}, {"JPEG", SmallRgbJpeg()}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Decode(c.bytes).has_value()) << c.name;
        // Every prefix shorter than the whole file, starting at 0 bytes, must be refused.
        for (size_t length = 0; length < c.bytes.size(); ++length) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<long>(length));
            EXPECT_FALSE(Decode(cut).has_value()) << c.name << " cut to " << length << " bytes";
        }
    }
}

// ---- files ----

TEST_F(PictureFiles, RefusesMissingFileAndDirectory) {
    const fs::path root = dir_.path().toStdString();
    EXPECT_FALSE(decoders_.DecodeFile(root / "missing.png").has_value());
    // A directory path must fail like a missing file.
    EXPECT_FALSE(decoders_.DecodeFile(root).has_value());
}

TEST_F(PictureFiles, RefusesFileWithoutReadPermission) {
    const fs::path locked = Write("locked.png", SmallRgbaPng());
    fs::permissions(locked, fs::perms::none);
    // If the process can still read the file with no permission bits set, as with superuser
    // rights, the refusal cannot be shown, so the test is skipped.
    if (access(locked.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "running with rights that read any file";
    }
    EXPECT_FALSE(decoders_.DecodeFile(locked).has_value());
}

TEST_F(PictureFiles, RefusesOversizedFileWithoutReadingIt) {
    // Bytes after IEND are ignored, so only the size limit can refuse the padded file.
    const fs::path padded = Write("padded.png", SmallRgbaPng());
    // Zero padding after IEND up to 4096 bytes still decodes, so the padding alone is harmless.
    fs::resize_file(padded, 4096);
    EXPECT_TRUE(decoders_.DecodeFile(padded).has_value());
    fs::resize_file(padded, kMaxPictureFileBytes + 1);  // sparse: costs no disk space
    EXPECT_FALSE(decoders_.DecodeFile(padded).has_value());
}

// ---- the registry ----

TEST(PictureDecoderRegistry, PicksTheFirstMatchingDecoderInRegistrationOrder) {
    PictureDecoders decoders;
    // A registry entry is a name, a signature test on the file's bytes and a decoding function;
    // these ignore the bytes entirely.
    auto any = [](std::span<const unsigned char>) { return true; };
    auto none = [](std::span<const unsigned char>) { return false; };
    auto red = [](std::span<const unsigned char>) -> std::optional<QImage> {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(qRgb(255, 0, 0));
        return image;
    };
    auto green = [](std::span<const unsigned char>) -> std::optional<QImage> {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(qRgb(0, 255, 0));
        return image;
    };
    // 'never' matches nothing, so 'first' is the first matching entry and its green image must win
    // over the later 'second'.
    decoders.Register({"never", none, red});
    decoders.Register({"first", any, green});
    decoders.Register({"second", any, red});
    EXPECT_EQ(decoders.Count(), 3u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = fs::path(dir.path().toStdString()) / "anything";
    std::ofstream(path) << "x";
    const std::optional<QImage> image = decoders.DecodeFile(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixel(0, 0), qRgb(0, 255, 0));

    decoders.Clear();
    EXPECT_EQ(decoders.Count(), 0u);
    // With no decoders left, any file is refused.
    EXPECT_FALSE(decoders.DecodeFile(path).has_value());
}

TEST_F(PictureFiles, ChoosesJpegOrPngBySignatureNotByName) {
    // The two decoders from SetUp; the files below carry the other format's extension, so only the
    // signature can pick the decoder.
    EXPECT_EQ(decoders_.Count(), 2u);
    const std::optional<QImage> jpeg = decoders_.DecodeFile(Write("photo.png", SmallRgbJpeg()));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width(), 32);
    const std::optional<QImage> png = decoders_.DecodeFile(Write("image.jpg", SmallRgbaPng()));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width(), 2);
}

// ---- the numbered store ----

TEST_F(PictureFiles, StoreKeepsLoadedPicturesAndEmptiesFailedNumbers) {
    const fs::path good = Write("good.png", SmallRgbaPng());
    const fs::path broken = Write("broken.png", Text("not a picture"));
    Pictures pictures;

    ASSERT_TRUE(pictures.Load(3, good, decoders_));
    EXPECT_TRUE(pictures.Has(3));
    ASSERT_NE(pictures.Get(3), nullptr);
    EXPECT_EQ(pictures.Get(3)->pixel(1, 0), qRgba(50, 60, 70, 255));
    EXPECT_EQ(pictures.Width(3), 2);
    EXPECT_EQ(pictures.Height(3), 1);

    // A failed load empties the number even though it held a picture.
    EXPECT_FALSE(pictures.Load(3, broken, decoders_));
    // A missing file fails the same way and leaves number 4 empty.
    EXPECT_FALSE(pictures.Load(4, good.parent_path() / "missing.png", decoders_));
    for (int number : {3, 4}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(pictures.Has(number));
        EXPECT_EQ(pictures.Get(number), nullptr);
        EXPECT_EQ(pictures.Width(number), 0);
        EXPECT_EQ(pictures.Height(number), 0);
    }

    ASSERT_TRUE(pictures.Load(5, good, decoders_));
    ASSERT_TRUE(pictures.Load(50, good, decoders_));
    // Clear empties every number, here 5 and 50.
    pictures.Clear();
    EXPECT_FALSE(pictures.Has(5));
    EXPECT_FALSE(pictures.Has(50));
}

TEST_F(PictureFiles, StoreGivesPixmapsKeepingAlpha) {
    // QPixmap needs a QGuiApplication; the offscreen platform is chosen when none is set, so the
    // test runs without a display, and the application lives until the test ends.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "picture_decoders_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    Pictures pictures;
    ASSERT_TRUE(pictures.Load(17, Write("alpha.png", SmallRgbaPng()), decoders_));
    const QPixmap pixmap = pictures.Pixmap(17);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(2, 1));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    // The pixmap may hold premultiplied pixels, so only the opaque pixel comes back exactly.
    const QImage back = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 40);
    EXPECT_EQ(back.pixel(1, 0), qRgba(50, 60, 70, 255));
    // A number never loaded gives a null pixmap.
    EXPECT_TRUE(pictures.Pixmap(18).isNull());
}

}  // namespace
}  // namespace hp::platform

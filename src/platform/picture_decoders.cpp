#include "platform/picture_decoders.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>
#include <png.h>

#include "platform/file_bytes.h"

namespace hp::platform {

void PictureDecoders::Register(const PictureDecoder& decoder) {
    decoders_.push_back(decoder);
}

void PictureDecoders::Clear() {
    decoders_.clear();
}

size_t PictureDecoders::Count() const {
    return decoders_.size();
}

std::optional<QImage> PictureDecoders::DecodeFile(const std::filesystem::path& file) const {
    // Only regular files: directories and FIFOs stay away from the reader.
    const std::optional<std::string> bytes = ReadFileBytes(file, kMaxPictureFileBytes);
    if (!bytes) return std::nullopt;

    const std::span<const unsigned char> all(reinterpret_cast<const unsigned char*>(bytes->data()),
                                             bytes->size());
    const std::span<const unsigned char> head = all.first(std::min<size_t>(all.size(), 16));
    for (const PictureDecoder& decoder : decoders_) {
        if (decoder.matches && decoder.decode && decoder.matches(head)) return decoder.decode(all);
    }
    return std::nullopt;
}

namespace {

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

bool DimensionsAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= static_cast<std::uint64_t>(kMaxPicturePixels);
}

// Copies tightly packed RGBA or RGB samples into a new ARGB32 image.
std::optional<QImage> ToArgb32(const unsigned char* pixels, int width, int height, int channels) {
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + static_cast<size_t>(y) * width * channels;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += channels) {
            out[x] = qRgba(in[0], in[1], in[2], channels == 4 ? in[3] : 255);
        }
    }
    return image;
}

// ---- JPEG ----
//
// libjpeg reports errors by calling error_exit, which must not return: it longjmps back into
// DecodeJpegSamples. Everything that function touches after setjmp lives in JpegSession, which
// the caller owns, and no C++ object with a destructor sits in a frame that a longjmp skips.

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct JpegSession {
    const unsigned char* data;
    size_t size;
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    unsigned char* samples;  // malloc'ed, output_components bytes per pixel
    int width;
    int height;
    int channels;
    bool cmyk;
    bool inverted_cmyk;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    ++cinfo->err->num_warnings;
    // The memory source reports running out of data as a warning and pads the stream with an
    // end marker: the rest of the picture would be grey filler, so a cut file is refused.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}

bool DecodeJpegSamples(JpegSession* s) {
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    s->samples = nullptr;
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = JpegErrorExit;
    s->error.pub.output_message = JpegOutputMessage;
    s->error.pub.emit_message = JpegEmitMessage;
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        std::free(s->samples);
        s->samples = nullptr;
        return false;
    }
    jpeg_create_decompress(&s->cinfo);
    jpeg_mem_src(&s->cinfo, s->data, static_cast<unsigned long>(s->size));
    jpeg_read_header(&s->cinfo, TRUE);
    if (!DimensionsAllowed(s->cinfo.image_width, s->cinfo.image_height)) {
        ERREXIT(&s->cinfo, JERR_IMAGE_TOO_BIG);
    }
    s->cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    // Adobe applications write CMYK inverted and mark it with their APP14 segment.
    s->inverted_cmyk = s->cmyk && s->cinfo.saw_Adobe_marker;
    s->cinfo.out_color_space = s->cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&s->cinfo);

    s->width = static_cast<int>(s->cinfo.output_width);
    s->height = static_cast<int>(s->cinfo.output_height);
    s->channels = s->cinfo.output_components;
    if (s->channels != (s->cmyk ? 4 : 3)) ERREXIT(&s->cinfo, JERR_CONVERSION_NOTIMPL);
    const size_t row_bytes = static_cast<size_t>(s->width) * s->channels;
    s->samples = static_cast<unsigned char*>(std::malloc(row_bytes * s->height));
    if (!s->samples) ERREXIT1(&s->cinfo, JERR_OUT_OF_MEMORY, 0);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW row = s->samples + row_bytes * s->cinfo.output_scanline;
        jpeg_read_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    return true;
}

bool JpegMatches(std::span<const unsigned char> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::optional<QImage> DecodeJpeg(std::span<const unsigned char> bytes) {
    JpegSession session;
    session.data = bytes.data();
    session.size = bytes.size();
    if (!DecodeJpegSamples(&session)) return std::nullopt;
    const MallocBuffer samples(session.samples);
    if (!session.cmyk) return ToArgb32(samples.get(), session.width, session.height, 3);

    QImage image(session.width, session.height, QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    const unsigned char* in = samples.get();
    for (int y = 0; y < session.height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < session.width; ++x, in += 4) {
            int c = in[0], m = in[1], ye = in[2], k = in[3];
            if (!session.inverted_cmyk) {
                c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            }
            // Inverted samples: each channel is (1 - C)(1 - K).
            out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
        }
    }
    return image;
}

// ---- PNG ----
//
// Same pattern as JPEG: libpng's error function longjmps to the setjmp in DecodePngRgba, and all
// state that function changes lives in the caller's PngSession.

struct PngSession {
    const unsigned char* data;
    size_t size;
    size_t position;
    png_structp png;
    png_infop info;
    unsigned char* pixels;  // malloc'ed RGBA
    png_bytep* rows;        // malloc'ed
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
};

[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* s = static_cast<PngSession*>(png_get_io_ptr(png));
    if (count > s->size - s->position) png_error(png, "unexpected end of data");
    std::memcpy(out, s->data + s->position, count);
    s->position += count;
}

bool DecodePngRgba(PngSession* s) {
    s->pixels = nullptr;
    s->rows = nullptr;
    s->info = nullptr;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!s->png) return false;
    s->info = png_create_info_struct(s->png);
    if (!s->info) {
        png_destroy_read_struct(&s->png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(s->png))) {
        png_destroy_read_struct(&s->png, &s->info, nullptr);
        std::free(s->rows);
        std::free(s->pixels);
        s->rows = nullptr;
        s->pixels = nullptr;
        return false;
    }
    png_set_read_fn(s->png, s, PngReadFromMemory);
    // Checked while IHDR is read, so a huge declared size fails before any pixel memory exists.
    png_set_user_limits(s->png, kMaxPictureSide, kMaxPictureSide);
    png_read_info(s->png, s->info);
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->bit_depth, &s->color_type, nullptr,
                 nullptr, nullptr);
    if (!DimensionsAllowed(s->width, s->height)) png_error(s->png, "picture too large");

    const bool has_trns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    if (s->color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
    if (s->color_type == PNG_COLOR_TYPE_GRAY && s->bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(s->png);
    }
    if (has_trns) png_set_tRNS_to_alpha(s->png);
    if (s->bit_depth == 16) png_set_strip_16(s->png);
    if (s->color_type == PNG_COLOR_TYPE_GRAY || s->color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(s->png);
    }
    if ((s->color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
        png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);

    const size_t row_bytes = png_get_rowbytes(s->png, s->info);
    if (row_bytes != static_cast<size_t>(s->width) * 4) png_error(s->png, "unexpected format");
    s->pixels = static_cast<unsigned char*>(std::malloc(row_bytes * s->height));
    s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * s->height));
    if (!s->pixels || !s->rows) png_error(s->png, "out of memory");
    for (png_uint_32 y = 0; y < s->height; ++y) s->rows[y] = s->pixels + row_bytes * y;
    png_read_image(s->png, s->rows);
    // Reads up to IEND, so a file cut after its image data is refused too.
    png_read_end(s->png, nullptr);

    png_destroy_read_struct(&s->png, &s->info, nullptr);
    std::free(s->rows);
    s->rows = nullptr;
    return true;
}

const unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool PngMatches(std::span<const unsigned char> head) {
    return head.size() >= sizeof kPngSignature &&
           std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::optional<QImage> DecodePng(std::span<const unsigned char> bytes) {
    PngSession session;
    session.data = bytes.data();
    session.size = bytes.size();
    session.position = 0;
    if (!DecodePngRgba(&session)) return std::nullopt;
    const MallocBuffer pixels(session.pixels);
    return ToArgb32(pixels.get(), static_cast<int>(session.width), static_cast<int>(session.height),
                    4);
}

}  // namespace

void RegisterJpegDecoder(PictureDecoders& decoders) {
    decoders.Register({"JPEG", JpegMatches, DecodeJpeg});
}

void RegisterPngDecoder(PictureDecoders& decoders) {
    decoders.Register({"PNG", PngMatches, DecodePng});
}

}  // namespace hp::platform

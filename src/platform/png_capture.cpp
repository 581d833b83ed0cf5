/*
 * Converts between 32-bit pixels in memory and 8-bit RGB PNG files through libpng. Writing packs
 * the pixels into three-byte rows first and only then enters the libpng helper, which needs
 * nothing but row pointers. Reading asks libpng to bring the picture to plain RGB and widens it to
 * opaque 32-bit pixels once libpng is done. The public functions check the arguments and own the
 * file handle, while the helpers own the libpng structures.
 */
#include "platform/png_capture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace plat {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; nothing with a destructor may live between
// the setjmp and the calls that can fail, so the rows are prepared outside.
bool WriteRows(FILE* f, png_bytep* rows, int32_t width, int32_t height, const int32_t* sbits) {
    // With null handlers libpng keeps its default error handling, which jumps to the setjmp point
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // The direct call returns zero; an error in a later libpng call returns here a second time
    // with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Values such as 5, 6, 5 only describe the source depth; the samples are still stored as 8
    // bits.
    if (sbits) {
        png_color_8 bits{};
        bits.red = static_cast<png_byte>(sbits[0]);
        bits.green = static_cast<png_byte>(sbits[1]);
        bits.blue = static_cast<png_byte>(sbits[2]);
        png_set_sBIT(png, info, &bits);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool ReadRows(FILE* f, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Both pointers are set before setjmp and not changed after it, so they still hold after a
    // jump and the vectors can be deleted there.
    std::vector<png_bytep>* rowsHolder = new std::vector<png_bytep>();
    std::vector<uint8_t>* data = new std::vector<uint8_t>();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rowsHolder;
        delete data;
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Applies the transformations to info, so the row size read below is that of the converted
    // picture.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The row size check guarantees the three bytes per pixel that the copy loop relies on. The
    // size limit caps the buffer at 16384 x 16384 x 3 = 805306368 bytes.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || rowBytes != size_t{w} * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rowsHolder;
        delete data;
        return false;
    }
    data->resize(rowBytes * h);
    rowsHolder->resize(h);
    for (png_uint_32 y = 0; y < h; ++y) (*rowsHolder)[y] = data->data() + y * rowBytes;
    png_read_image(png, rowsHolder->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    pixels->resize(size_t{w} * h);
    // Bytes 12 34 56 (hex) become 0xFF123456.
    for (size_t i = 0; i < pixels->size(); ++i) {
        const uint8_t* p = data->data() + i * 3;
        (*pixels)[i] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    delete rowsHolder;
    delete data;
    return true;
}

}  // namespace

bool WritePngRgb(const char* path, const uint32_t* pixels, int32_t width, int32_t height,
                 int32_t stridePixels, const int32_t* significantBits) {
    if (!path || !pixels || width <= 0 || height <= 0 || stridePixels < width) return false;
    if (significantBits) {
        for (int c = 0; c < 3; ++c) {
            if (significantBits[c] < 1 || significantBits[c] > 8) return false;
        }
    }
    std::vector<uint8_t> data(size_t(width) * 3 * height);
    std::vector<png_bytep> rows(height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = data.data() + size_t(y) * width * 3;
        rows[y] = row;
        const uint32_t* src = pixels + size_t(y) * stridePixels;
        // The top byte is dropped: 0x80123456 is stored as 12 34 56.
        for (int32_t x = 0; x < width; ++x) {
            row[x * 3 + 0] = uint8_t(src[x] >> 16);
            row[x * 3 + 1] = uint8_t(src[x] >> 8);
            row[x * 3 + 2] = uint8_t(src[x]);
        }
    }
    FilePtr f(std::fopen(path, "wb"));
    if (!f) return false;
    const bool ok = WriteRows(f.get(), rows.data(), width, height, significantBits);
    // Buffered data may reach the disk only here, so a failed close counts as a failed write.
    // Releasing the pointer first prevents a second close.
    const bool closed = std::fclose(f.release()) == 0;
    if (!ok || !closed) {
        std::remove(path);
        return false;
    }
    return true;
}

bool ReadPngRgb(const char* path, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels) {
    if (!path || !width || !height || !pixels) return false;
    FilePtr f(std::fopen(path, "rb"));
    if (!f) return false;
    // When this returns false, the caller's size and pixels are unchanged.
    return ReadRows(f.get(), width, height, pixels);
}

}  // namespace plat

// PNG previews of the generated pictures, for a person to look at.
#include <png.h>

#include <cstdio>

#include "demo/demo.h"

namespace zdat::demo {

// Writes packed 0xRRGGBB pictures as 8-bit RGB PNGs through libpng, and turns depth maps into such
// pictures first. DepthPreview's result goes in as the rgb argument, which must hold at least w *
// h pixels in rows from the top.
bool WritePreviewPng(const std::string& path, int32_t w, int32_t h, const std::vector<uint32_t>& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in a later png call also
    // ends here and returns false. The partly written file stays on disk.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = rgb[static_cast<size_t>(y) * w + x];
            row[3 * x] = static_cast<png_byte>(c >> 16);
            row[3 * x + 1] = static_cast<png_byte>(c >> 8);
            row[3 * x + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show only here.
    return std::fclose(f) == 0;
}

std::vector<uint32_t> DepthPreview(const std::vector<int16_t>& depth) {
    std::vector<uint32_t> rgb(depth.size());
    for (size_t i = 0; i < depth.size(); ++i) {
        const int32_t d = depth[i];
        if (d == kEmptyDepth) {
            rgb[i] = 0x200010;
        } else if (d >= 16384) {
            rgb[i] = 0x00A0FF;
        } else {
            // Negative depths go black; 8192 gives grey 127. The multiplication copies the grey
            // into all three channels.
            const int32_t v = d < 0 ? 0 : d * 255 / 16384;
            rgb[i] = static_cast<uint32_t>(v) * 0x010101u;
        }
    }
    return rgb;
}

}  // namespace zdat::demo

/*
 * Reads JPEG resources through libjpeg and turns them into pictures in the display's pixel format.
 * Loading makes two passes over one open file, the first for the size and the second, after a
 * rewind, for the pixels, and both go through the same glue with a JpegJob carrying size, buffer
 * and error between them. The result is packed as 0x00RRGGBB, which is the form the screen
 * conversion takes as input. That conversion resamples and replaces the pixels in place, and for
 * 8-bit displays it needs InverseColourMap to be set up first.
 */
#include "graphics/jpeg_images.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "graphics/palette.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/jpeg_source.h"

namespace {

// The library's error manager with our jump-back point. Fatal errors jump
// back into the glue function that made the library call; messages are never
// printed, and warnings (the library's word for corrupt data) are counted so
// the glue can fail the picture.
struct QuietJpegErrors {
    jpeg_error_mgr pub;  // first, so the library's pointer is ours
    // Valid only while the RunJpegGlue call that filled it is still running.
    jmp_buf jump;
};

// libjpeg requires that error_exit never returns. The value 1 makes the setjmp in RunJpegGlue
// return a second time, into its cleanup branch.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<QuietJpegErrors*>(cinfo->err)->jump, 1);
}

void QuietOutputMessage(j_common_ptr) {}

// Negative levels are corrupt-data warnings; trace messages, level 0 and up, are dropped. The
// count decides at the end of a run whether the picture is accepted.
void QuietEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) cinfo->err->num_warnings++;
}

// One run of the decompressor over job->file. Only plain records live in this
// frame: a fatal error longjmps back here past the library's own frames.
void RunJpegGlue(JpegJob* job, bool decode) {
    jpeg_decompress_struct cinfo;
    QuietJpegErrors errors;
    std::memset(&cinfo, 0, sizeof cinfo);
    // Must be in place before the decompressor is created, because creation itself reports errors
    // through it.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    errors.pub.output_message = QuietOutputMessage;
    errors.pub.emit_message = QuietEmitMessage;
    // Failure is assumed up front, so each early return leaves it set; it is cleared only at the
    // end of a run without warnings.
    job->error = 1;
    // Has to come before the first library call that can fail, since the jump needs a filled
    // buffer.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    AttachJpegResourceSource(&cinfo, job->file);
    jpeg_read_header(&cinfo, TRUE);
    // Set after the header is read, because jpeg_read_header resets the decompression parameters
    // to their defaults.
    cinfo.dct_method = JDCT_FLOAT;
    // Greyscale comes out as RGB too; CMYK cannot, and fails below or in the library.
    cinfo.out_color_space = JCS_RGB;
    if (!decode) {
        jpeg_calc_output_dimensions(&cinfo);
        job->width = static_cast<int32_t>(cinfo.output_width);
        job->height = static_cast<int32_t>(cinfo.output_height);
        job->components = cinfo.out_color_components;
        if (errors.pub.num_warnings == 0) job->error = 0;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_start_decompress(&cinfo);
    job->components = cinfo.output_components;
    // The caller's buffer was sized from job->width and job->height, so a different output size
    // would overrun it. The sign tests come first so that a negative size cannot match after the
    // unsigned cast.
    if (cinfo.output_components != 3 || !job->pixels || job->width <= 0 || job->height <= 0 ||
        cinfo.output_width != static_cast<JDIMENSION>(job->width) ||
        cinfo.output_height != static_cast<JDIMENSION>(job->height)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * 3;
    // Comes from the decompressor's image pool, so it is released with the decompressor and needs
    // no free here.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(rowBytes), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const size_t y = cinfo.output_scanline;
        // Our source never suspends; a row not delivered is a failure.
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            return;
        }
        std::memcpy(job->pixels + y * rowBytes, row[0], rowBytes);
    }
    jpeg_finish_decompress(&cinfo);
    // Checked after finishing, since reading the rest of the file can still add warnings.
    if (errors.pub.num_warnings == 0) job->error = 0;
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

// Unsigned arithmetic lets the product wrap. The remainder keeps the sign of the dividend, so
// results can be negative; callers mask the low bits. Equal a and b give 134775814 % 32768 = 1030.
int32_t DitherNoise(int32_t a, int32_t b) {
    const uint32_t v = (static_cast<uint32_t>(a) ^ static_cast<uint32_t>(b)) * 134775813u + 134775814u;
    return static_cast<int32_t>(v) % 32768;
}

// Leaves the file position moved past what was read, so a decode of the same file needs a rewind
// first.
void ProbeJpeg(JpegJob* job) {
    if (!job) return;
    if (!job->file) {
        job->error = 1;
        return;
    }
    RunJpegGlue(job, false);
}

void DecodeJpeg(JpegJob* job) {
    if (!job) return;
    if (!job->file) {
        job->error = 1;
        return;
    }
    RunJpegGlue(job, true);
}

// The old picture is freed only once the new one is complete, so a failed load leaves the image as
// it was. The image must be empty or own its pixels on entry.
int32_t LoadJpegImage(TrueColorImage* image, const char* name) {
    if (!image) return 0;
    ResourceFile file;
    if (!OpenResource(name, "rb", &file)) return 0;
    JpegJob job;
    job.file = &file;
    ProbeJpeg(&job);
    uint8_t* rgb = nullptr;
    uint32_t* pixels = nullptr;
    int32_t ok = 0;
    // The size limit keeps the products below in range: 8192 x 8192 pixels take 201326592 bytes as
    // RGB triples. The seek undoes the probe's reading.
    if (!job.error && job.width > 0 && job.height > 0 && job.width <= kMaxPictureSide &&
        job.height <= kMaxPictureSide && SeekResource(&file, 0, 0) == 0) {
        const size_t count = static_cast<size_t>(job.width) * static_cast<size_t>(job.height);
        rgb = static_cast<uint8_t*>(AllocZeroed(count * 3));
        if (rgb) {
            job.pixels = rgb;
            DecodeJpeg(&job);
            // Allocated only after a good decode, so a null pointer here covers every earlier
            // failure.
            if (!job.error) pixels = static_cast<uint32_t*>(AllocZeroed(count * 4));
        }
        if (pixels) {
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = rgb + i * 3;
                // Bytes 255, 128, 0 become 0x00FF8000.
                pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            }
            ok = 1;
        }
    }
    CloseResource(&file);
    FreeMemory(rgb);
    if (!ok) return 0;
    FreeMemory(image->pixels);
    image->width = job.width;
    image->height = job.height;
    image->format = kDisplayFormat32Bit;
    image->pixels = reinterpret_cast<uint8_t*>(pixels);
    return 1;
}

// Returns 0 with the image untouched on failure. After success in another format, a second call is
// refused because the source must be 32-bit.
int32_t ConvertImageToScreen(TrueColorImage* image, const DisplayDescriptor* display) {
    if (!image || !display) return 0;
    if (image->format != kDisplayFormat32Bit || !image->pixels || image->width <= 0 || image->height <= 0)
        return 0;
    const DisplayFormat format = display->format;
    const int32_t bpp = BytesPerPixel(format);
    const int32_t w = display->width;
    const int32_t h = display->height;
    if (bpp == 0 || w <= 0 || h <= 0) return 0;
    if (format == kDisplayFormat8Bit && !InverseColourMap) return 0;
    // Only a picture of exactly the art screen is read pixel for pixel; any
    // other size is sampled with its coordinates held inside it.
    const bool direct = w == kArtScreenWidth && h == kArtScreenHeight && image->width == kArtScreenWidth &&
                        image->height == kArtScreenHeight;
    if (direct && format == kDisplayFormat32Bit) return 1;

    const int32_t iw = image->width;
    const int32_t ih = image->height;
    uint8_t* out = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(w) * static_cast<size_t>(h) * bpp));
    // Per display column: the left source column, its right neighbour and the weight.
    int32_t* left = static_cast<int32_t*>(AllocZeroed(static_cast<size_t>(w) * sizeof(int32_t)));
    int32_t* right = static_cast<int32_t*>(AllocZeroed(static_cast<size_t>(w) * sizeof(int32_t)));
    double* weight = static_cast<double*>(AllocZeroed(static_cast<size_t>(w) * sizeof(double)));
    if (!out || !left || !right || !weight) {
        FreeMemory(out);
        FreeMemory(left);
        FreeMemory(right);
        FreeMemory(weight);
        return 0;
    }
    // One scale from the width serves both axes and ignores the picture's own size. At 1280x1024
    // it is 0.8, so row 1000 maps to 800 and is held at row 767 of a 768-row picture.
    const double inverseScale = static_cast<double>(kArtScreenWidth) / w;
    for (int32_t x = 0; x < w; ++x) {
        const double sx = x * inverseScale;
        int32_t ix = TruncToInt(sx);
        // At width 640, column 3 falls at 4.8: left 4, right 5, weight 0.8. Where the column is
        // clamped both neighbours are the same, so the weight no longer matters.
        weight[x] = sx - ix;
        if (ix > iw - 1) ix = iw - 1;
        left[x] = ix;
        right[x] = ix + 1 < iw ? ix + 1 : ix;
    }
    const uint32_t* src = reinterpret_cast<const uint32_t*>(image->pixels);
    const uint8_t* inverse = InverseColourMap;
    for (int32_t y = 0; y < h; ++y) {
        const double sy = y * inverseScale;
        int32_t iy = TruncToInt(sy);
        const double fy = sy - iy;
        if (iy > ih - 1) iy = ih - 1;
        const int32_t iy1 = iy + 1 < ih ? iy + 1 : iy;
        const uint32_t* top = src + static_cast<size_t>(iy) * iw;
        const uint32_t* bottom = src + static_cast<size_t>(iy1) * iw;
        uint8_t* row = out + static_cast<size_t>(y) * w * bpp;
        for (int32_t x = 0; x < w; ++x) {
            int32_t c[3];
            if (direct) {
                const uint32_t p = top[x];
                c[0] = (p >> 16) & 0xFF;
                c[1] = (p >> 8) & 0xFF;
                c[2] = p & 0xFF;
            } else {
                const double fx = weight[x];
                const uint32_t tl = top[left[x]], tr = top[right[x]];
                const uint32_t bl = bottom[left[x]], br = bottom[right[x]];
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t shift = 16 - 8 * k;
                    // Bilinear blend of four neighbours. The small addend keeps rounding error
                    // from costing a level on truncation, as when 200 comes out as 199.9999999.
                    const double v = (1.0 - fx) * (1.0 - fy) * ((tl >> shift) & 0xFF) +
                                     fx * (1.0 - fy) * ((tr >> shift) & 0xFF) +
                                     (1.0 - fx) * fy * ((bl >> shift) & 0xFF) +
                                     fx * fy * ((br >> shift) & 0xFF) + 0.000001;
                    c[k] = TruncToInt(v);
                }
            }
            switch (format) {
                case kDisplayFormat8Bit:
                    // Five top bits per channel form a 15-bit index: 255, 128, 0 gives 31744 + 512
                    // = 32256.
                    row[x] = inverse[((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)];
                    break;
                case kDisplayFormat555:
                case kDisplayFormat565: {
                    // Noise depends on screen place alone, so a picture converts the same way each
                    // time. At (0, 0) the blue noise is 1030, whose low three bits are 6; with 5
                    // blue bits, 135 rises from 16 to 17 while 133 stays 16.
                    const uint32_t red = DitherChannel(c[0], display->redBits, DitherNoise(x + 5, y));
                    const uint32_t green = DitherChannel(c[1], display->greenBits, DitherNoise(x + 85, y));
                    const uint32_t blue = DitherChannel(c[2], display->blueBits, DitherNoise(x, y));
                    const uint32_t p = (display->redMask & (red << display->redShift)) +
                                       (display->greenMask & (green << display->greenShift)) +
                                       (display->blueMask & (blue << display->blueShift));
                    const uint16_t word = static_cast<uint16_t>(p);
                    std::memcpy(row + x * 2, &word, 2);
                    break;
                }
                case kDisplayFormat24Bit:
                    row[x * 3] = static_cast<uint8_t>(c[2]);
                    row[x * 3 + 1] = static_cast<uint8_t>(c[1]);
                    row[x * 3 + 2] = static_cast<uint8_t>(c[0]);
                    break;
                default:
                    row[x * 4] = static_cast<uint8_t>(c[2]);
                    row[x * 4 + 1] = static_cast<uint8_t>(c[1]);
                    row[x * 4 + 2] = static_cast<uint8_t>(c[0]);
                    // Blue, green, red, zero reads back as 0x00RRGGBB on a little-endian machine,
                    // the layout the direct 32-bit case keeps.
                    row[x * 4 + 3] = 0;
                    break;
            }
        }
    }
    FreeMemory(left);
    FreeMemory(right);
    FreeMemory(weight);
    // The source rows point into this buffer, so it can go only after the last row is written.
    FreeMemory(image->pixels);
    image->width = w;
    image->height = h;
    image->format = format;
    image->pixels = out;
    return 1;
}

// Resetting the record drops the freed pointer, so the image can be loaded again.
void FreeTrueColorImage(TrueColorImage* image) {
    if (!image) return;
    FreeMemory(image->pixels);
    *image = TrueColorImage{};
}

#pragma once
// Full-screen true-colour pictures (splash, screens, playfield, backdrops):
// JPEG files for the 1024x768 art screen, converted to the display's format.
// The JPEG glue here also decodes the frame strips of the true-colour sprite
// sets.

#include <cstdint>

#include "graphics/display_descriptor.h"

struct ResourceFile;

// Caller-owned picture: format 4 (0x00RRGGBB) after a load, the display's
// format after conversion. An empty image is all zeros.
struct TrueColorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    uint8_t* pixels = nullptr;
};

// The art screen every full-screen picture is made for.
constexpr int32_t kArtScreenWidth = 1024;
constexpr int32_t kArtScreenHeight = 768;
// Largest full-screen picture accepted: far above the art screen, and small
// enough that its buffers stay well inside memory.
constexpr int32_t kMaxPictureSide = 8192;

// Parameter block between a caller and the JPEG glue. The decoder reads from
// `file`'s current position to the end of the file or archive member.
struct JpegJob {
    uint8_t* pixels = nullptr;  // decode: the caller's width * height * 3 bytes
    int32_t width = 0;          // probe: the output size; decode: the size `pixels` holds
    int32_t height = 0;
    ResourceFile* file = nullptr;
    int32_t error = 0;       // 1 when the library failed or warned
    int32_t components = 0;  // components per output pixel (3 for every accepted file)
};

// Reads the header: fills width, height and components; sets error.
void ProbeJpeg(JpegJob* job);
// Decodes the whole picture into `pixels` as RGB triples, row after row. Fails
// (error 1) unless the picture is exactly width x height with 3 components.
void DecodeJpeg(JpegJob* job);

int32_t LoadJpegImage(TrueColorImage* image, const char* name);
int32_t ConvertImageToScreen(TrueColorImage* image, const DisplayDescriptor* display);
void FreeTrueColorImage(TrueColorImage* image);

// 15-bit noise of the 15- and 16-bit dithers, by screen place (a, b).
int32_t DitherNoise(int32_t a, int32_t b);

// One channel c of a 15- or 16-bit pixel with `bits` bits: its top bits,
// raised by one where the noise lies below the dropped bits, at most the
// channel's maximum.
inline uint32_t DitherChannel(int32_t c, int32_t bits, int32_t noise) {
    const int32_t loss = 8 - bits;
    const int32_t dropped = (1 << loss) - 1;
    int32_t v = c >> loss;
    if ((noise & dropped) < (c & dropped)) ++v;
    const int32_t top = (1 << bits) - 1;
    return static_cast<uint32_t>(v > top ? top : v);
}

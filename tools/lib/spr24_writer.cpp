/*
 * Writes true-colour sprite sets as "SPR24" files and reads their headers back. A file is a
 * 312-byte header, then the masks if there are any, then the frames, either as raw RGB one after
 * another or as one JPEG strip of padded cells. WriteSpr24File checks the whole set before
 * building anything and assigns the output only at the end, so a failed call leaves it as it was.
 * ReadSpr24Header applies matching limits to a file's fields.
 */
#include "lib/spr24_writer.h"

#include <algorithm>
#include <cstring>

#include "lib/jpeg_writer.h"

namespace zdat {

namespace {

constexpr int32_t kHeaderSize = 312;

// Takes the value unsigned so that the shifts are well defined; callers cast, and a negative x or
// y is stored in two's complement, as GetI32 reads it.
void PutI32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetI32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{b[at + i]} << (8 * i);
    return static_cast<int32_t>(v);
}

// Returns false so that a check can set the reason and leave in one statement.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool WriteSpr24File(const Spr24Set& set, std::vector<uint8_t>* out, std::string* error) {
    const int32_t fw = set.frameWidth, fh = set.frameHeight, count = set.frameCount;
    if (fw < 1 || fh < 1 || fw > 4096 || fh > 4096) return Fail(error, "frame sizes are 1 to 4096");
    if (count < 1 || count > 256) return Fail(error, "a set has 1 to 256 frames");
    if (set.border < 0 || set.border > 16) return Fail(error, "the border is 0 to 16");
    if (set.compression != 0 && set.compression != 1) return Fail(error, "compression is 0 or 1");
    if (set.masks < 0 || set.masks > 2) return Fail(error, "masks is 0, 1 or 2");
    const size_t framePixels = static_cast<size_t>(fw) * fh;
    if (set.rgb.size() != framePixels * 3 * count)
        return Fail(error, "the frames' pixel bytes are not all there");
    // Setting 1 means a single mask of one frame's size for the set, 2 means one mask per frame,
    // and 0 none. Sizes must match exactly, since the frames' position in the file follows from
    // them.
    const size_t maskBytes = set.masks == 1 ? framePixels : (set.masks == 2 ? framePixels * count : 0);
    if (set.maskBytes.size() != maskBytes)
        return Fail(error, "the mask bytes do not match the masks setting");
    // The marker colour is let through only when it is also the set's own key.
    for (size_t i = 0; i < set.rgb.size(); i += 3)
        if (set.rgb[i] == 255 && set.rgb[i + 1] == 0 && set.rgb[i + 2] == 254 && set.key != 0xFF00FE)
            return Fail(error, "the colour (255, 0, 254) is the displays' transparent marker");
    // Rounds the bordered frame up to a multiple of 8: a width of 50 with border 2 gives 54, then
    // 56. JPEG codes blocks of 8 x 8, so every cell starts on a block edge and no block mixes two
    // frames.
    const int32_t cellWidth = (fw + 2 * set.border + 7) & ~7;
    const int32_t cellHeight = (fh + 2 * set.border + 7) & ~7;
    // Only the JPEG form has this limit. With cells 256 wide, 255 frames fit (65280) and 256 do
    // not (65536).
    if (set.compression == 1 && static_cast<int64_t>(cellWidth) * count > 65500)
        return Fail(error, "a strip is at most 65500 pixels wide");

    std::vector<uint8_t> file(kHeaderSize, 0);
    std::memcpy(file.data(), "SPR24", 5);
    PutI32(&file, 8, 1);
    PutI32(&file, 12, 24);
    // The full size counts bare frames, without border or rounding, so for a JPEG it can be
    // smaller than the strip really stored.
    PutI32(&file, 16, static_cast<uint32_t>(fw * count));
    PutI32(&file, 20, static_cast<uint32_t>(fh));
    PutI32(&file, 24, static_cast<uint32_t>(fw));
    PutI32(&file, 28, static_cast<uint32_t>(fh));
    PutI32(&file, 32, static_cast<uint32_t>(set.x));
    PutI32(&file, 36, static_cast<uint32_t>(set.y));
    PutI32(&file, 40, static_cast<uint32_t>(count));
    PutI32(&file, 44, static_cast<uint32_t>(set.compression));
    PutI32(&file, 48, set.key & 0xFFFFFF);
    PutI32(&file, 52, static_cast<uint32_t>(set.border));
    PutI32(&file, 56, static_cast<uint32_t>(set.masks));
    file.insert(file.end(), set.maskBytes.begin(), set.maskBytes.end());
    if (set.compression == 0) {
        file.insert(file.end(), set.rgb.begin(), set.rgb.end());
    } else {
        const int32_t stripWidth = cellWidth * count;
        std::vector<uint8_t> strip(static_cast<size_t>(stripWidth) * cellHeight * 3);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* frame = set.rgb.data() + framePixels * 3 * i;
            for (int32_t cy = 0; cy < cellHeight; ++cy) {
                // Clamping repeats the frame's edge pixels through the border and the rounding
                // space. With width 50, border 2 and cell 56, columns 0 and 1 copy source column
                // 0, and columns 52 to 55 copy column 49. The lossy coding near an edge then works
                // on like colours.
                const int32_t sy = std::min(std::max(cy - set.border, 0), fh - 1);
                for (int32_t cx = 0; cx < cellWidth; ++cx) {
                    const int32_t sx = std::min(std::max(cx - set.border, 0), fw - 1);
                    std::memcpy(&strip[(static_cast<size_t>(cy) * stripWidth + i * cellWidth + cx) * 3],
                                frame + (static_cast<size_t>(sy) * fw + sx) * 3, 3);
                }
            }
        }
        JpegWriteOptions options;
        options.quality = set.quality;
        // With halved chroma a colour block would cover 16 pixels and could reach into the next
        // cell, as cells are aligned only to 8.
        options.fullChroma = true;
        std::vector<uint8_t> jpeg;
        if (!WriteJpeg(stripWidth, cellHeight, strip.data(), options, &jpeg, error)) return false;
        file.insert(file.end(), jpeg.begin(), jpeg.end());
    }
    *out = std::move(file);
    return true;
}

bool ReadSpr24Header(const std::vector<uint8_t>& file, Spr24Header* h, std::string* why) {
    if (file.size() < static_cast<size_t>(kHeaderSize)) return Fail(why, "shorter than the 312-byte header");
    // The length is capped at 8 because the magic field may lack a terminator, and the version
    // follows it directly.
    h->magic.assign(reinterpret_cast<const char*>(file.data()),
                    strnlen(reinterpret_cast<const char*>(file.data()), 8));
    h->version = GetI32(file, 8);
    h->bitsPerPixel = GetI32(file, 12);
    h->fullWidth = GetI32(file, 16);
    h->fullHeight = GetI32(file, 20);
    h->frameWidth = GetI32(file, 24);
    h->frameHeight = GetI32(file, 28);
    h->x = GetI32(file, 32);
    h->y = GetI32(file, 36);
    h->frameCount = GetI32(file, 40);
    h->compression = GetI32(file, 44);
    h->key = static_cast<uint32_t>(GetI32(file, 48));
    h->border = GetI32(file, 52);
    h->masks = GetI32(file, 56);
    // All fields are filled before the first of these checks, so after a refusal the caller can
    // still show what the header said, unless the file was too short.
    if (h->magic != "SPR24") return Fail(why, "no \"SPR24\" magic");
    if (h->version != 1) return Fail(why, "version is not 1");
    if (h->bitsPerPixel != 24) return Fail(why, "bits per pixel are not 24");
    if (h->compression != 0 && h->compression != 1) return Fail(why, "compression is neither 0 nor 1");
    if (h->fullWidth <= 0 || h->fullHeight <= 0) return Fail(why, "the full size is not above 0");
    if (h->frameWidth <= 0 || h->frameHeight <= 0 || h->frameWidth > 4096 || h->frameHeight > 4096)
        return Fail(why, "the frame size is not 1 to 4096");
    if (h->frameCount < 1 || h->frameCount > 256) return Fail(why, "the frame count is not 1 to 256");
    if (h->border < 0 || h->border > 16) return Fail(why, "the border is not 0 to 16");
    // Needs 64 bits: 256 raw frames of 4096 x 4096 take 12884901888 bytes.
    const int64_t pixels = int64_t{h->frameWidth} * h->frameHeight;
    const int64_t masks = h->masks == 1 ? pixels : (h->masks == 2 ? pixels * h->frameCount : 0);
    // The header holds no JPEG length, so for compression 1 only the header and the masks are
    // measured against the file size.
    const int64_t raw = h->compression == 0 ? pixels * 3 * h->frameCount : 0;
    if (kHeaderSize + masks + raw > static_cast<int64_t>(file.size()))
        return Fail(why, h->compression == 0 ? "the masks and frames run past the end of the file"
                                             : "the masks run past the end of the file");
    return true;
}

}  // namespace zdat

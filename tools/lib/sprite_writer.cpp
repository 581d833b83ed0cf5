/*
 * Turns 8-bit art frames into the bytes of a sprite file, and reads back the file sections that an
 * animation in memory does not hold. WriteSpriteFile checks its arguments, has BuildAnimation copy
 * the frames into a plain animation, lets PackAnimation convert that for modes 1 and 2, and passes
 * it to SerializeSpriteAnimation. Palettes and the packed colour table travel apart from the
 * frames in SpriteFileParts, filled by the packing helpers or by ReadSpriteFileParts. The
 * serializer and that reader must agree on the section order, since the header holds counts and
 * sizes but no offsets.
 */
#include "lib/sprite_writer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/sprite_loading.h"
#include "resources/byte_order.h"
#include "resources/helpers.h"
#include "resources/rdc.h"

namespace zdat {

namespace {

// Returns false in every case, so a check can store its reason and leave in one statement. A null
// why drops the text.
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// An in-memory plain animation of the frames (blocks from AllocZeroed, as the
// game's storage frees them).
bool BuildAnimation(const std::vector<SpriteArtFrame>& frames, SpriteAnimation* a, std::string* why) {
    *a = SpriteAnimation{};
    // All the checks run before the first allocation, so a refusal here leaves nothing to free.
    if (frames.empty()) return Fail(why, "no frames");
    if (frames.size() > static_cast<size_t>(kSpriteMaxFrames)) return Fail(why, "more than 4096 frames");
    for (size_t i = 0; i < frames.size(); ++i) {
        const SpriteArtFrame& f = frames[i];
        if (f.width < 1 || f.height < 1 || f.width > kSpriteMaxFrameSide || f.height > kSpriteMaxFrameSide)
            return Fail(why, "frame " + std::to_string(i) + ": size outside 1..4096");
        // Both sides are at most 4096 by now, so the product is at most 16777216 and also fits the
        // 32-bit PixelCount set below.
        if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
            return Fail(why, "frame " + std::to_string(i) + ": pixels are not width x height");
    }
    std::memcpy(a->Magic, "SPRITE", 7);
    a->Version = 1;
    a->BitsPerPixel = 8;
    a->CachedFrame = -1;
    if (!AllocAnimationFrames(a, static_cast<int32_t>(frames.size()))) return Fail(why, "out of memory");
    for (size_t i = 0; i < frames.size(); ++i) {
        const SpriteArtFrame& src = frames[i];
        AnimationFrame& f = a->Frames[i];
        f.Width = src.width;
        f.Height = src.height;
        f.HotSpotX = src.hotSpotX;
        f.HotSpotY = src.hotSpotY;
        f.PixelCount = src.width * src.height;
        // A plain frame is stored as it is, so both sizes agree. The serializer goes by
        // StoredSize, which is what counts once a frame is packed.
        f.StoredSize = f.PixelCount;
        f.TransparentIndex = src.transparentIndex;
        f.Pixels = static_cast<uint8_t*>(AllocZeroed(src.pixels.size()));
        // Running out of memory midway gives back the frames already copied, so a false result
        // leaves the caller nothing to release.
        if (!f.Pixels) {
            FreeAnimation(a);
            return Fail(why, "out of memory");
        }
        std::memcpy(f.Pixels, src.pixels.data(), src.pixels.size());
    }
    return true;
}

// There is no bounds check: the caller must have sized the buffer to at least at + 4 bytes.
// Negative values keep their two's complement bits, so -1 becomes four FF bytes.
void Put32(Bytes* out, size_t at, int32_t v) { StoreLe32(out->data() + at, static_cast<uint32_t>(v)); }

// Compresses into a buffer as large as the table, then cuts it to the length reached. The sign
// goes into the size field and is how a reader tells the layouts apart: a 5-6-5 table packed to
// 20000 bytes is recorded as -20000. On failure the parts stay as they were.
bool PackTable(const uint8_t* table, int32_t size, int32_t sign, SpriteFileParts* parts) {
    Bytes block(static_cast<size_t>(size));
    const int32_t length = CompressRdcBlock(table, size, block.data());
    if (length <= 0) return false;
    block.resize(static_cast<size_t>(length));
    parts->packedTable = std::move(block);
    parts->packedTableSize = sign * length;
    return true;
}

}  // namespace

bool CheckSpriteArtRules(const std::vector<SpriteArtFrame>& frames, std::string* why) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const SpriteArtFrame& f = frames[i];
        if (f.transparentIndex != 0) return Fail(why, "frame " + std::to_string(i) + " is not keyed on 0");
        for (uint8_t p : f.pixels) {
            // Index 0 passes because it is the key checked above. Of the others, 10 and 245 pass
            // while 9 and 246 fail.
            if (p != 0 && (p < 10 || p > 245))
                return Fail(why, "frame " + std::to_string(i) + " uses index " + std::to_string(p) +
                                     " outside 10..245");
        }
    }
    return true;
}

Bytes SerializeSpriteAnimation(const SpriteAnimation& a, const SpriteFileParts& parts) {
    // An animation without frames still gives a valid layout: the header, then whatever the parts
    // hold.
    const int32_t count = a.Frames && a.FrameCount > 0 ? a.FrameCount : 0;
    const size_t recordsEnd = kSpriteHeaderSize + static_cast<size_t>(count) * kSpriteFrameRecordSize;
    // The zero fill matters: header bytes 32 to 47 and record bytes 24 to 47 are not written below
    // and go out as zeros.
    Bytes out(recordsEnd, 0);
    std::memcpy(out.data(), "SPRITE", 6);
    Put32(&out, 8, 1);
    Put32(&out, 12, count);
    StoreLe16(out.data() + 16, 8);
    StoreLe16(out.data() + 18, parts.paletteRange);
    Put32(&out, 20, static_cast<int32_t>(parts.palettes.size() / kSpritePaletteSize));
    Put32(&out, 24, a.StorageMode);
    Put32(&out, 28, -1);
    Put32(&out, 48, parts.packedTableSize);
    for (int32_t i = 0; i < count; ++i) {
        const AnimationFrame& f = a.Frames[i];
        const size_t r = kSpriteHeaderSize + static_cast<size_t>(i) * kSpriteFrameRecordSize;
        Put32(&out, r, f.Width);
        Put32(&out, r + 4, f.Height);
        Put32(&out, r + 8, f.HotSpotX);
        Put32(&out, r + 12, f.HotSpotY);
        Put32(&out, r + 16, f.PixelCount);
        Put32(&out, r + 20, f.StoredSize);
        out[r + 48] = f.TransparentIndex;
        // Mode 2 records the fixed difference key whatever the frame itself holds, and the raw
        // flag can be set only in the packed modes.
        out[r + 49] = a.StorageMode == 2 ? kFrameDifferenceKey : f.DifferenceKey;
        out[r + 50] = a.StorageMode != 0 && f.StoredRaw ? 1 : 0;
    }
    // Palettes come directly after the records and the table after them. ReadSpriteFileParts finds
    // both by adding up sizes in this order.
    out.insert(out.end(), parts.palettes.begin(), parts.palettes.end());
    out.insert(out.end(), parts.packedTable.begin(), parts.packedTable.end());
    for (int32_t i = 0; i < count; ++i) {
        const AnimationFrame& f = a.Frames[i];
        // Frame data follows without gaps, StoredSize bytes each, so a frame's place is the sum of
        // the sizes before it.
        out.insert(out.end(), f.Pixels, f.Pixels + f.StoredSize);
    }
    return out;
}

// An empty result can only mean failure, because a file always has at least its header.
Bytes WriteSpriteFile(const std::vector<SpriteArtFrame>& frames, int32_t mode, const SpriteFileParts& parts,
                      std::string* why) {
    if (mode < 0 || mode > 2) {
        Fail(why, "storage mode is not 0, 1 or 2");
        return {};
    }
    if (parts.palettes.size() % kSpritePaletteSize != 0) {
        Fail(why, "palettes are not whole 768-byte palettes");
        return {};
    }
    // The size is widened before taking its absolute value, as the lowest 32-bit number has no
    // positive counterpart in 32 bits.
    if (parts.packedTable.size() !=
        static_cast<size_t>(std::llabs(static_cast<int64_t>(parts.packedTableSize)))) {
        Fail(why, "packed table is not |n| bytes");
        return {};
    }
    SpriteAnimation a;
    if (!BuildAnimation(frames, &a, why)) return {};
    // Mode 0 needs no packing, since BuildAnimation already leaves the frames in that form.
    if (mode != 0 && !PackAnimation(&a, mode)) {
        FreeAnimation(&a);
        Fail(why, mode == 2 ? "mode 2 needs two or more frames of one size" : "packing failed");
        return {};
    }
    Bytes out = SerializeSpriteAnimation(a, parts);
    FreeAnimation(&a);
    return out;
}

Bytes JoinPalettes(const std::vector<Bytes>& palettes) {
    Bytes out;
    for (const Bytes& p : palettes) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool PackColourTable555(const uint8_t* table, SpriteFileParts* parts) {
    // One byte for each 15-bit colour, 2^15 in all; the 5-6-5 table has 2^16.
    return PackTable(table, 32768, 1, parts);
}

bool PackColourTable565(const uint8_t* table, SpriteFileParts* parts) {
    return PackTable(table, 65536, -1, parts);
}

bool ReadSpriteFileParts(const Bytes& file, SpriteFileParts* parts) {
    if (file.size() < static_cast<size_t>(kSpriteHeaderSize)) return false;
    const int64_t count = LoadLeI32(file.data() + 12);
    const int64_t paletteCount = LoadLeI32(file.data() + 20);
    const int32_t n = LoadLeI32(file.data() + 48);
    // Negative counts would put the sections before the records. The offsets below are 64-bit, so
    // large counts cannot wrap past the size check.
    if (count < 0 || paletteCount < 0) return false;
    const int64_t palettesAt = kSpriteHeaderSize + count * kSpriteFrameRecordSize;
    const int64_t tableAt = palettesAt + paletteCount * kSpritePaletteSize;
    const int64_t tableBytes = std::llabs(static_cast<int64_t>(n));
    // Only the sections up to the table's end must be present; the frame data is not checked. The
    // parts are written after this test, so a false result leaves them untouched.
    if (tableAt + tableBytes > static_cast<int64_t>(file.size())) return false;
    parts->paletteRange = LoadLe16(file.data() + 18);
    parts->palettes.assign(file.begin() + palettesAt, file.begin() + tableAt);
    parts->packedTableSize = n;
    parts->packedTable.assign(file.begin() + tableAt, file.begin() + tableAt + tableBytes);
    return true;
}

std::vector<SpriteArtFrame> MaskFrames(int32_t width, int32_t height,
                                       const std::vector<std::vector<MaskShape>>& shapes) {
    std::vector<SpriteArtFrame> frames;
    if (width <= 0 || height <= 0) return frames;
    // Each inner list makes one frame, and an empty list makes a frame that is free everywhere.
    for (const std::vector<MaskShape>& list : shapes) {
        SpriteArtFrame f;
        f.width = width;
        f.height = height;
        f.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        for (const MaskShape& s : list) {
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    bool in;
                    // Both tests run over the frame's own pixels, which is what clips a shape. A
                    // disc includes its edge: radius 2 at (5, 5) covers x 3..7 in row 5 but only x
                    // 5 in row 3. A rectangle leaves out its far edge: x 2 with w 3 covers 2, 3
                    // and 4.
                    if (s.disc) {
                        const int64_t dx = x - s.x, dy = y - s.y;
                        in = dx * dx + dy * dy <= static_cast<int64_t>(s.w) * s.w;
                    } else {
                        in = x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
                    }
                    if (in) f.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = s.code;
                }
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace zdat

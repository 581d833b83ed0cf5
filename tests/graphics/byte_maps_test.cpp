/*
 * Builds mask and screen files in memory, writes them to a scratch directory and checks that the
 * loaders either return the same pixels or refuse the file and leave the destination empty.
 * Damaged files are made from a good one by overwriting header fields at their byte offsets, or by
 * cutting it at every shorter length. Other tests scale a mask to the display width, read mask
 * data from a resource that is already open and allocate a plain map. Scaling depends on the
 * global Display, so that test leaves the width at 1024 when it ends.
 */
#include "graphics/byte_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "raster_test_util.h"
#include "resources/file_layer.h"
#include "resources/rdc.h"

namespace {

// The same seed gives the same bytes on every run. For 97 x 41 the limit is 3977 / 3 = 1325, so
// pixels within about 36 of the top left corner are 255; outside, about one pixel in seven takes a
// random byte.
std::vector<uint8_t> Pattern(int w, int h, unsigned seed) {
    // Runs and repeats like real masks, plus some noise.
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[y * w + x] = (x * x + y * y < w * h / 3) ? 255 : (rng() % 7 == 0 ? rng() : 0);
    return p;
}

// Stores the value low byte first, whatever the host's byte order: -30 becomes E2 FF FF FF. The
// vector must already hold at + 4 bytes, since nothing is appended.
void SetI32(zdat::Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

TEST(ByteMask, RawAndCompressedRoundTrip) {
    ScratchDir dir;
    for (bool compress : {false, true}) {
        const auto pixels = Pattern(97, 41, 3);
        const auto file = zdat::WriteByteMaskFile(97, 41, pixels.data(), compress);
        EXPECT_EQ(file[24], compress ? 1 : 0);
        // Stored in upper case and loaded below in lower case, so the load succeeds only if the
        // name lookup ignores case.
        dir.Put("M.IMS", file);
        ByteMask mask{};
        ASSERT_EQ(LoadByteMask(&mask, "m.ims"), 1);
        ASSERT_EQ(mask.width, 97);
        ASSERT_EQ(mask.height, 41);
        EXPECT_EQ(std::memcmp(mask.pixels, pixels.data(), pixels.size()), 0);
        FreeByteMask(&mask);
        EXPECT_EQ(mask.pixels, nullptr);
    }
}

TEST(ByteMask, FileWrittenIndependentlyLoads) {
    // Written by Python from the layout alone, not by our writer.
    ScratchDir dir;
    // The layout is 8 bytes of magic, which struct pads with NULs, five 32-bit integers and 16
    // zero bytes, 44 in all, then the pixels. The shell writes to a relative path, so the working
    // directory must be the one the loader searches.
    ASSERT_EQ(std::system("python3 -c \"import struct,sys; w,h=5,3; "
                          "sys.stdout.buffer.write(struct.pack('<8s5i16s', b'IMMASK', 1, w, h, w*h, 0, b'') "
                          "+ bytes(range(15)))\" > P.IMS"),
              0);
    ByteMask mask{};
    ASSERT_EQ(LoadByteMask(&mask, "P.IMS"), 1);
    ASSERT_EQ(mask.width * mask.height, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(mask.pixels[i], i);
    FreeByteMask(&mask);
}

TEST(ByteMask, InvalidHeadersAndTruncationsAreRefused) {
    ScratchDir dir;
    const auto pixels = Pattern(40, 30, 5);
    const auto raw = zdat::WriteByteMaskFile(40, 30, pixels.data(), false);
    const auto packed = zdat::WriteByteMaskFile(40, 30, pixels.data(), true);
    // The packed cases below prove something only if this pattern really was stored compressed.
    ASSERT_EQ(packed[24], 1);

    // A block that expands to one byte short of width x height.
    std::vector<uint8_t> shortBlock(pixels.size());
    // Packs 1199 source bytes while the header goes on promising 40 x 30 = 1200, so the block
    // itself is well formed and only its expanded length is wrong.
    const int32_t n =
        CompressRdcBlock(pixels.data(), static_cast<int32_t>(pixels.size() - 1), shortBlock.data());
    ASSERT_GT(n, 0);
    // Keeps the 44-byte header; the data size at offset 20 is then set to n, so that the stored
    // size agrees with the file and cannot be the reason for the refusal.
    zdat::Bytes oneShort(packed.begin(), packed.begin() + 44);
    oneShort.insert(oneShort.end(), shortBlock.begin(), shortBlock.begin() + n);
    SetI32(oneShort, 20, n);

    struct Case {
        const char* what;
        zdat::Bytes bytes;
    };
    std::vector<Case> cases;
    // Works on a copy, so each case differs from a good file in one field. The offsets are 8
    // version, 12 width, 16 height, 20 data size and 24 compression.
    auto mutate = [&](const char* what, const zdat::Bytes& base, size_t at, int32_t v) {
        zdat::Bytes b = base;
        SetI32(b, at, v);
        cases.push_back({what, b});
    };
    mutate("compression 2", raw, 24, 2);
    mutate("width 0", raw, 12, 0);
    mutate("negative height", raw, 16, -30);
    mutate("version 2", raw, 8, 2);
    mutate("raw size is not width x height", raw, 20, 40 * 30 - 1);
    // The file's full length includes the header, so this claims 44 bytes more than follow it.
    mutate("data size past the file", packed, 20, static_cast<int32_t>(packed.size()));
    // 2^30 x 30 does not fit in 32 bits, so the size check has to hold up against an overflowing
    // product.
    mutate("huge dimensions", raw, 12, 0x40000000);
    cases.push_back({"block expands one byte short", oneShort});
    zdat::Bytes badMagic = raw;
    badMagic[6] = 'X';  // "IMMASKX": the NUL belongs to the magic
    cases.push_back({"magic without its NUL", badMagic});
    for (const auto* base : {&raw, &packed})
        for (size_t len = 0; len < base->size(); ++len)
            cases.push_back({"truncated", zdat::Bytes(base->begin(), base->begin() + len)});

    for (const auto& c : cases) {
        dir.Put("BAD.IMS", c.bytes);
        // The width and height start at 7 so that the zero checked below must have been written by
        // the refused load.
        ByteMask mask{7, 7, nullptr};
        EXPECT_EQ(LoadByteMask(&mask, "BAD.IMS"), 0) << c.what << " (" << c.bytes.size() << " bytes)";
        EXPECT_EQ(mask.width, 0);
        EXPECT_EQ(mask.pixels, nullptr);
    }
}

TEST(ByteMask, ScaleIsNearestNeighbour) {
    std::vector<uint8_t> src(100 * 50);
    // Neighbours in a row differ by 7 and neighbours in a column by 701 mod 256 = 189, so a sample
    // taken one pixel off is noticed.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 100);
    // Sizes are rounded to the nearest, halves upwards: at 640, 100 x 640 / 1024 = 62.5 gives 63
    // and 31.25 gives 31.
    struct {
        int32_t displayWidth, width, height;
    } cases[] = {{800, 78, 39}, {640, 63, 31}, {1024, 100, 50}};
    for (const auto& c : cases) {
        UseDisplayWidth(c.displayWidth);
        ByteMask mask{100, 50, static_cast<uint8_t*>(AllocZeroed(src.size()))};
        std::memcpy(mask.pixels, src.data(), src.size());
        ASSERT_EQ(ScaleByteMask(&mask, &Display), 1);
        ASSERT_EQ(mask.width, c.width) << c.displayWidth;
        ASSERT_EQ(mask.height, c.height) << c.displayWidth;
        const double r = 1024.0 / c.displayWidth;
        for (int i = 0; i < mask.height; ++i)
            for (int j = 0; j < mask.width; ++j) {
                // Source positions are truncated, unlike the sizes. At 640 the step is 1.6, so the
                // last column, 62, reads 99.2, which is source column 99.
                const int sy = std::min(static_cast<int>(i * r), 49),
                          sx = std::min(static_cast<int>(j * r), 99);
                ASSERT_EQ(mask.pixels[i * mask.width + j], src[sy * 100 + sx]) << i << "," << j;
            }
        FreeByteMask(&mask);
    }
    UseDisplayWidth(800);
    ByteMask empty{};
    EXPECT_EQ(ScaleByteMask(&empty, &Display), 0);
    UseDisplayWidth(1024);
}

TEST(ByteMask, ReadMaskDataFromOpenFile) {
    ScratchDir dir;
    dir.Put("D.BIN", zdat::Bytes{9, 1, 2, 3, 4, 5, 6});
    ResourceFile file;
    ASSERT_EQ(OpenResource("D.BIN", "rb", &file), 1);
    // Skips the 9, leaving exactly the 3 x 2 bytes wanted; the read must start at the current
    // position and not at the start of the file.
    ASSERT_EQ(SeekResource(&file, 1, 0), 0);
    ByteMask mask{};
    ASSERT_EQ(ReadByteMaskData(3, 2, &mask, &file), 1);
    EXPECT_EQ(mask.pixels[5], 6);
    FreeByteMask(&mask);
    ASSERT_EQ(SeekResource(&file, 2, 0), 0);
    EXPECT_EQ(ReadByteMaskData(3, 2, &mask, &file), 0);  // one byte short
    EXPECT_EQ(mask.pixels, nullptr);
    EXPECT_EQ(mask.width, 0);
    CloseResource(&file);
}

TEST(ScreenImage, RoundTripWithAndWithoutPalette) {
    ScratchDir dir;
    const auto pixels = Pattern(64, 32, 9);
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i % 256);
    dir.Put("S.LSC", zdat::WriteScreenFile(64, 32, pixels.data(), palette));
    ByteMap map{};
    uint8_t got[768] = {};
    ASSERT_EQ(LoadScreenImage("S.LSC", got, &map), 1);
    EXPECT_EQ(map.width, 64);
    EXPECT_EQ(map.height, 32);
    EXPECT_EQ(map.size, 64 * 32);
    EXPECT_EQ(std::memcmp(map.pixels, pixels.data(), pixels.size()), 0);
    EXPECT_EQ(std::memcmp(got, palette, 768), 0);
    ASSERT_EQ(LoadScreenImage("S.LSC", nullptr, &map), 1);  // reload releases the first pixels
    EXPECT_EQ(std::memcmp(map.pixels, pixels.data(), pixels.size()), 0);
    FreeByteMap(&map);
}

TEST(ScreenImage, InvalidFilesAreRefusedAndKeepThePalette) {
    ScratchDir dir;
    const auto pixels = Pattern(16, 8, 1);
    const auto good = zdat::WriteScreenFile(16, 8, pixels.data(), nullptr);
    std::vector<std::pair<const char*, zdat::Bytes>> cases;
    auto mutate = [&](const char* what, size_t at, int32_t v) {
        zdat::Bytes b = good;
        SetI32(b, at, v);
        cases.push_back({what, b});
    };
    mutate("size is not width x height", 32, 16 * 8 + 1);
    // Leaves 767 bytes after the offset, one short of a 768-byte palette. The pixel offset below
    // likewise leaves 127 of 128.
    mutate("palette offset past the end", 20, static_cast<int32_t>(good.size()) - 767);
    mutate("negative pixel offset", 28, -1);
    mutate("pixel offset past the end", 28, static_cast<int32_t>(good.size()) - 127);
    zdat::Bytes magic = good;
    magic[1] = 's';
    cases.push_back({"magic", magic});
    for (size_t len = 0; len < good.size(); ++len)
        cases.push_back({"truncated", zdat::Bytes(good.begin(), good.begin() + len)});
    for (const auto& [what, bytes] : cases) {
        dir.Put("BAD.LSC", bytes);
        ByteMap map{};
        uint8_t palette[768];
        // A refused file must not have touched the caller's palette, so the loader has to finish
        // its checks before it copies any colours.
        std::memset(palette, 0xAB, sizeof palette);
        EXPECT_EQ(LoadScreenImage("BAD.LSC", palette, &map), 0) << what << " " << bytes.size();
        EXPECT_EQ(map.pixels, nullptr);
        EXPECT_EQ(palette[0], 0xAB) << what;
    }
}

TEST(ByteMap, AllocClearsOnBadSize) {
    ByteMap map{};
    ASSERT_EQ(AllocByteMap(&map, 3, 2), 1);
    EXPECT_EQ(map.size, 6);
    EXPECT_EQ(map.pixels[5], 0);
    FreeByteMap(&map);
    EXPECT_EQ(AllocByteMap(&map, 0, 2), 0);
    EXPECT_EQ(map.pixels, nullptr);
}

}  // namespace

// zdat sprite info, pack, roundtrip and extract on the writer's fixtures, and
// their one-line refusal of a file the loader refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"
#include "platform/png_capture.h"
#include "resources/byte_order.h"

namespace fs = std::filesystem;

namespace {

using zdat::Bytes;

// The outcome of one zdat run as the tests compare it: exit code, then all of stdout and stderr as
// text.
struct ToolRun {
    int code;
    std::string out, err;
};

// Binary mode keeps line ends as written, so the refusal test can count newlines exactly. A file
// that can't be opened gives an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds a repeatable frame: the one-pixel border stays index 0 and the inside runs over 10 to 39.
// For w 8, h 6, seed 0 the pixel at (6, 4) is 10 + (2 + 2 + 0) % 30 = 14. The same arguments give
// identical frames, which is how Fixtures makes its repeated frame; seed also sets a zero or
// negative hot spot y.
zdat::SpriteArtFrame Art(int w, int h, int seed) {
    zdat::SpriteArtFrame f;
    f.width = w;
    f.height = h;
    f.hotSpotX = w / 3;
    f.hotSpotY = -seed;
    f.pixels.assign(static_cast<size_t>(w * h), 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            f.pixels[y * w + x] = static_cast<uint8_t>(10 + (x / 3 + y / 2 + seed) % 30);
    return f;
}

class SpriteToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("zeph_sprite_tool_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Goes through the shell with args pasted in as they are, so callers must quote paths
    // themselves. Both streams go to fixed files in dir that each run overwrites; ToolRun
    // therefore holds copies.
    ToolRun Zdat(const std::string& args) {
        const std::string cmd = std::string("'") + ZDAT_PATH + "' " + args + " >'" +
                                (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
        const int status = std::system(cmd.c_str());
        // A run that did not exit by itself, for example one ended by a signal, reports 128, a
        // code that no test here expects.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, Slurp(dir / "out.txt"),
                Slurp(dir / "err.txt")};
    }
    // Returns the path already in single quotes, ready to be joined into Zdat's args.
    std::string Put(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(zdat::WriteBytesToFile((dir / name).string(), bytes));
        return "'" + (dir / name).string() + "'";
    }

    // The fixtures: an incompressible and a repeated frame in each mode, two
    // 6-bit palettes, both packed colour tables, frames of different sizes.
    std::vector<Bytes> Fixtures() {
        std::vector<zdat::SpriteArtFrame> three = {Art(8, 6, 0), Art(8, 6, 1), Art(8, 6, 1)};
        // Covers all 48 pixels of the 8 x 6 frame, border included, with the distinct values 10 to
        // 57, so no two neighbours are equal.
        for (int i = 0; i < 48; ++i) three[0].pixels[i] = static_cast<uint8_t>(10 + i);
        three.push_back(Art(40, 30, 2));
        three.back() = Art(8, 6, 3);
        zdat::SpriteFileParts parts;
        parts.palettes.assign(768, 7);
        std::vector<Bytes> files;
        // Files 0, 1 and 2 hold the same four 8 x 6 frames in storage modes 0, 1 and 2. Tests pick
        // files by index, so the push order matters.
        for (int mode : {0, 1, 2}) files.push_back(zdat::WriteSpriteFile(three, mode, parts));
        zdat::SpriteFileParts sixBit;
        sixBit.paletteRange = 0;
        sixBit.palettes.assign(2 * 768, 40);
        // One entry for each 15-bit colour, 2 to the power 15; the 565 table below needs 65536 for
        // 16 bits.
        Bytes table(32768, 12);
        EXPECT_TRUE(zdat::PackColourTable555(table.data(), &sixBit));
        // File 3 is the one with mixed sizes. 30 x 20 and 12 x 50 both make 600 pixels, so only
        // width and height tell the frames apart.
        files.push_back(zdat::WriteSpriteFile({Art(30, 20, 0), Art(12, 50, 1)}, 1, sixBit));
        zdat::SpriteFileParts wide;
        wide.palettes.assign(768, 90);
        Bytes table565(65536, 33);
        EXPECT_TRUE(zdat::PackColourTable565(table565.data(), &wide));
        files.push_back(zdat::WriteSpriteFile({Art(64, 64, 4), Art(64, 64, 5)}, 2, wide));
        for (const Bytes& f : files) EXPECT_FALSE(f.empty());
        return files;
    }

    fs::path dir;
};

TEST_F(SpriteToolTest, EveryFixtureComesBackInEveryMode) {
    const std::vector<Bytes> files = Fixtures();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string file = Put("F" + std::to_string(i) + ".IMG", files[i]);
        // File 3 can't be stored in mode 2, which needs frames of one size, so that one
        // combination must exit with 1.
        const bool oneSize = i != 3;
        for (int mode : {0, 1, 2}) {
            const ToolRun r = Zdat("sprite roundtrip " + file + " --mode " + std::to_string(mode));
            EXPECT_EQ(r.code, mode == 2 && !oneSize ? 1 : 0) << i << " mode " << mode << ": " << r.err;
        }
        const ToolRun info = Zdat("sprite info " + file);
        ASSERT_EQ(info.code, 0) << info.err;
        // The expected mode is read from the file's own bytes, a little-endian 32-bit value at
        // offset 24.
        EXPECT_NE(info.out.find("storage mode " + std::to_string(LoadLeI32(&files[i][24]))),
                  std::string::npos);
    }
}

TEST_F(SpriteToolTest, PackKeepsFramesPalettesAndTable) {
    const std::vector<Bytes> files = Fixtures();
    const std::string in = Put("IN.IMG", files[3]);
    const std::string out = "'" + (dir / "OUT.IMG").string() + "'";
    // File 3 is stored in mode 1, so this changes the storage while everything compared below must
    // stay the same.
    ASSERT_EQ(Zdat("sprite pack " + in + " " + out + " --mode 0").code, 0);
    Bytes packed;
    ASSERT_TRUE(zdat::ReadBytesFromFile((dir / "OUT.IMG").string(), &packed));
    zdat::SpriteFileParts before, after;
    ASSERT_TRUE(zdat::ReadSpriteFileParts(files[3], &before));
    ASSERT_TRUE(zdat::ReadSpriteFileParts(packed, &after));
    EXPECT_EQ(after.paletteRange, 0);
    EXPECT_EQ(after.palettes, before.palettes);
    EXPECT_EQ(after.packedTable, before.packedTable);
    EXPECT_EQ(after.packedTableSize, before.packedTableSize);
    SpriteAnimation a{}, b{};
    ASSERT_EQ(ParseSpriteAnimation(&a, files[3].data(), static_cast<int64_t>(files[3].size())), 1);
    ASSERT_EQ(ParseSpriteAnimation(&b, packed.data(), static_cast<int64_t>(packed.size())), 1);
    EXPECT_EQ(b.StorageMode, 0);
    // The mode 1 source has to be expanded before its pixels can be compared; the mode 0 copy is
    // compared as parsed.
    ASSERT_EQ(ExpandAnimation(&a), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Bytes(a.Frames[i].Pixels, a.Frames[i].Pixels + a.Frames[i].PixelCount),
                  Bytes(b.Frames[i].Pixels, b.Frames[i].Pixels + b.Frames[i].PixelCount));
    FreeAnimation(&a);
    FreeAnimation(&b);
    EXPECT_EQ(Zdat("sprite pack " + in + " " + out + " --mode 2").code, 1);  // sizes differ
    // Leaving out --mode is a usage error with code 2, distinct from the 1 of a refused file.
    EXPECT_EQ(Zdat("sprite pack " + in + " " + out).code, 2);
}

TEST_F(SpriteToolTest, ExtractWritesTheLoadedFramesAsPictures) {
    const std::vector<Bytes> files = Fixtures();
    const std::string file = Put("E.IMG", files[1]);
    for (const char* format : {"0", "2", "4"}) {
        // Pictures left by the previous format would otherwise satisfy the checks below.
        fs::remove_all(dir / "png");
        const ToolRun r = Zdat("sprite extract " + file + " '" + (dir / "png").string() +
                               "' --width 800 --format " + format);
        ASSERT_EQ(r.code, 0) << r.err;
        for (int i = 0; i < 4; ++i) {
            int32_t w = 0, h = 0;
            std::vector<uint32_t> px;
            char name[32];
            std::snprintf(name, sizeof name, "frame_%04d.png", i);
            ASSERT_TRUE(plat::ReadPngRgb((dir / "png" / name).c_str(), &w, &h, &px)) << name;
            // 8 x 6 art with its hot spot rescaled to 800 wide.
            EXPECT_GE(w, 6);
            EXPECT_LE(w, 8);
            EXPECT_LE(h, 6);
        }
        // Numbering starts at 0, so four frames end at frame_0003.
        EXPECT_FALSE(fs::exists(dir / "png" / "frame_0004.png"));
    }
}

TEST_F(SpriteToolTest, RefusedFilesGiveOneLineAndExitCodeOne) {
    const std::vector<Bytes> files = Fixtures();
    // 150 bytes end before the records of the four frames do, which is what the expected message
    // says.
    Bytes cut(files[0].begin(), files[0].begin() + 150);
    const std::string file = Put("CUT.IMG", cut);
    for (const std::string& args : {"sprite info " + file, "sprite roundtrip " + file + " --mode 1",
                                    "sprite pack " + file + " '" + (dir / "X.IMG").string() + "' --mode 1",
                                    "sprite extract " + file + " '" + (dir / "x").string() + "'"}) {
        const ToolRun r = Zdat(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("too short for its frame records"), std::string::npos) << r.err;
    }
    // A single-frame mode-2 file parses but the load pipeline refuses it.
    Bytes single = zdat::WriteSpriteFile({Art(8, 6, 0)}, 0, zdat::SpriteFileParts{{}, Bytes(768, 1), 0, {}});
    // Overwrites the low byte of the storage mode at offset 24. The file was written as mode 0, so
    // the field now reads 2.
    single[24] = 2;
    const ToolRun r = Zdat("sprite extract " + Put("ONE.IMG", single) + " '" + (dir / "y").string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace

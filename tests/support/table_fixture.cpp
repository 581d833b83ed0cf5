/*
 * Builds a small table in memory, as archive members keyed by program path, and prepares a display
 * to load it on. Build draws the assets from simple formulas and encodes them with the zdat
 * writers; FixtureTableMembers keeps the result, and WriteTableArchive packs it, or a changed
 * copy, into a file. The flipper masks and the surface map come from the generators in
 * synthetic_table. Solid colours and single marked pixels tell frames apart.
 */
#include "support/table_fixture.h"

#include <cstring>

#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/level_script_writer.h"
#include "lib/raster_writers.h"
#include "lib/spr24_writer.h"
#include "lib/sprite_writer.h"
#include "shell/startup.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"

namespace zeph_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes GreyPalette() {
    Bytes p(768);
    // Index i is grey level i in all three channels, so 256 entries fill the 768 bytes.
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t k = 0; k < 3; ++k) p[size_t(3 * i + k)] = uint8_t(i);
    return p;
}

Bytes Sprite(const std::vector<zdat::SpriteArtFrame>& frames, int32_t mode) {
    zdat::SpriteFileParts parts;
    parts.palettes = zdat::JoinPalettes({GreyPalette()});
    return zdat::WriteSpriteFile(frames, mode, parts);
}

zdat::SpriteArtFrame SolidFrame(int32_t w, int32_t h, uint8_t index) {
    zdat::SpriteArtFrame f;
    f.width = w;
    f.height = h;
    f.pixels.assign(size_t(w) * size_t(h), index);
    return f;
}

// Takes its sizes from the live Flippers record, the one MakeFlipperMask draws from, so pixels and
// dimensions match.
Bytes FlipperMaskFile(int32_t i) {
    SyntheticMask mask = MakeFlipperMask(i);
    std::vector<zdat::SpriteArtFrame> frames;
    for (size_t p = 0; p < mask.frames.size(); ++p) {
        zdat::SpriteArtFrame f;
        f.width = Flippers[i].HitBox.Width;
        f.height = Flippers[i].HitBox.Height;
        f.pixels = mask.frames[p];
        frames.push_back(f);
    }
    return Sprite(frames, 1);
}

Bytes FlipperDepthFile(int32_t x) {
    const int32_t w = 76, h = 58, count = 24;
    std::vector<int16_t> layers(size_t(w) * h * count);
    // Integer division gives the layer number: each layer of 76 x 58 = 4408 values is flat, 9000
    // in the first and 9023 in the last.
    for (size_t k = 0; k < layers.size(); ++k) layers[k] = int16_t(9000 + k / (size_t(w) * h));
    DepthCamera camera = FixtureTableCamera();
    // The same place as the flipper's true-colour frames in Build: 436 or 512 across, 652 down.
    camera.offsetX = x;
    camera.offsetY = 652;
    return zdat::WriteDepthLayersFile(w, h, count, layers.data(), camera);
}

// Draws a disc about pixel (63, 63) in colour 10 + f, so 10 to 59 over the 50 frames, with index 0
// around it.
Bytes BallFile() {
    std::vector<zdat::SpriteArtFrame> frames;
    for (int32_t f = 0; f < 50; ++f) {
        zdat::SpriteArtFrame a = SolidFrame(128, 128, 0);
        const int32_t r = FixtureBallRadius(f);
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x)
                if ((x - 63) * (x - 63) + (y - 63) * (y - 63) <= r * r)
                    a.pixels[size_t(y * 128 + x)] = uint8_t(10 + f);
        frames.push_back(a);
    }
    return Sprite(frames, 0);
}

Bytes MapsFile() {
    Bytes b(828 + 65536, 0);
    std::memcpy(b.data(), "MAPS", 4);
    // Values run from 10 to 245 and repeat every 236 entries, so the first and last ten palette
    // indices do not occur.
    for (size_t i = 0; i < 65536; ++i) b[828 + i] = uint8_t(10 + i % 236);
    return b;
}

TableMembers Build() {
    TableMembers m;
    const SyntheticMap map = MakeFlipperTable();
    m["RES\\MASK\\P_MASK2.LSC"] = zdat::WriteScreenFile(map.width, map.height, map.pixels.data(), nullptr);
    // A flat field at 8000, apart from the flipper layers, which start at 9000.
    std::vector<int16_t> depth(size_t(1024) * 768, 8000);
    m["RES\\Z\\P_FIELD.Z16"] = zdat::WriteDepthMapFile(1024, 768, depth.data(), FixtureTableCamera());
    m["RES\\MASK\\F_L.IMG"] = FlipperMaskFile(0);
    m["RES\\MASK\\F_R.IMG"] = FlipperMaskFile(1);
    m["RES\\Z\\FL.ZS2"] = FlipperDepthFile(436);
    m["RES\\Z\\FR.ZS2"] = FlipperDepthFile(512);
    m["RES\\ANIM\\BALL.IMG"] = BallFile();
    m["RES\\TABLES\\P_FIELD.MAM"] = MapsFile();
    m["RES\\TABLES\\P_FIELD.PAL"] = GreyPalette();
    std::vector<zdat::SpriteArtFrame> digits(10, SolidFrame(20, 28, 0));
    // One pixel marks the digit: digit 3 has value 23 at column 3 of the top row.
    for (int32_t d = 0; d < 10; ++d) digits[size_t(d)].pixels[size_t(d)] = uint8_t(20 + d);
    m["RES\\ANIM\\DIGIT.IMG"] = Sprite(digits, 0);
    std::vector<zdat::SpriteArtFrame> arrow(4, SolidFrame(48, 32, 0));
    // With rows of 48 pixels, a step of 49 goes one down and one right: frame 2 is marked at (2,
    // 2) with 42.
    for (int32_t f = 0; f < 4; ++f) arrow[size_t(f)].pixels[size_t(f * 49)] = uint8_t(40 + f);
    m["RES\\ANIM\\FM_02.IMG"] = Sprite(arrow, 2);
    // True-colour sets: flippers, the overlay, the objects, the menus and screens.
    m["RES\\ANIM\\FL.J24"] = FixtureSpr24(76, 58, 436, 652, 24, 0);
    m["RES\\ANIM\\FR.J24"] = FixtureSpr24(76, 58, 512, 652, 24, 0);
    // Twice a flipper's width, so from x = 436 it covers both, the right one starting at 512.
    m["RES\\ANIM\\FLIT.J24"] = FixtureSpr24(152, 58, 436, 652, 97, 1);
    const char* objects[] = {"REBOUNDL", "REBOUNDR", "ROLL",   "ROLR",  "DISPL",
                             "DISPR",    "FLAMPL",   "FLAMPR", "INDIL", "INDIR"};
    // The first four sets have 4 frames, the other six 22.
    for (int32_t i = 0; i < 10; ++i)
        m[std::string("RES\\ANIM\\") + objects[i] + ".J24"] =
            FixtureSpr24(24, 16, 100 + 30 * i, 600, i < 4 ? 4 : 22, 0);
    const char* main[] = {"MMCONT", "MMNEW", "MMOPT",  "MMHSC",  "MMHE",
                          "MMAB",   "MMQU",  "MMSK_B", "MMSK_N", "MMSK_E"};
    // The first seven stand in rows 48 apart, from y = 232 to 520; the three MMSK sets share row
    // 2, at y = 328.
    for (int32_t i = 0; i < 10; ++i)
        m[std::string("RES\\UI\\") + main[i] + ".J24"] =
            FixtureSpr24(200, 40, 464, 232 + 48 * (i < 7 ? i : 2), 4, 0);
    const char* pause[] = {"PMTIT", "PMRET", "PMOPT", "PMQM", "PMQW"};
    for (int32_t i = 0; i < 5; ++i)
        m[std::string("RES\\UI\\") + pause[i] + ".J24"] = FixtureSpr24(200, 40, 412, 252 + 48 * i, 4, 0);
    m["RES\\UI\\LOADING.J24"] = FixtureSpr24(200, 40, 412, 700, 3, 0);
    m["RES\\UI\\QTIPS.J24"] = FixtureSpr24(600, 400, 212, 184, 4, 1);
    m["RES\\UI\\LOADGAME.J24"] = FixtureSpr24(400, 100, 312, 334, 1, 0);
    for (const zdat::ScriptFile& f : zdat::GenerateLevelScript(3))
        m[f.name] = zdat::ScriptFileBytes(f, false);
    return m;
}

}  // namespace

DepthCamera FixtureTableCamera() {
    DepthCamera c{};
    c.fx = -2040.0f;
    c.fy = 2040.0f;
    c.cx = 512.0f;
    c.cy = 317.0f;
    // The first nine values form a rotation of 55 degrees about the x axis, with cosine 0.573576
    // and sine 0.819152.
    const float m[12] = {1.0f, 0.0f,      0.0f,      0.0f,   0.573576f,   -0.819152f,
                         0.0f, 0.819152f, 0.573576f, -3.69f, -630.93408f, -5598.932751f};
    std::memcpy(c.m, m, sizeof(m));
    c.zHigh = -4900.0f;
    c.zLow = -9500.0f;
    return c;
}

// Frame f filled with one colour of its own, opaque.
std::vector<uint8_t> FixtureSpr24(int32_t w, int32_t h, int32_t x, int32_t y, int32_t frames,
                                  int32_t compression) {
    zdat::Spr24Set set;
    set.frameWidth = w;
    set.frameHeight = h;
    set.x = x;
    set.y = y;
    set.frameCount = frames;
    set.compression = compression;
    set.rgb.resize(size_t(w) * size_t(h) * 3 * size_t(frames));
    for (size_t i = 0; i < set.rgb.size(); ++i) {
        const size_t f = i / (size_t(w) * size_t(h) * 3);
        // i % 3 is the channel, so frame 0 is (40, 90, 140) and frame 1 is (47, 97, 147). The
        // remainder keeps values within 40 to 239, and colours repeat after 200 frames.
        set.rgb[i] = uint8_t(40 + (f * 7 + i % 3 * 50) % 200);
    }
    Bytes out;
    zdat::WriteSpr24File(set, &out);
    return out;
}

// Integer division makes the radius grow in steps: 6 up to frame 12, 7 from frame 13, and 10 at
// frame 49.
int32_t FixtureBallRadius(int32_t frame) { return 6 + frame * 4 / 49; }

// Built on the first call and kept, so the masks follow Flippers as it stood then. For other
// contents change a copy, as WriteMinimalArchive does.
const TableMembers& FixtureTableMembers() {
    static const TableMembers members = Build();
    return members;
}

// The height is 3/4 of the width, 768 for 1024. The window comes before the palette and buffers,
// and a failure there ends the work early.
bool PrepareDisplayForTable(int32_t width, int32_t format) {
    Display = DisplayDescriptor{};
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = format;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!RegisterMainWindowClass(0) || !CreateMainWindow(0, 0, "table")) return false;
    LoadPalette("RES\\TABLES\\P_FIELD.PAL", GamePalette);
    SpriteTargetPalette = GamePalette;
    RemapSpritesToPalette = format == kDisplayFormat8Bit ? 1 : 0;
    if (!InitRenderBuffers() || !AllocInverseColourTables()) return false;
    // Derived from GamePalette, so the palette must be loaded and the tables allocated by now.
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SetRescaleFillIndex(10, 10);
    return true;
}

// A member the writer refuses ends the work before the file is written.
bool WriteTableArchive(const TableMembers& members, const std::string& path) {
    zdat::ArchiveWriter w;
    for (const auto& [name, bytes] : members)
        if (!w.Add(name, bytes)) return false;
    return w.WriteFile(path);
}

}  // namespace zeph_test

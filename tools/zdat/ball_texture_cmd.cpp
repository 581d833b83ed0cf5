// zdat ball-texture DIR|ARCHIVE [--frame F] [--map 0|1] [--radius R]
// [--offset X Y] [--angle A] [--roll D --steps N] OUTDIR: the ball built as the
// table loading builds it (8-bit display, 1024 wide), both texture maps and the
// MAPS table loaded, and N PNGs of one frame with the texture drawn on it,
// rolled forward by D between them, through the game palette. Without
// --radius the radius is the ball display's: the frame's measured edge
// distance + 8, about the centre (62, 62).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/layered_sprites.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

constexpr int32_t kBallCentre = 62;  // trunc(63 * scale) - 1 at 1024 wide
constexpr int32_t kRadiusMargin = 8;

// The defaults give a single picture of frame 0 with map 0. A negative radius stands for the
// measured one, so an explicit --radius 0 is kept as zero.
struct Options {
    std::string data, out;
    int32_t frame = 0, map = 0, radius = -1, steps = 1;
    float offsetX = 0, offsetY = 0, angle = 0, roll = 0;
};

// The whole text must be a number: 12px fails because characters are left over, and an empty text
// because nothing was read.
bool Number(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == 0;
}

// Options and the two paths may come in any order, and a repeated option keeps its last value. On
// false the options may be partly filled, so the caller must not use them.
bool Parse(int argc, char** argv, Options* o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the outer loop's index past the values it reads. They are taken by position, so
        // -5 after --angle is a value and not an option. With argc 6 and i 4 one value is
        // available, and asking for two fails.
        auto take = [&](int count, double* values) {
            if (i + count >= argc) return false;
            for (int k = 0; k < count; ++k)
                if (!Number(argv[++i], &values[k])) return false;
            return true;
        };
        double v[2];
        if (a == "--frame" || a == "--map" || a == "--radius" || a == "--steps") {
            if (!take(1, v)) return false;
            const int32_t n = TruncToInt(v[0]);
            if (a == "--frame") o->frame = n;
            if (a == "--map") o->map = n;
            if (a == "--radius") o->radius = n;
            if (a == "--steps") o->steps = n;
        } else if (a == "--offset") {
            if (!take(2, v)) return false;
            o->offsetX = static_cast<float>(v[0]);
            o->offsetY = static_cast<float>(v[1]);
        } else if (a == "--angle" || a == "--roll") {
            if (!take(1, v)) return false;
            (a == "--angle" ? o->angle : o->roll) = static_cast<float>(v[0]);
        } else if (a.rfind("--", 0) == 0) {
            // The search matches only at the front of the word, so an unknown double-dash option
            // is an error while other words count as paths.
            return false;
        } else {
            positional.push_back(a);
        }
    }
    // The limit of 10000 steps keeps the picture numbers within 0000 to 9999, the four digits of
    // the file names. The frame number is checked later, once the ball's frame count is known.
    if (positional.size() != 2 || (o->map != 0 && o->map != 1) || o->steps < 1 || o->steps > 10000)
        return false;
    o->data = positional[0];
    o->out = positional[1];
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "zdat ball-texture: %s\n", what);
    return 1;
}

int RunBallTexture(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(
            stderr,
            "usage: zdat ball-texture DIR|ARCHIVE [--frame F] [--map 0|1] [--radius R] [--offset X Y] "
            "[--angle A] [--roll D --steps N] OUTDIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Must come before the change of folder below, or a relative output path would end up inside
    // the data folder.
    const fs::path out = fs::absolute(o.out, ec);
    fs::create_directories(out, ec);
    if (fs::is_directory(o.data, ec)) {
        fs::current_path(o.data, ec);  // the loaders read data names below it
        if (ec) return Fail("cannot enter the data folder");
    } else {
        const char* why = nullptr;
        if (!MountArchive(o.data.c_str(), &why)) return Fail(why ? why : "cannot mount the archive");
    }

    // The display, palette and load settings of the table loading's ball.
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat8Bit;
    SetupDisplayDescriptor(&Display);
    // The palette has to be loaded first: the inverse colour table is built from it, the sprite is
    // remapped to it, and the pictures take their colours from it.
    if (!LoadPalette("RES\\TABLES\\P_FIELD.PAL", GamePalette))
        return Fail("RES\\TABLES\\P_FIELD.PAL: not loaded");
    if (!AllocInverseColourTables()) return Fail("out of memory");
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SpriteTargetPalette = GamePalette;
    SetRescaleOffset(0, 0);
    SetRescaleFillIndex(10, 10);
    RescaleTransparentLimit = 3;
    RemapSpritesToPalette = 1;
    SpriteAnimation* ball = &SpriteAnimations[0];
    const int32_t built = BuildLayeredAnimation(ball, "RES\\ANIM\\BALL.IMG", nullptr, nullptr, nullptr);
    // The remapping switch is global, so it is turned off before the result is looked at and a
    // failed build does not leave it on.
    RemapSpritesToPalette = 0;
    if (!built) return Fail("RES\\ANIM\\BALL.IMG: the layered build refused it");
    if (o.frame < 0 || o.frame >= ball->FrameCount) return Fail("no such frame");
    // Has to run before the overlay is set up, whose default radius comes from these measured
    // distances.
    MeasureFrameRadii(ball, kBallCentre, kBallCentre);
    // A texture that fails to load is only reported, and the run goes on. Both maps are loaded
    // although the overlay draws just the one chosen.
    if (!LoadBallTexture(0, "RES\\TGA\\BALLMAP.LSC"))
        std::fprintf(stderr, "zdat ball-texture: no BALLMAP.LSC\n");
    if (!LoadBallTexture(1, "RES\\TGA\\BALLMAPR.LSC"))
        std::fprintf(stderr, "zdat ball-texture: no BALLMAPR.LSC\n");
    MapsTable = static_cast<uint8_t*>(AllocZeroed(kMapsTableSize));
    if (!MapsTable || !LoadMapsTable("RES\\TABLES\\P_FIELD.MAM", MapsTable))
        std::fprintf(stderr,
                     "zdat ball-texture: RES\\TABLES\\P_FIELD.MAM not loaded (the disc draws index 0)\n");

    const AnimationFrame& f = ball->Frames[o.frame];
    // Without --radius, a measured distance of 40 gives a radius of 48. Frames beyond the measured
    // ones count as distance 0 and get the margin alone, 8.
    BallTextureOverlay overlay{
        static_cast<uint32_t>(o.map),
        o.radius >= 0 ? o.radius
                      : (o.frame < kMeasuredFrames ? FrameEdgeDistances[o.frame] : 0) + kRadiusMargin,
        kBallCentre,
        kBallCentre,
        o.offsetX,
        o.offsetY,
        o.angle};
    std::vector<uint8_t> copy(static_cast<size_t>(f.PixelCount));
    std::vector<uint32_t> rgb(copy.size());
    for (int32_t step = 0; step < o.steps; ++step) {
        // Each step starts again from the untouched frame, so the texture of the step before does
        // not show through. The frame itself is passed along as the source and must stay
        // unchanged.
        std::memcpy(copy.data(), f.Pixels, copy.size());
        DrawBallTexture(f.Pixels, copy.data(), f.Width, f.Height, f.TransparentIndex, &overlay);
        for (size_t k = 0; k < copy.size(); ++k) {
            // The palette holds three bytes a colour, so index 200 reads bytes 600 to 602. Red
            // goes into the high byte: 255, 128, 0 becomes 0xFF8000.
            const uint8_t* c = GamePalette + 3 * copy[k];
            rgb[k] = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
        char name[32];
        std::snprintf(name, sizeof name, "ball_%04d.png", step);
        if (!plat::WritePngRgb((out / name).c_str(), rgb.data(), f.Width, f.Height, f.Width))
            return Fail("cannot write a picture");
        // Rolling comes after the write, so ball_0000.png shows the starting position. The overlay
        // carries the roll from one step to the next.
        RollBallTextureForward(&overlay, o.roll);
    }
    // Reports the radius held in the overlay, since the option still reads -1 when it was not
    // given.
    std::printf("frame %d %dx%d radius %d map %d: %d pictures\n", o.frame, f.Width, f.Height, overlay.Radius,
                o.map, o.steps);
    return 0;
}

}  // namespace

ZDAT_COMMAND(
    "ball-texture",
    "DIR|ARCHIVE [--frame F] [--map 0|1] [--radius R] [--offset X Y] [--angle A] [--roll D --steps N] "
    "OUTDIR: the ball's frame with its texture drawn and rolled, as PNGs",
    RunBallTexture);

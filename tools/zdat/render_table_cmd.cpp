// zdat render-table: the table as the game shows it after the splash, from an
// archive or a loose tree, headless, as one PNG: start-up's own loading steps,
// the backdrop composed into the pictures, the playfield picture, the flippers
// at rest and the balls with the menus off, and a summary line of what loaded.
// --parts writes the playfield's blend step by step, for outside checks.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/main_window.h"
#include "shell/shell_calls.h"
#include "shell/startup.h"
#include "table/backdrop.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/table_loading.h"

namespace zdat {

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: zdat render-table ARCHIVE|DIR [--format F] [--resolution R] [--backdrop N] [--parts DIR] "
        "OUT.png\n"
        "  F: 0 8-bit, 1 5-5-5, 2 5-6-5, 3 24-bit, 4 32-bit (4); R: 0 640x480, 1 800x600, 2 1024x768 (2)\n"
        "  N: the backdrop 0..7 (0, as at start-up; 6 and 7 name none)\n"
        "  --parts DIR: playfield.png (before its blend), backdrop.png (converted), mask.png (white where\n"
        "  the depth map is see-through as the playfield's blend reads it) and result.png\n");
    return 2;
}

int Fail(const char* what) {
    std::fprintf(stderr, "zdat render-table: %s\n", what);
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return 1;
}

// One pixel of a picture in the display's format as 0x00RRGGBB: 15- and
// 16-bit channels widened by the display's losses, 8-bit through the palette.
uint32_t PixelRgb(const uint8_t* p) {
    const DisplayDescriptor& d = Display;
    switch (d.format) {
        case kDisplayFormat8Bit: {
            const uint8_t* c = GamePalette + 3 * p[0];
            return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
        }
        case kDisplayFormat555:
        case kDisplayFormat565: {
            const uint32_t w = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
            const uint32_t r = ((w & d.redMask) >> d.redShift) << d.redLoss;
            const uint32_t g = ((w & d.greenMask) >> d.greenShift) << d.greenLoss;
            const uint32_t b = ((w & d.blueMask) >> d.blueShift) << d.blueLoss;
            return (r << 16) | (g << 8) | b;
        }
        default:
            return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
}

bool WritePicturePng(const std::string& path, const uint8_t* pixels) {
    const int32_t bytes = BytesPerPixel(Display.format);
    std::vector<uint32_t> rgb(static_cast<size_t>(Display.width) * Display.height);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = PixelRgb(pixels + i * bytes);
    return plat::WritePngRgb(path.c_str(), rgb.data(), Display.width, Display.height, Display.width);
}

// The see-through mask as the playfield's blend reads the depth map: the
// last blend of the composition, so nothing changes the map in between.
bool WriteMaskPng(const std::string& path) {
    std::vector<uint32_t> rgb(static_cast<size_t>(TableDepthMap.width) * TableDepthMap.height);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = TableDepthMap.pixels[i] == kEmptyDepth ? 0xFFFFFF : 0;
    return plat::WritePngRgb(path.c_str(), rgb.data(), TableDepthMap.width, TableDepthMap.height,
                             TableDepthMap.width);
}

bool ParseInt(const std::string& text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int RunRenderTable(int argc, char** argv) {
    std::vector<std::string> positional;
    long format = 4, resolution = 2, backdrop = 0;
    std::string parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--format" && hasValue) {
            if (!ParseInt(argv[++i], 0, 4, &format)) return Usage();
        } else if (a == "--resolution" && hasValue) {
            if (!ParseInt(argv[++i], 0, 2, &resolution)) return Usage();
        } else if (a == "--backdrop" && hasValue) {
            if (!ParseInt(argv[++i], 0, BackgroundCount - 1, &backdrop)) return Usage();
        } else if (a == "--parts" && hasValue) {
            parts = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            return Usage();
        }
    }
    if (positional.size() != 2) return Usage();
    std::string data = positional[0];
    std::string out = positional[1];
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return Fail("no working directory");
    if (out[0] != '/') out = std::string(cwd) + "/" + out;
    if (data[0] != '/') data = std::string(cwd) + "/" + data;
    if (!parts.empty() && parts[0] != '/') parts = std::string(cwd) + "/" + parts;
    // The table loading traces its refusal with the file and the rule.
    if (!plat::InitWithArgs({"--headless", "--trace=table"})) return 1;
    // A tree is read through the plain-file fallback from its own folder.
    if (chdir(data.c_str()) != 0 && MountArchive(data.c_str()) != 1)
        return Fail("no archive or folder there");

    ResolutionSize(int32_t(resolution), &Display.width, &Display.height);
    Display.format = int32_t(format);
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!RegisterMainWindowClass(0) || !CreateMainWindow(0, 0, "zdat render-table"))
        return Fail("no display");
    if (const char* failed = LoadStartupData()) {
        std::fprintf(stderr, "zdat render-table: refused: %s\n", failed);
        return Fail("the table did not load");
    }
    // Start-up's backdrop step, with another backdrop when asked.
    const size_t pictureBytes =
        static_cast<size_t>(Display.width) * Display.height * BytesPerPixel(Display.format);
    std::vector<uint8_t> unblended;
    if (PlayfieldPicture.pixels)
        unblended.assign(PlayfieldPicture.pixels, PlayfieldPicture.pixels + pictureBytes);
    LoadBackground(int32_t(backdrop));
    ComposeBackdrop();
    if (!parts.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parts, ec);
        if (unblended.empty() || !TableDepthMap.pixels) return Fail("no playfield picture or depth map");
        if (!WritePicturePng(parts + "/playfield.png", unblended.data()) ||
            (BackdropImage.pixels && !WritePicturePng(parts + "/backdrop.png", BackdropImage.pixels)) ||
            !WriteMaskPng(parts + "/mask.png") ||
            !WritePicturePng(parts + "/result.png", PlayfieldPicture.pixels))
            return Fail("cannot write the parts");
    }
    // What the splash's end does to the table, then the balls without the menus.
    SplashShown = 0;
    MainMenuShown = 0;
    CopyPictureToBackBuffers(&PlayfieldPicture);
    ResetFlippers();
    UpdateBallSprites();
    if (!ComposeFrame()) return Fail("the frame was not composed");
    plat::PresentScreen();
    if (!plat::CaptureScreenPng(out.c_str())) return Fail("cannot write the picture");

    const int32_t point = TruncToInt(63.0 * Display.scale) - 1;
    std::printf("map %dx%d depth %dx%d masks %d/%d sets %d/%d overlay %d ball %d point %d\n",
                CollisionMap.width, CollisionMap.height, TableDepthMap.width, TableDepthMap.height,
                Flippers[0].MaskAnimation.FrameCount, Flippers[1].MaskAnimation.FrameCount,
                TrueColorSprites[0].frameCount, TrueColorSprites[1].frameCount,
                TrueColorSprites[FlipperOverlaySlot].frameCount, SpriteAnimations[0].FrameCount, point);
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return 0;
}

}  // namespace

ZDAT_COMMAND(
    "render-table",
    "ARCHIVE|DIR [--format F] [--resolution R] [--backdrop N] [--parts DIR] OUT.png: the loaded table "
    "composed once, headless, as PNG",
    RunRenderTable);

}  // namespace zdat

// zdat render-transformed: one frame of a SPRITE file drawn as a rotated or
// quad instance through the frame composition, headless on a 640 x 480
// display over a grey background, written as PNG for people to look at.
// The frame is drawn as the file holds it (its own palette, not rescaled);
// the instance stands at the screen's centre.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_args.h"
#include "commands.h"
#include "graphics/animation.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/png_capture.h"
#include "platform/window.h"
#include "resources/helpers.h"

namespace {

// Draws a single sprite frame, rotated by an angle or stretched to four corners, and saves the
// composed screen as PNG. Arguments and the sprite file are read before the platform starts; then
// the display is set up, the file parsed, the buffers painted grey and the frame composed,
// presented and captured. The steps share the global Display, the first sprite animation and the
// first sprite instance, so their order matters.
constexpr int32_t kWidth = 640, kHeight = 480;

int Usage() {
    std::fprintf(
        stderr,
        "usage: zdat render-transformed SPRITEFILE --frame F (--angle A | --quad X0 Y0 X1 Y1 X2 Y2 X3 Y3)\n"
        "         [--format F] [--clip L T R B] OUT.png\n"
        "  F: 0 8-bit, 1 5-5-5, 2 5-6-5, 3 24-bit, 4 32-bit; the instance stands at (320, 240);\n"
        "  quad corners and the clip (inclusive) in screen pixels\n");
    return 2;
}

// For failures after the platform has started; earlier ones return directly. It doesn't release
// the sprite animation, so a caller holding one must do that first.
int Fail(const char* what) {
    std::fprintf(stderr, "zdat render-transformed: %s\n", what);
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return 1;
}

// Mid grey in the display's format; on the 8-bit display the palette's nearest index.
uint32_t GreyPixel(const uint8_t* palette) {
    if (Display.format == kDisplayFormat8Bit) {
        // Squared distance to (128, 128, 128) decides: an entry (120, 130, 128) scores 64 + 4 + 0
        // = 68. The strict comparison keeps the lowest index on a tie.
        int32_t best = 0, bestDistance = INT32_MAX;
        for (int32_t i = 0; i < 256; ++i) {
            int32_t d = 0;
            for (int32_t c = 0; c < 3; ++c) d += (palette[3 * i + c] - 128) * (palette[3 * i + c] - 128);
            if (d < bestDistance) best = i, bestDistance = d;
        }
        return uint32_t(best);
    }
    const DisplayDescriptor& d = Display;
    // Drops the low bits the format can't hold, then moves the rest into place. With a loss of 3
    // and a shift of 10, 128 becomes 16 and then 0x4000.
    auto channel = [](int32_t loss, int32_t shift, uint32_t mask) {
        return (uint32_t(128) >> loss) << shift & mask;
    };
    return channel(d.redLoss, d.redShift, d.redMask) | channel(d.greenLoss, d.greenShift, d.greenMask) |
           channel(d.blueLoss, d.blueShift, d.blueMask);
}

int RunRenderTransformed(int argc, char** argv) {
    std::vector<std::string> positional;
    // A frame of -1 means --frame was not given, since the parser accepts only 0 and up. Angle 0
    // is a real value, so it needs a flag of its own.
    long frame = -1, angle = 0, format = 0;
    bool haveAngle = false, haveQuad = false, haveClip = false;
    long quad[8] = {}, clip[4] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the n numbers after an option and moves the outer loop's i past them, so a
        // negative number such as -90 is not mistaken for an option.
        auto values = [&](long* out, int n, long lo, long hi) {
            if (i + n >= argc) return false;
            for (int k = 0; k < n; ++k)
                if (!zdat::ParseLongArg(argv[++i], lo, hi, &out[k])) return false;
            return true;
        };
        bool ok = true;
        if (a == "--frame")
            ok = values(&frame, 1, 0, 1L << 30);
        else if (a == "--angle")
            ok = haveAngle = values(&angle, 1, INT32_MIN, INT32_MAX);
        else if (a == "--quad")
            ok = haveQuad = values(quad, 8, INT32_MIN, INT32_MAX);
        else if (a == "--format")
            ok = values(&format, 1, 0, 4);
        else if (a == "--clip")
            ok = haveClip = values(clip, 4, -100000, 100000);
        else if (!a.empty() && a[0] != '-')
            positional.push_back(a);
        else
            ok = false;
        if (!ok) return Usage();
    }
    // The two flags are equal when both or neither of --angle and --quad were given, and both
    // cases are refused.
    if (positional.size() != 2 || frame < 0 || haveAngle == haveQuad) return Usage();
    const std::string& spriteFile = positional[0];
    const std::string& out = positional[1];

    std::FILE* f = std::fopen(spriteFile.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "zdat render-transformed: cannot read %s\n", spriteFile.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);

    if (!plat::InitWithArgs({"--headless"})) return 1;
    EnumerateVideoModes();
    int32_t r = 0, fmt = int32_t(format);
    // The mode must come back exactly as asked: resolution 0 is 640 x 480, and another format
    // would give a picture the caller did not request.
    if (!ChooseVideoMode(&r, &fmt) || r != 0 || fmt != format) return Fail("the mode is not offered");
    Display.width = kWidth;
    Display.height = kHeight;
    Display.format = fmt;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!plat::CreateMainWindow("ZdatRenderTransformed", "zdat render-transformed", kWidth, kHeight,
                                plat::DefaultWindowProc))
        return Fail("no window");
    if (!InitDirectDraw()) return Fail("no display device");
    // Indexed by the format number, which the argument check keeps within 0 to 4.
    static const int32_t kBits[5] = {8, 15, 16, 24, 32};
    if (!SetVideoMode(kWidth, kHeight, kBits[fmt])) return Fail("the mode cannot be set");
    if (!InitRenderBuffers()) return Fail("no render buffers");

    SpriteAnimation* animation = &SpriteAnimations[0];
    const char* why = nullptr;
    if (!ParseSpriteAnimation(animation, bytes.data(), int64_t(bytes.size()), &why)) {
        std::fprintf(stderr, "zdat render-transformed: %s: %s\n", spriteFile.c_str(), why ? why : "refused");
        return Fail("the sprite file was refused");
    }
    // The frame count is known only after parsing. Frames count from 0, so a file with 12 frames
    // accepts 0 to 11.
    if (frame >= animation->FrameCount) {
        ReleaseAnimation(animation);
        return Fail("no such frame");
    }
    // The file's palette becomes the display's, so the frame's indices and the grey index chosen
    // below refer to the same colours.
    if (Display.format == kDisplayFormat8Bit) {
        std::memcpy(GamePalette, SpriteFilePalette, sizeof GamePalette);
        PresentAndLoadPalette(1);
    }
    const uint32_t grey = GreyPixel(SpriteFilePalette);
    const size_t bpp = size_t(Display.bytesPerPixel);
    // Copies only the pixel's own bytes from the 32-bit value, which works because the low bytes
    // come first in memory.
    for (uint8_t* buffer : {Display.backgroundBuffer, Display.workBuffer})
        for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p) std::memcpy(buffer + p * bpp, &grey, bpp);

    SpriteInstance* s = &SpriteInstances[0];
    SpriteSetAnimation(animation, s);
    SpriteSetFrame(s, int32_t(frame));
    s->X = kWidth / 2;
    s->Y = kHeight / 2;
    s->Depth = 1;
    SpriteSetRotated(s, 1);
    if (haveQuad) {
        SpriteSetQuad(s, 1);
        // Corner k takes the pair at 2k and 2k + 1, so the last corner reads elements 6 and 7.
        for (int k = 0; k < 4; ++k) s->Corners[k] = {int32_t(quad[2 * k]), int32_t(quad[2 * k + 1])};
    } else {
        SpriteSetAngle(s, int32_t(angle));
    }
    if (haveClip) s->Clip = {int32_t(clip[0]), int32_t(clip[1]), int32_t(clip[2]), int32_t(clip[3])};
    // From here failures set a status instead of calling Fail, so that the cleanup at the end also
    // runs for them.
    int status = 0;
    if (!ComposeFrame()) {
        status = 1;
        std::fprintf(stderr, "zdat render-transformed: the frame was not composed\n");
    } else {
        plat::PresentScreen();
        if (!plat::CaptureScreenPng(out.c_str())) {
            std::fprintf(stderr, "zdat render-transformed: cannot write %s\n", out.c_str());
            status = 1;
        }
    }
    // The instance lets go of the animation before it is released, so the global instance is not
    // left pointing at released data.
    s->Animation = nullptr;
    ReleaseAnimation(animation);
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return status;
}

}  // namespace

// The name is one word, so main passes the arguments from the command name on, and the options
// start at index 1.
ZDAT_COMMAND(
    "render-transformed",
    "SPRITEFILE --frame F (--angle A | --quad X0 Y0 X1 Y1 X2 Y2 X3 Y3) [--format F] [--clip L T R B] "
    "OUT.png: one rotated or quad instance composed headless over grey, as PNG",
    RunRenderTransformed);

// zdat display-test: draws a fixed test pattern through the game's display
// layer in one mode and shows it (a window, or a PNG when headless), so the
// five pixel formats can be compared by eye or by a test.

#include "graphics/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace zdat {

namespace {

constexpr int kCubeFirst = 10;   // 6 x 6 x 6 colour cube at 10..225
constexpr int kGreyFirst = 226;  // 20 greys at 226..245

// The test palette, laid out as the game's: its own colours in 10..245.
void BuildTestPalette(uint8_t palette[768]) {
    // Entries outside 10..245 stay black, as nothing below writes to them.
    std::memset(palette, 0, 768);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // Red moves in steps of 36, green of 6 and blue of 1. The last colour is 5 * 36 +
                // 5 * 6 + 5 = 215, entry 225, right before the first grey. StorePixel computes its
                // index in the same way, so the two must change together.
                uint8_t* e = palette + 3 * (kCubeFirst + r * 36 + g * 6 + b);
                e[0] = uint8_t(r * 51);
                e[1] = uint8_t(g * 51);
                e[2] = uint8_t(b * 51);
            }
    for (int i = 0; i < 20; ++i) {
        uint8_t* e = palette + 3 * (kGreyFirst + i);
        // Spreads 20 greys over the full range: i = 0 gives 0, 10 gives 134 and 19 gives 255.
        e[0] = e[1] = e[2] = uint8_t(i * 255 / 19);
    }
}

struct Colour {
    int r, g, b;
};

Colour Hue(int x, int w, int level) {
    // Six hue segments across the width, at the given brightness.
    const int pos = x * 6 * 255 / w;
    // Every segment spans 255 steps, with t as the position inside it. For x = 320 of 640 the
    // position is 765, so segment 3 starts with t = 0 and the colour is cyan.
    const int segment = pos / 255 > 5 ? 5 : pos / 255;
    const int t = pos - segment * 255;
    int r = 0, g = 0, b = 0;
    switch (segment) {
        case 0:
            r = 255, g = t;
            break;
        case 1:
            r = 255 - t, g = 255;
            break;
        case 2:
            g = 255, b = t;
            break;
        case 3:
            g = 255 - t, b = 255;
            break;
        case 4:
            r = t, b = 255;
            break;
        default:
            r = 255, b = 255 - t;
            break;
    }
    // Scales the fully bright hue down; a level of 255 leaves it unchanged.
    return {r * level / 255, g * level / 255, b * level / 255};
}

// The pattern in true colour: ramps, a hue field, colour bars, a border and a diagonal.
Colour PatternAt(int x, int y, int w, int h) {
    // The border and the diagonal are tested before the bands and so lie on top of them.
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return {255, 255, 255};
    if (x * h / w == y) return {255, 255, 0};
    const int band = h / 8;
    // Dividing by w - 1 lets the last column reach the full 255.
    const int ramp = x * 255 / (w - 1);
    if (y < band) return {ramp, 0, 0};
    if (y < 2 * band) return {0, ramp, 0};
    if (y < 3 * band) return {0, 0, ramp};
    if (y < 4 * band) return {ramp, ramp, ramp};
    // Brightness falls down the two bands. At a height of 480, row 240 has 255 and row 359 has 255
    // - 198 = 57.
    if (y < 6 * band) return Hue(x, w, 255 - (y - 4 * band) * 200 / (2 * band));
    static const Colour bars[8] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                   {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    const Colour c = bars[x * 8 / w];
    if (y < 7 * band) return c;
    return {c.r / 2, c.g / 2, c.b / 2};
}

// One pattern pixel in the display's own format.
void StorePixel(uint8_t* p, const Colour& c) {
    switch (Display.format) {
        case kDisplayFormat8Bit: {
            // Rounds a channel to the nearest of the cube's six levels, 51 apart: 127 becomes
            // level 2 and 128 becomes level 3. The result is an index that has the intended colour
            // only with the palette from BuildTestPalette.
            auto level = [](int v) { return (v + 25) / 51; };
            *p = uint8_t(kCubeFirst + level(c.r) * 36 + level(c.g) * 6 + level(c.b));
            break;
        }
        case kDisplayFormat555:
        case kDisplayFormat565: {
            // Each channel loses its low bits and is moved to its place in the word; a loss of 3
            // turns 255 into 31. Taking both numbers from the descriptor lets one branch serve
            // both 16-bit layouts.
            const uint32_t v = (uint32_t(c.r >> Display.redLoss) << Display.redShift) |
                               (uint32_t(c.g >> Display.greenLoss) << Display.greenShift) |
                               (uint32_t(c.b >> Display.blueLoss) << Display.blueShift);
            // Stored low byte first, independent of the host's byte order.
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            break;
        }
        default:
            // The 24-bit and 32-bit formats store blue, green, red; the fourth byte exists at four
            // bytes per pixel alone and is cleared there.
            p[0] = uint8_t(c.b);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.r);
            if (Display.bytesPerPixel == 4) p[3] = 0;
            break;
    }
}

// Writes straight into the draw target, so it runs between LockBackBuffer and UnlockAndFlip.
void DrawPattern() {
    for (int y = 0; y < Display.height; ++y) {
        // Rows are stepped by the pitch, because a row in memory may be longer than its visible
        // pixels.
        uint8_t* row = Display.drawTarget + size_t(y) * Display.pitch;
        for (int x = 0; x < Display.width; ++x)
            StorePixel(row + size_t(x) * Display.bytesPerPixel,
                       PatternAt(x, y, Display.width, Display.height));
    }
}

// Returns 2 for a wrong command line, which a script can tell from the 1 of a failed run.
int Usage() {
    std::fprintf(stderr,
                 "usage: zdat display-test --format N --resolution R [--capture FILE]\n"
                 "         [--window-capture FILE] [--hold MS] [--headless|--windowed]\n"
                 "  N: 0 8-bit, 1 5-5-5, 2 5-6-5, 3 24-bit, 4 32-bit; R: 0 640x480, 1 800x600, 2 1024x768\n");
    return 2;
}

// Accepts a whole decimal number in lo..hi and leaves *out untouched otherwise. "3x" is refused
// for its trailing character, and the empty string, which strtol would read as 0, is refused
// explicitly.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// Common way out once the platform has started: prints the reason, then releases the display
// before shutting down the platform beneath it.
int Fail(const char* what) {
    std::fprintf(stderr, "zdat display-test: %s\n", what);
    ReleaseDisplay();
    plat::Shutdown();
    return 1;
}

int RunDisplayTest(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!plat::InitWithArgs(args)) return 1;
    // -1 marks an option that was not given; ParseInt is called with a lower bound of 0, so it
    // cannot come from the command line.
    int format = -1, resolution = -1, holdMs = -1;
    std::string capture, windowCapture;
    const std::vector<std::string> rest = plat::GameArguments();
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // An option in last place has no value and falls through to the usage text instead of
        // reading past the end.
        const bool hasValue = i + 1 < rest.size();
        if (a == "--format" && hasValue) {
            if (!ParseInt(rest[++i], 0, 4, &format)) return Usage();
        } else if (a == "--resolution" && hasValue) {
            if (!ParseInt(rest[++i], 0, 2, &resolution)) return Usage();
        } else if (a == "--capture" && hasValue) {
            capture = rest[++i];
        } else if (a == "--window-capture" && hasValue) {
            windowCapture = rest[++i];
        } else if (a == "--hold" && hasValue) {
            if (!ParseInt(rest[++i], 0, 600000, &holdMs)) return Usage();
        } else {
            return Usage();
        }
    }
    if (format < 0 || resolution < 0) return Usage();
    const bool headless = plat::IsHeadless();
    // An explicit --hold wins, including 0. Otherwise a headless run or one with a capture does
    // not wait, and an interactive one stays for five seconds.
    if (holdMs < 0) holdMs = headless || !capture.empty() || !windowCapture.empty() ? 0 : 5000;

    // The start-up's order: modes, choice, descriptor, window, device, mode.
    EnumerateVideoModes();
    // ChooseVideoMode may change these copies; the requested values are kept so that the
    // substitution can be reported.
    int32_t r = resolution, f = format;
    if (!ChooseVideoMode(&r, &f)) return Fail("the display offers none of the modes");
    if (r != resolution || f != format)
        std::fprintf(stderr, "zdat display-test: mode %d/%d not offered, using %d/%d\n", resolution, format,
                     r, f);
    ResolutionSize(r, &Display.width, &Display.height);
    Display.format = f;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);

    char title[96];
    static const char* kNames[5] = {"8-bit", "5-5-5", "5-6-5", "24-bit", "32-bit"};
    std::snprintf(title, sizeof(title), "zdat display-test %dx%d %s", Display.width, Display.height,
                  kNames[f]);
    if (!plat::CreateMainWindow("ZdatDisplayTest", title, Display.width, Display.height,
                                plat::DefaultWindowProc))
        return Fail("no window");
    plat::ShowMainWindow();
    if (!InitDirectDraw()) return Fail("no display device");
    static const int32_t kBits[5] = {8, 15, 16, 24, 32};
    int32_t ok = SetVideoMode(Display.width, Display.height, kBits[f]);
    // The 5-5-5 format is asked for as 15 bits first and as 16 bits if that is refused.
    if (!ok && f == kDisplayFormat555) ok = SetVideoMode(Display.width, Display.height, 16);
    if (!ok) return Fail("the mode cannot be set");

    // In 8-bit mode the pixels are palette indices, so the test palette is installed before the
    // pattern is drawn and shown.
    if (Display.format == kDisplayFormat8Bit) {
        BuildTestPalette(GamePalette);
        PresentAndLoadPalette(1);
    }
    if (!LockBackBuffer()) return Fail("the back buffer cannot be locked");
    DrawPattern();
    if (!UnlockAndFlip()) return Fail("the flip failed");

    // Let a person look; keep the window answering meanwhile.
    const double until = plat::NowHighResMs() + holdMs;
    plat::Message message;
    // With a hold of 0 the loop is normally skipped and the run goes straight on to the captures.
    while (plat::NowHighResMs() < until) {
        bool quit = false;
        bool repaint = false;
        // Empties the queue before acting, so several paint or size messages lead to one repaint,
        // and messages queued behind a quit are still dispatched.
        while (plat::PeekMessage(&message)) {
            if (message.message == plat::WM_QUIT || message.message == plat::WM_CLOSE) quit = true;
            if (message.message == plat::WM_PAINT || message.message == plat::WM_SIZE) repaint = true;
            plat::DispatchMessage(message);
        }
        if (quit) break;
        if (repaint) plat::PresentScreen();
        plat::SleepMs(10);
    }
    // Events may have asked for a repaint: show the frame once more before a capture.
    plat::PresentScreen();

    // A failed capture sets the exit status but does not stop the second one or the orderly
    // shutdown.
    int status = 0;
    if (!capture.empty() && !plat::CaptureScreenPng(capture.c_str())) {
        std::fprintf(stderr, "zdat display-test: cannot write %s\n", capture.c_str());
        status = 1;
    }
    if (!windowCapture.empty() && !plat::CaptureWindowPng(windowCapture.c_str())) {
        std::fprintf(stderr, "zdat display-test: no window to capture into %s\n", windowCapture.c_str());
        status = 1;
    }
    ReleaseDisplay();
    plat::Shutdown();
    return status;
}

}  // namespace

ZDAT_COMMAND("display-test", "--format N --resolution R [--capture FILE]: test pattern through the display",
             RunDisplayTest);

}  // namespace zdat

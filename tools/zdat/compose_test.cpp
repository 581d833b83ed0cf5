// zdat compose-test: a seeded random scene of sprite instances composed frame
// by frame through the game's frame composition (or, with --reference, drawn
// from scratch each frame), headless or in a window, with a capture of the
// last frame, so the two ways can be compared byte for byte.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "lib/compose_scene.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace zdat {

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zdat compose-test --format F --resolution R --sprites N --frames K --seed S\n"
                 "         [--reference] [--capture FILE.png] [--headless|--windowed]\n"
                 "  F: 0 8-bit, 1 5-5-5, 2 5-6-5, 3 24-bit, 4 32-bit; R: 0 640x480, 1 800x600, 2 1024x768\n");
    return 2;
}

// Takes the whole text as a decimal number within lo..hi and leaves *out alone otherwise. strtol
// accepts empty text as 0, so that case is refused separately.
bool ParseInt(const std::string& text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Reports the error and tears everything down, then hands back exit code 1. A caller returns this
// value and must not release anything again.
int Fail(const char* what) {
    std::fprintf(stderr, "zdat compose-test: %s\n", what);
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return 1;
}

// Answers the window between frames; false once it was closed.
bool PumpMessages() {
    plat::Message message;
    bool open = true;
    // Drains the whole queue and does not stop at a close message, so later messages are still
    // dispatched before the caller learns of the close.
    while (plat::PeekMessage(&message)) {
        if (message.message == plat::WM_QUIT || message.message == plat::WM_CLOSE) open = false;
        plat::DispatchMessage(message);
    }
    return open;
}

int RunComposeTest(int argc, char** argv) {
    // argv[0], the command's name, is left out. The loop below has no branch for --headless or
    // --windowed, so these must already be gone from GameArguments(), or the run ends in Usage().
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!plat::InitWithArgs(args)) return 1;
    // -1 lies outside the ranges accepted below and so marks an option that was not given. Format
    // and resolution are required, while the other values have working defaults.
    long format = -1, resolution = -1, sprites = 64, frames = 100, seed = 1;
    bool reference = false;
    std::string capture;
    const std::vector<std::string> rest = plat::GameArguments();
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // An option that needs a value but stands last matches no branch and falls through to the
        // usage error, so rest[++i] stays within the vector.
        const bool hasValue = i + 1 < rest.size();
        bool ok = true;
        if (a == "--format" && hasValue)
            ok = ParseInt(rest[++i], 0, 4, &format);
        else if (a == "--resolution" && hasValue)
            ok = ParseInt(rest[++i], 0, 2, &resolution);
        else if (a == "--sprites" && hasValue)
            ok = ParseInt(rest[++i], 0, SpriteInstanceCount, &sprites);
        else if (a == "--frames" && hasValue)
            ok = ParseInt(rest[++i], 1, 1000000, &frames);
        else if (a == "--seed" && hasValue)
            ok = ParseInt(rest[++i], 0, 0xFFFFFFFFL, &seed);
        else if (a == "--capture" && hasValue)
            capture = rest[++i];
        else if (a == "--reference")
            reference = true;
        else
            ok = false;
        if (!ok) {
            plat::Shutdown();
            return Usage();
        }
    }
    if (format < 0 || resolution < 0) {
        plat::Shutdown();
        return Usage();
    }

    // The start-up's order: modes, choice, descriptor, window, device, mode, buffers.
    EnumerateVideoModes();
    // ChooseVideoMode works on copies that it may change. Comparing them with the request
    // afterwards refuses a substituted mode, since captures taken in different modes could not be
    // compared.
    int32_t r = int32_t(resolution), f = int32_t(format);
    if (!ChooseVideoMode(&r, &f) || r != resolution || f != format) return Fail("the mode is not offered");
    ResolutionSize(r, &Display.width, &Display.height);
    Display.format = f;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!plat::CreateMainWindow("ZdatComposeTest", "zdat compose-test", Display.width, Display.height,
                                plat::DefaultWindowProc))
        return Fail("no window");
    plat::ShowMainWindow();
    if (!InitDirectDraw()) return Fail("no display device");
    // Indexed by the format number, so its order must match the list in Usage(): format 1 asks for
    // 15 bits, format 2 for 16.
    static const int32_t kBits[5] = {8, 15, 16, 24, 32};
    if (!SetVideoMode(Display.width, Display.height, kBits[f])) return Fail("the mode cannot be set");
    if (!InitRenderBuffers()) return Fail("no render buffers");
    if (Display.format == kDisplayFormat8Bit) {
        // A fixed formula fills 256 entries of three bytes, so every 8-bit run has the same
        // colours. The cast keeps the low byte: i = 100 gives 3700 + 33 = 3733, stored as 149.
        for (int i = 0; i < 768; ++i) GamePalette[i] = uint8_t(i * 37 + i / 3);
        PresentAndLoadPalette(1);
    }

    int status = 0;
    {
        ComposeSceneOptions options;
        options.seed = uint32_t(seed);
        options.sprites = int32_t(sprites);
        ComposeScene scene(options);
        scene.Setup();
        for (long frame = 0; frame < frames && status == 0; ++frame) {
            // The scene advances before drawing in both modes, so with the same options frame K
            // shows the same step whichever way it is drawn.
            scene.Step();
            if (reference) {
                if (!LockBackBuffer()) {
                    status = Fail("the back buffer cannot be locked");
                    break;
                }
                // Draws straight into the back buffer, so this must stay between the lock above
                // and the flip below.
                scene.DrawReference(Display.surface, Display.pitch);
                if (!UnlockAndFlip()) status = Fail("the flip failed");
            } else if (!ComposeFrame()) {
                status = Fail("a frame was not composed");
            }
            // Closing the window ends the loop with status still 0. The steps below then run as
            // after a full count, and a requested capture is still written.
            if (status == 0 && !PumpMessages()) break;
        }
        // A nonzero status here came from Fail(), which has already released everything, so the
        // release calls at the end must be skipped.
        if (status != 0) return status;
        plat::PresentScreen();
        if (!capture.empty() && !plat::CaptureScreenPng(capture.c_str())) {
            std::fprintf(stderr, "zdat compose-test: cannot write %s\n", capture.c_str());
            // Only the status is set here, because the normal release calls below still have to
            // run.
            status = 1;
        }
    }
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
    return status;
}

}  // namespace

ZDAT_COMMAND(
    "compose-test",
    "--format F --resolution R --sprites N --frames K --seed S [--reference] [--capture FILE.png]: a random "
    "sprite scene through the frame composition",
    RunComposeTest);

}  // namespace zdat

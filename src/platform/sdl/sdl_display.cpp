// SDL presentation: one streaming 32-bit texture of the mode's size, drawn into
// the main window scaled to fit with the aspect kept and sharp pixels. A flip
// waits for the display's retrace: through the renderer's vsync where it has
// one that works, else by sleeping to the display's refresh rate.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/display_present.h"
#include "platform/png_capture.h"
#include "platform/sdl/sdl_window.h"

namespace plat {
void NotifyDisplayDeviceReset();
}

namespace plat::sdl {

namespace {

// Set by SDL when the rendering device was reset: textures must be made again,
// and the game is told its surfaces were lost so it redraws everything.
std::atomic<bool> gDeviceReset{false};

int OnSdlEvent(void*, SDL_Event* event) {
    if (event->type == SDL_RENDER_DEVICE_RESET) gDeviceReset = true;
    return 0;
}

struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t logicalWidth = 0;
    int32_t logicalHeight = 0;

    // Pacing. vsync: the renderer waits for the retrace itself (until its
    // presents show that it does not).
    bool vsync = false;
    double periodMs = 1000.0 / 60.0;
    double nextPresentMs = 0.0;
    // Presents since windowStartMs, to check a claimed vsync.
    int32_t windowPresents = 0;
    double windowStartMs = 0.0;
};

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The display's refresh period; 60 Hz when it is unknown or implausible.
double RefreshPeriodMs(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 24 &&
        mode.refresh_rate <= 500)
        return 1000.0 / mode.refresh_rate;
    return 1000.0 / 60.0;
}

// A GL that rasterises on the processor (no graphics driver, as on a virtual
// X server) costs several times what SDL's own blitter does for one picture.
bool RastersOnProcessor(const SDL_RendererInfo& info) {
    if (!info.name || std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
    if (!name) return false;
    const char* text = reinterpret_cast<const char*>(name);
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(text, soft)) return true;
    return false;
}

// Holds the present back to one per refresh period, unless vsync does that.
void PaceBeforePresent(Presenter& p) {
    if (p.vsync) return;
    const double now = NowMs();
    if (p.nextPresentMs > now) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(p.nextPresentMs - now));
    }
    // A late frame starts a new schedule instead of racing to catch up.
    p.nextPresentMs = std::max(p.nextPresentMs, now) + p.periodMs;
}

// Some renderers claim vsync and do not wait (a virtual X server): more than
// one and a half presents per period over a second ends the claim.
void CheckVsyncAfterPresent(Presenter& p) {
    if (!p.vsync) return;
    const double now = NowMs();
    if (p.windowPresents == 0) p.windowStartMs = now;
    ++p.windowPresents;
    const double elapsed = now - p.windowStartMs;
    if (elapsed < 1000.0) return;
    if (p.windowPresents > 1.5 * elapsed / p.periodMs) {
        p.vsync = false;
        p.nextPresentMs = now + p.periodMs;
        Trace("display", "vsync does not wait: presents paced by sleeping");
    }
    p.windowPresents = 0;
}

Presenter& P() {
    static Presenter presenter;
    return presenter;
}

SDL_Window* CurrentWindow() { return MainWindowHandle(); }

void DropRenderer(Presenter& p) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p.texture = nullptr;
    p.renderer = nullptr;
    p.window = nullptr;
    p.textureWidth = p.textureHeight = 0;
    p.logicalWidth = p.logicalHeight = 0;
}

// The renderer belongs to the window it was made for; a new window gets a new one.
bool EnsureRenderer(Presenter& p, int32_t width, int32_t height) {
    SDL_Window* window = CurrentWindow();
    if (!window) return false;
    if (p.window != window) {
        // The old window may be gone, and its renderer with it: forget both.
        p = Presenter{};
    }
    if (gDeviceReset.exchange(false) && p.renderer) {
        // Its contents went with the device; the texture itself is still ours.
        if (p.texture) SDL_DestroyTexture(p.texture);
        p.texture = nullptr;
        p.textureWidth = p.textureHeight = 0;
        NotifyDisplayDeviceReset();
    }
    if (!p.renderer) {
        // SDL forgets its watches when its events stop (the window's video
        // ended): watch again for every renderer, once.
        SDL_DelEventWatch(OnSdlEvent, nullptr);
        SDL_AddEventWatch(OnSdlEvent, nullptr);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!p.renderer) p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        SDL_RendererInfo info{};
        if (p.renderer && (SDL_GetRendererInfo(p.renderer, &info) != 0 || RastersOnProcessor(info))) {
            SDL_DestroyRenderer(p.renderer);
            p.renderer = nullptr;
        }
        if (!p.renderer) {
            // Straight to the window system's shared-memory image, not
            // through a GL texture again.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        if (!p.renderer || SDL_GetRendererInfo(p.renderer, &info) != 0) {
            if (p.renderer) SDL_DestroyRenderer(p.renderer);
            p.renderer = nullptr;
            return false;
        }
        p.window = window;
        // SDL's blitter reports the flag it was not given and never waits.
        p.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && std::strcmp(info.name, "software") != 0;
        p.periodMs = RefreshPeriodMs(window);
        p.nextPresentMs = 0.0;
        p.windowPresents = 0;
        if (TraceCategory("display")) {
            char text[160];
            std::snprintf(text, sizeof(text), "renderer %s, vsync %s, refresh %.2f Hz",
                          info.name ? info.name : "?", p.vsync ? "on" : "off", 1000.0 / p.periodMs);
            Trace("display", text);
        }
    }
    if (!p.texture || p.textureWidth != width || p.textureHeight != height) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
        if (!p.texture) {
            p.textureWidth = p.textureHeight = 0;
            return false;
        }
        p.textureWidth = width;
        p.textureHeight = height;
    }
    if (p.logicalWidth != width || p.logicalHeight != height) {
        // Letterboxed to the window, aspect kept.
        SDL_RenderSetLogicalSize(p.renderer, width, height);
        p.logicalWidth = width;
        p.logicalHeight = height;
    }
    return true;
}

void Draw(Presenter& p) {
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
}

}  // namespace

bool PresentDisplayFrame(int32_t width, int32_t height, detail::FramePixels pixels) {
    Presenter& p = P();
    if (!pixels || width <= 0 || height <= 0) return false;
    if (!EnsureRenderer(p, width, height)) return false;
    SDL_UpdateTexture(p.texture, nullptr, pixels(), width * 4);
    Draw(p);
    PaceBeforePresent(p);
    SDL_RenderPresent(p.renderer);
    CheckVsyncAfterPresent(p);
    return true;
}

void SetDisplayPresentationSize(int32_t width, int32_t height) {
    Presenter& p = P();
    if (p.renderer && (p.logicalWidth != width || p.logicalHeight != height)) {
        SDL_RenderSetLogicalSize(p.renderer, width, height);
        p.logicalWidth = width;
        p.logicalHeight = height;
    }
}

void ReleaseDisplayPresenter() {
    Presenter& p = P();
    if (p.window && p.window == CurrentWindow()) {
        DropRenderer(p);
    } else {
        p = Presenter{};
    }
}

bool CaptureDisplayWindowPng(const char* path) {
    Presenter& p = P();
    if (!p.renderer || !p.texture || CurrentWindow() != p.window) return false;
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(p.renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0) return false;
    // Read back the drawn frame before it is presented: afterwards the back
    // buffer's contents are undefined. SDL reads the letterboxed picture area.
    Draw(p);
    SDL_Rect viewport{};
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetViewport(p.renderer, &viewport);
    SDL_RenderGetScale(p.renderer, &sx, &sy);
    const int w = std::min(outW, static_cast<int>(viewport.w * sx + 0.5f));
    const int h = std::min(outH, static_cast<int>(viewport.h * sy + 0.5f));
    std::vector<uint32_t> pixels(size_t(outW) * outH);
    const bool ok =
        w > 0 && h > 0 &&
        SDL_RenderReadPixels(p.renderer, nullptr, SDL_PIXELFORMAT_XRGB8888, pixels.data(), outW * 4) == 0;
    SDL_RenderPresent(p.renderer);
    return ok && WritePngRgb(path, pixels.data(), w, h, outW);
}

}  // namespace plat::sdl

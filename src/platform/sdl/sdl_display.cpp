// SDL presentation: one streaming 32-bit texture of the mode's size, drawn into
// the main window scaled to fit with the aspect kept and sharp pixels.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <vector>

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
};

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
        p.texture = nullptr;  // gone with the device
        NotifyDisplayDeviceReset();
    }
    if (!p.renderer) {
        static bool watching = false;
        if (!watching) {
            SDL_AddEventWatch(OnSdlEvent, nullptr);
            watching = true;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!p.renderer) p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!p.renderer) return false;
        p.window = window;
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
    SDL_RenderPresent(p.renderer);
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

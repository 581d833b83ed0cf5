// The real system's table: the SDL window, events and joysticks, the steady
// clock, and programs really started.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/backend_internal.h"
#include "platform/clock.h"
#include "platform/display_present.h"
#include "platform/headless/script.h"
#include "platform/instance.h"
#include "platform/platform_internal.h"
#include "platform/sdl/sdl_window.h"

namespace plat::detail {

namespace {

bool CreateWindow(const char* className, const char* title, int width, int height) {
    if (!sdl::CreateWindow(title, width, height)) return false;
    if (className) ListenAsInstance(className);
    return true;
}

bool ShowWindow() {
    sdl::ShowWindow();
    return sdl::HasInputFocus();
}

void BringToFront() {
    sdl::RestoreWindow();
    sdl::ShowWindow();
}

void CursorPosition(int* x, int* y) {
    if (sdl::MainWindowHandle()) SDL_GetMouseState(x, y);
}

void SetCursorPosition(int x, int y) {
    // Only while the pointer is over our window: never pull it in from outside.
    SDL_Window* w = sdl::MainWindowHandle();
    if (w && SDL_GetMouseFocus() == w) SDL_WarpMouseInWindow(w, x, y);
}

void ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool PrimaryButtonHeld() {
    if (!sdl::MainWindowHandle()) return false;
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

bool ReadKeyboard(uint8_t state[256]) {
    if (!sdl::MainWindowHandle() || !sdl::HasInputFocus()) return false;
    sdl::ReadKeyboard(state);
    return true;
}

void SetTextInput(bool on) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (on) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

// Frames presented, and how many of them the script had seen at its last step.
std::atomic<int64_t> g_presents{0};
int64_t g_scriptPresents = 0;

bool Pump(bool idle, int waitMs) {
    if (sdl::MainWindowHandle()) {
        sdl::PumpEvents(waitMs);
    } else if (waitMs > 0) {
        // No window, no events: only timers and other threads can wake us.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
    }
    PollInstanceRequests();
    // A test's --script takes one idle step per presented frame, so its
    // "frames N" and "until" count the frames the window showed.
    if (!idle || !headless::ScriptLoaded()) return false;
    const int64_t presented = g_presents.load();
    if (presented == g_scriptPresents) return false;
    g_scriptPresents = presented;
    return headless::RunScriptWhenIdle();
}

bool WaitForMessage(double untilMs) {
    int waitMs = untilMs < 0 ? 100 : static_cast<int>(std::min(100.0, untilMs + 0.999));
    if (waitMs <= 0) return true;
    Pump(false, waitMs);
    return false;
}

double NowMs() { return kClockOriginMs + RealElapsedMs(); }

uint32_t TickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldThread() { std::this_thread::yield(); }

int64_t CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

void Present(int32_t width, int32_t height, FramePixels pixels) {
    g_presents.fetch_add(1);
    // Without a window yet the frame is only kept.
    if (!sdl::PresentDisplayFrame(width, height, pixels)) headless::KeepDisplayFrame(width, height, pixels);
}

bool Record(const std::string&) { return false; }

}  // namespace

const BackendOps& SdlBackend() {
    static const BackendOps ops = {
        .createWindow = CreateWindow,
        .destroyWindow = sdl::DestroyWindow,
        .showWindow = ShowWindow,
        .minimizeWindow = sdl::MinimizeWindow,
        .restoreWindow = sdl::RestoreWindow,
        .isMinimized = sdl::IsMinimized,
        .setWindowSize = sdl::SetWindowSize,
        .bringToFront = BringToFront,
        .placeOverScreen = sdl::PlaceOverScreen,
        .setIcon = sdl::SetWindowIcon,
        .cursorPosition = CursorPosition,
        .setCursorPosition = SetCursorPosition,
        .showCursor = ShowCursor,
        .primaryButtonHeld = PrimaryButtonHeld,
        .readKeyboard = ReadKeyboard,
        .setTextInput = SetTextInput,
        .pump = Pump,
        .wake = sdl::Wake,
        .waitForMessage = WaitForMessage,
        .threadsRunInline = false,
        .joystickCount = SdlJoystickCount,
        .readJoystick = SdlReadJoystick,
        .nowMs = NowMs,
        .tickCountMs = TickCountMs,
        .sleepMs = SleepMs,
        .yieldThread = YieldThread,
        .calendarSeconds = CalendarSeconds,
        .present = Present,
        .record = Record,
    };
    return ops;
}

void ReleaseSdl() {
    if (SDL_WasInit(0)) SDL_Quit();
}

}  // namespace plat::detail

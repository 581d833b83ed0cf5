// The main window's slower work: one 50 ms timer tick with its steps at work
// (goal: under 5 us without the high-score entry), in the quick tips and in
// play, and the window procedure over a stream of mouse moves and keys.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"

namespace {

void Start() {
    plat::InitWithArgs({"--headless"});
    zeph_test::ResetProgramState();
    MainWindow = plat::CreateMainWindow(MainWindowClassName, "bench", 1024, 768, MainWindowProc);
    InitKeyboard(MainWindow);
    const plat::Rgb black[256] = {};
    GamePaletteHandle = plat::CreateGdiPalette(black);
    StartupPending = 0;
    SplashShown = 0;
}

void Stop() {
    plat::DeleteGdiPalette(GamePaletteHandle);
    GamePaletteHandle = nullptr;
    ReleaseKeyboard();
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// The posted messages go, so the queue does not grow.
void Drain() {
    plat::Message m;
    while (plat::PeekMessage(&m, true)) {
    }
}

// Arg 0: the quick tips (indicator, capture, palette request, attract
// countdown, keep-alive); arg 1: play (capture, ambient loop, palette request).
void BM_TimerTick(benchmark::State& state) {
    Start();
    Display.format = kDisplayFormat8Bit;
    const bool tips = state.range(0) == 0;
    MainMenuShown = tips ? 1 : 0;
    QuickTipsShown = tips ? 1 : 0;
    int64_t n = 0;
    for (auto _ : state) {
        KeyCaptureArmed = 1;
        PaletteRealizeRequest = 1;
        plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
        if ((++n & 63) == 0) Drain();
    }
    KeyCaptureArmed = 0;
    Stop();
}
BENCHMARK(BM_TimerTick)->Arg(0)->Arg(1);

// Mouse moves and key presses in play, as they come from the queue.
void BM_WindowProcInput(benchmark::State& state) {
    Start();
    MainMenuShown = 0;
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = i & 1023, y = (i >> 3) & 767;
        MainWindowProc(MainWindow, plat::WM_MOUSEMOVE, 0, plat::MakeMouseLParam(x, y));
        MainWindowProc(MainWindow, plat::WM_SETCURSOR, MainWindow, plat::HTCLIENT);
        if ((i & 7) == 0) {
            MainWindowProc(MainWindow, plat::WM_KEYDOWN, 'Z', 0);
            MainWindowProc(MainWindow, plat::WM_KEYUP, 'Z', 0);
        }
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 2);
    Stop();
}
BENCHMARK(BM_WindowProcInput);

}  // namespace

// The dialog boxes at 1024 x 768 x 32: opening the options dialog with the
// font loaded afresh (goal: under 30 ms), a warm repaint of the screen with
// it up (goal: under 5 ms), and a trackbar move with its repaint (goal:
// under 2 ms).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/dialogs.h"
#include "platform/headless/script.h"
#include "shell/dialogs.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"

namespace {

bool Start(benchmark::State& state) {
    plat::InitWithArgs({"--headless"});
    zeph_test::ResetProgramState();
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    if (!RegisterMainWindowClass(0) || !CreateMainWindow(0, 0, "dialogs") || !InitDirectDraw() ||
        !SetVideoMode(1024, 768, 32)) {
        state.SkipWithError("the display did not start");
        return false;
    }
    return true;
}

void Stop() {
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// Runs body inside the open options dialog, then closes it.
void InsideOptions(const std::function<void()>& body) {
    static std::function<void()> run;
    run = body;
    plat::headless::RegisterScriptCommand("bench-body", [](const plat::headless::ScriptCall&) {
        run();
        return plat::headless::ScriptResult::Continue();
    });
    plat::headless::LoadScriptText("dialog expect OPTIONS; bench-body; key ESCAPE");
    ShowOptionsDialog(1);
}

void BM_OpenOptionsDialog(benchmark::State& state) {
    if (!Start(state)) return Stop();
    for (auto _ : state) {
        plat::dialogs::ReleaseDialogFont();
        plat::headless::LoadScriptText("key ESCAPE");
        ShowOptionsDialog(1);
    }
    Stop();
}

void BM_WarmRepaint(benchmark::State& state) {
    if (!Start(state)) return Stop();
    InsideOptions([&] {
        for (auto _ : state) plat::RepaintDialogs();
    });
    Stop();
}

void BM_TrackbarMoveRepaint(benchmark::State& state) {
    if (!Start(state)) return Stop();
    InsideOptions([&] {
        int32_t pos = 0;
        for (auto _ : state) {
            pos = (pos + 1) % 10;
            plat::DragTrackbar(plat::TopDialog(), 1000, pos);
            plat::RepaintDialogs();
        }
    });
    Stop();
}

}  // namespace

BENCHMARK(BM_OpenOptionsDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackbarMoveRepaint)->Unit(benchmark::kMillisecond);

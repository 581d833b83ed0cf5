// The menus and the HUD on the demo archive: DrawMenus of the main menu
// (goal: under 100 us a frame at 1024 x 768 x 32 and 640 x 480 x 8), next to a
// menu frame composed with a full redraw; RefreshScorePanels with both panels
// lit, cleared and drawn (goal: under 20 us).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/ball_game_logic.h"
#include "game/game_flow.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/fonts.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/program_state.h"
#include "shell/menus.h"
#include "shell/screens.h"
#include "support/program_state_reset.h"
#include "support/table_fixture.h"
#include "table/table_objects.h"

namespace {

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

// The demo's menus, screens and fonts on a display of the mode, the main menu up.
bool StartMenus(benchmark::State& state) {
    if (!std::filesystem::exists(kDemoArchive)) {
        state.SkipWithError("no demo archive (ctest -L demo builds it)");
        return false;
    }
    plat::InitWithArgs({"--headless"});
    zeph_test::ResetProgramState();
    if (MountArchive(kDemoArchive.c_str()) != 1 ||
        !zeph_test::PrepareDisplayForTable(int32_t(state.range(0)), int32_t(state.range(1)))) {
        state.SkipWithError("the demo display did not start");
        return false;
    }
    LoadScreenImages();
    if (!LoadMenuImages() || !LoadFontsAndLayers()) {
        state.SkipWithError("the demo menus or fonts did not load");
        return false;
    }
    DrawMenusFunction = DrawMenus;
    SplashShown = 0;
    QuickTipsShown = 0;
    MainMenuShown = 1;
    return true;
}

void Stop() {
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

void BM_DrawMainMenu(benchmark::State& state) {
    if (!StartMenus(state)) return Stop();
    // The menu hook draws into the locked surface: a buffer of the screen's size stands in.
    std::vector<uint8_t> surface(size_t(Display.height) * size_t(Display.pitch));
    Display.surface = surface.data();
    MainMenu.Hovered = 3;
    for (auto _ : state) {
        for (DirtyLog& log : FlipDirtyLogs) log.Count = 0;
        DrawMenus();
        benchmark::DoNotOptimize(surface.data());
    }
    Display.surface = nullptr;
    Stop();
}

void BM_MenuFrameFullRedraw(benchmark::State& state) {
    if (!StartMenus(state)) return Stop();
    for (auto _ : state) {
        FullRedrawsPending = 3;
        if (!ComposeFrame()) {
            state.SkipWithError("the frame was not composed");
            break;
        }
    }
    Stop();
}

void BM_RefreshScorePanels(benchmark::State& state) {
    if (!StartMenus(state)) return Stop();
    MainMenuShown = 0;
    TableObjects[4].Frame = 7;
    TableObjects[5].Frame = 7;
    World = 3;
    Mission = 4;
    LevelTimeLeft = 754321;
    Score = 1234567;
    LastAwardTimesWorld = 15000;
    Lives = 3;
    for (auto _ : state) {
        RefreshScorePanels();
        benchmark::DoNotOptimize(HudTextLayers[kScorePanelLayer].Canvas);
    }
    Stop();
}

}  // namespace

BENCHMARK(BM_DrawMainMenu)
    ->Args({1024, kDisplayFormat32Bit})
    ->Args({640, kDisplayFormat8Bit})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrameFullRedraw)
    ->Args({1024, kDisplayFormat32Bit})
    ->Args({640, kDisplayFormat8Bit})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshScorePanels)
    ->Args({1024, kDisplayFormat32Bit})
    ->Args({640, kDisplayFormat8Bit})
    ->Unit(benchmark::kMicrosecond);

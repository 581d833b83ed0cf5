// The table loading on the demo archive (goal: under 200 ms in every mode),
// and the whole start-up to its first present beside it: one start of the
// game headless with a script that closes at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/score_file.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/program_state_reset.h"
#include "support/table_fixture.h"
#include "table/table_loading.h"

namespace {

namespace fs = std::filesystem;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

void BM_LoadTableOnTheDemo(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t format = int32_t(state.range(1));
    if (!fs::exists(kDemoArchive)) {
        state.SkipWithError("no demo archive (ctest -L demo builds it)");
        return;
    }
    plat::InitWithArgs({"--headless"});
    zeph_test::ResetProgramState();
    bool ok = MountArchive(kDemoArchive.c_str()) == 1 && zeph_test::PrepareDisplayForTable(width, format);
    for (auto _ : state) {
        if (!ok || LoadTable() != 1) {
            ok = false;
            break;
        }
    }
    if (!ok) state.SkipWithError("the demo table did not load");
    zeph_test::ResetProgramState();
    plat::Shutdown();
}
BENCHMARK(BM_LoadTableOnTheDemo)
    ->Args({1024, kDisplayFormat32Bit})
    ->Args({800, kDisplayFormat565})
    ->Args({640, kDisplayFormat8Bit})
    ->Unit(benchmark::kMillisecond);

// Start-up with the mode the score file holds, through the table and the
// rest of the loading, its first present, then shut-down.
void BM_StartupOnTheDemo(benchmark::State& state) {
    if (!fs::exists(kDemoArchive)) {
        state.SkipWithError("no demo archive (ctest -L demo builds it)");
        return;
    }
    char dir[] = "/tmp/zeph_bench_startup_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path previous = fs::current_path();
    fs::copy_file(kDemoArchive, fs::path(dir) / "ZEPHRANT.DAT");
    fs::current_path(dir);
    for (auto _ : state) {
        plat::InitWithArgs({"--headless"});
        zeph_test::ResetProgramState();
        CurrentSettings.ResolutionSetting = int32_t(state.range(0));
        CurrentSettings.ColourDepthSetting = int32_t(state.range(1));
        SaveScoreFile();
        ResetScoreFile();
        zeph_test::LoadScript("close");
        if (WinMain(1, 0, "", 1) != 0) state.SkipWithError("start-up failed");
        ResetTableLoading();
        zeph_test::ResetProgramState();
        plat::Shutdown();
    }
    fs::current_path(previous);
    fs::remove_all(dir);
}
BENCHMARK(BM_StartupOnTheDemo)
    ->Args({2, kDisplayFormat32Bit})
    ->Args({1, kDisplayFormat565})
    ->Args({0, kDisplayFormat8Bit})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The backdrop on the demo archive at 1024 x 768: ComposeBackdrop in every
// display format (goal: under 30 ms), a whole load of the loader thread
// (goal: under 300 ms; headless its 3000 ms hold passes on the virtual clock)
// and, beside them, the decode and conversion of the same backdrop.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/program_state.h"
#include "shell/shell_calls.h"
#include "support/program_state_reset.h"
#include "support/table_fixture.h"
#include "table/backdrop.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

namespace fs = std::filesystem;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

// The demo table loaded as start-up loads it; false with the reason given.
bool LoadDemo(benchmark::State& state, int32_t format) {
    if (!fs::exists(kDemoArchive)) {
        state.SkipWithError("no demo archive (ctest -L demo builds it)");
        return false;
    }
    plat::InitWithArgs({"--headless"});
    for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
    zeph_test::ResetProgramState();
    if (MountArchive(kDemoArchive.c_str()) != 1 || !zeph_test::PrepareDisplayForTable(1024, format) ||
        LoadPlayfieldPicture() != 1 || LoadTable() != 1 || LoadBackground(2) != 1) {
        state.SkipWithError("the demo table did not load");
        return false;
    }
    return true;
}

void Unload() {
    for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// Each round blends into pictures that already hold a backdrop: the same
// pixels are read, mixed and written.
void BM_ComposeBackdropOnTheDemo(benchmark::State& state) {
    if (!LoadDemo(state, int32_t(state.range(0)))) return;
    for (auto _ : state) ComposeBackdrop();
    Unload();
}
BENCHMARK(BM_ComposeBackdropOnTheDemo)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_DecodeBackdropOnTheDemo(benchmark::State& state) {
    if (!LoadDemo(state, int32_t(state.range(0)))) return;
    for (auto _ : state)
        if (LoadBackground(2) != 1) state.SkipWithError("the backdrop did not load");
    Unload();
}
BENCHMARK(BM_DecodeBackdropOnTheDemo)
    ->Arg(kDisplayFormat8Bit)
    ->Arg(kDisplayFormat32Bit)
    ->Unit(benchmark::kMillisecond);

// A whole load: the backdrop, the playfield, the table objects', flippers' and
// overlay sets, the blends and the copy into the buffers.
void BM_LoaderThreadOnTheDemo(benchmark::State& state) {
    if (!LoadDemo(state, int32_t(state.range(0)))) return;
    for (auto _ : state) {
        BackgroundIndex = 2;
        SetLoading(1);
        LoaderThread();
    }
    Unload();
}
BENCHMARK(BM_LoaderThreadOnTheDemo)
    ->Arg(kDisplayFormat8Bit)
    ->Arg(kDisplayFormat32Bit)
    ->Unit(benchmark::kMillisecond);

}  // namespace

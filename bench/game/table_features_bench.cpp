// The table maps' page-in at every activation (goal: under 2 ms on a table of
// the demo's sizes, and on the demo table itself), and the ball benchmark's
// mixed load on a play field whose rebounds and gates kick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "support/program_state_reset.h"
#include "support/synthetic_table.h"
#include "support/table_fixture.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/nudge.h"
#include "table/surface_map.h"
#include "table/table_loading.h"

namespace {

// The demo table's sizes: a 1024 x 2048 surface map, a 1024 x 768 depth map
// and 24 depth layers of 76 x 58 per flipper.
void BM_WarmUpTableMaps(benchmark::State& state) {
    ResetTableState(1);
    SyntheticMap map = MakeFlipperTable();
    map.Install();
    std::vector<int16_t> depth(1024 * 768, 100);
    TableDepthMap.pixels = depth.data();
    TableDepthMap.width = 1024;
    TableDepthMap.height = 768;
    TableDepthMap.byteSize = 1024 * 768 * 2;
    std::vector<std::vector<int16_t>> layers(2 * 24, std::vector<int16_t>(76 * 58, 50));
    for (int f = 0; f < 2; ++f) {
        DepthLayerSet& set = Flippers[f].DepthFrames;
        set.width = 76;
        set.height = 58;
        set.layerCount = 24;
        set.layerByteSize = 76 * 58 * 2;
        for (int i = 0; i < 24; ++i) set.layers[i] = layers[f * 24 + i].data();
    }
    for (auto _ : state) WarmUpTableMaps();
    state.SetItemsProcessed(state.iterations());
    ResetTableState(1);
}
BENCHMARK(BM_WarmUpTableMaps)->Unit(benchmark::kMicrosecond);

// The same on the demo table as the table loading leaves it: its surface map,
// depth map and flipper layers.
void BM_WarmUpTableMapsOnTheDemo(benchmark::State& state) {
    const std::string archive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";
    if (!std::filesystem::exists(archive)) {
        state.SkipWithError("no demo archive (ctest -L demo builds it)");
        return;
    }
    plat::InitWithArgs({"--headless"});
    zeph_test::ResetProgramState();
    if (MountArchive(archive.c_str()) != 1 || !zeph_test::PrepareDisplayForTable(1024, kDisplayFormat32Bit) ||
        LoadTable() != 1) {
        state.SkipWithError("the demo table did not load");
    } else {
        for (auto _ : state) WarmUpTableMaps();
        state.SetItemsProcessed(state.iterations());
    }
    ResetTableLoading();
    zeph_test::ResetProgramState();
    plat::Shutdown();
}
BENCHMARK(BM_WarmUpTableMapsOnTheDemo)->Unit(benchmark::kMicrosecond);

// Three balls on the arena with kickers, the rebounds and gates live (gate
// times running, the kickers' centres on their strips); a ball that drains or
// slows down starts again from its own place.
void BM_BallStepMixedWithKicks(benchmark::State& state) {
    ResetTableState(1);
    SyntheticMap map = MakeArena(true);
    map.Install();
    SetArenaMaterials();
    const int32_t centres[4][2] = {{230, 985}, {790, 985}, {130, 702}, {894, 702}};
    for (int i = 0; i < 4; ++i) {
        TableObjects[i].ObjectType = i < 2 ? TableObjectRebound : TableObjectSideGate;
        TableObjects[i].CentreX = centres[i][0];
        TableObjects[i].CentreY = centres[i][1];
    }
    LeftGateTime = RightGateTime = 1000000;
    auto start = [](int k) {
        if (k == 0) return MakeBall(230.0f, 900.0f, 0.3f, 2.0f);   // onto the left rebound
        if (k == 1) return MakeBall(790.0f, 900.0f, -0.3f, 2.0f);  // onto the right rebound
        return MakeBall(130.0f, 600.0f, 1.0f, 1.0f);               // onto the left gate
    };
    for (int k = 0; k < 3; ++k) Balls[k] = start(k);
    long kicks = 0;
    int k = 0;
    for (auto _ : state) {
        CurrentBall = k;
        kicks += StepBall(&Balls[k], 1.0f) == kStepKick;
        const BallRecord& b = Balls[k];
        if (b.Y > 1380.0f || b.VelX * b.VelX + b.VelY * b.VelY < 0.01f) Balls[k] = start(k);
        k = k == 2 ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["kicks"] = static_cast<double>(kicks) / static_cast<double>(state.iterations());
    ResetTableState(1);
}
BENCHMARK(BM_BallStepMixedWithKicks);

}  // namespace

// Headless frames through the game's own message loop step, on the splash and
// in play with balls on a synthetic table. "frames" counts presents a second;
// "x_realtime" is virtual seconds run per wall second (the end-to-end scripts
// need it well above 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "resources/program_state.h"
#include "shell/frame_step.h"
#include "support/program_state_reset.h"
#include "support/synthetic_table.h"
#include "table/balls.h"

namespace {

// One turn of the game's message loop.
void LoopStep() {
    plat::Message m;
    if (plat::PeekMessage(&m, true)) {
        plat::TranslateMessage(m);
        plat::DispatchMessage(m);
    } else if (OnIdle()) {
        plat::WaitMessage();
    } else {
        plat::SleepMs(0);
    }
}

// The headless platform and a 640 x 480 5-6-5 screen, the program active.
class HeadlessGame {
  public:
    explicit HeadlessGame(bool splash) {
        plat::InitWithArgs({"--headless"});
        zeph_test::ResetProgramState();
        StartupPending = 0;
        AppActive = 1;
        SplashShown = splash ? 1 : 0;
        MainMenuShown = 0;
        Display.width = 640;
        Display.height = 480;
        Display.format = kDisplayFormat565;
        SetupDisplayDescriptor(&Display);
        ok_ = InitDirectDraw() == 1 && SetVideoMode(640, 480, 16) == 1;
    }
    ~HeadlessGame() {
        zeph_test::ResetProgramState();
        plat::Shutdown();
    }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

void Run(benchmark::State& state, const std::function<void()>& eachFrame) {
    const int64_t presentsBefore = plat::GetDisplayChainInfo().presents;
    const double virtualBefore = plat::headless::TimeMs();
    for (auto _ : state) {
        LoopStep();
        if (eachFrame) eachFrame();
    }
    const double presents = static_cast<double>(plat::GetDisplayChainInfo().presents - presentsBefore);
    const double virtualSeconds = (plat::headless::TimeMs() - virtualBefore) / 1000.0;
    state.counters["frames"] = benchmark::Counter(presents, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}

void BM_HeadlessSplashFrames(benchmark::State& state) {
    HeadlessGame game(true);
    if (!game.ok()) {
        state.SkipWithError("no display");
        return;
    }
    Run(state, nullptr);
}
BENCHMARK(BM_HeadlessSplashFrames);

void BM_HeadlessPlayFrames(benchmark::State& state) {
    HeadlessGame game(false);
    if (!game.ok()) {
        state.SkipWithError("no display");
        return;
    }
    // A closed box with a bump in the middle: two balls bounce for ever.
    SyntheticMap map(1024, 2048);
    map.Frame(24, 1);
    map.Disc(512.0f, 1024.0f, 120.0f, 1);
    map.Install();
    const BallRecord start[2] = {MakeBall(200.0f, 300.0f, 3.0f, 1.0f),
                                 MakeBall(800.0f, 1700.0f, -2.0f, -4.0f)};
    auto place = [&] {
        for (int i = 0; i < 2; ++i) Balls[i] = start[i];
    };
    place();
    int64_t frames = 0;
    const int64_t stepsBefore = PhysicsStepsRun;
    // A drained or stuck ball is put back now and then, so the physics keeps
    // a full load.
    Run(state, [&] {
        if (++frames % 4096 == 0) place();
    });
    state.counters["steps_per_frame"] = static_cast<double>(PhysicsStepsRun - stepsBefore) /
                                        static_cast<double>(std::max<int64_t>(frames, 1));
}
BENCHMARK(BM_HeadlessPlayFrames);

}  // namespace

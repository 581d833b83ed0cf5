// The whole program in process, headless, on the demo archive (built by the
// demo_archive test into the build folder), in 1024 x 768 x 32, 800 x 600 x 16
// and 640 x 480 x 8:
// - BM_StartupToMainMenu: "/R" from the start to the first frame of the main
//   menu (goal: within 0.5 s at 1024 x 768 x 32; mean of five after a warm
//   run). The virtual clock's waits cost no wall time, so the time is the work's.
// - BM_StartupSteps: start-up's loading steps one by one (mount, pictures,
//   LoadTable, sounds, backdrop, warm-up), in ms, after a first start.
// - BM_BusiestFrame: one frame step of six physics steps, game timers,
//   composition and present with three balls, 50 units, 50 shots of which 4
//   roll, 50 effects, 4 pickups, both bosses, the lit HUD and a shake (goal:
//   4 ms on average and 8 ms at the 99th percentile at 1024 x 768 x 32).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "graphics/sprite_instance.h"
#include "platform/backend.h"
#include "platform/headless/script.h"
#include "pool_setups.h"
#include "resources/file_layer.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/shell_script.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"
#include "table/backdrop.h"
#include "table/balls.h"
#include "table/nudge.h"
#include "table/table_loading.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Mode {
    int32_t resolution;  // score file setting: 0 640, 1 800, 2 1024 wide
    int32_t format;      // 0 8-bit, 2 5-6-5, 4 32-bit
};
const Mode kModes[] = {{2, 4}, {1, 2}, {0, 0}};
const char* const kModeNames[] = {"1024x768x32", "800x600x16", "640x480x8"};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A working folder with the demo archive and a score file of the mode; the
// program's own folder comes back at the end.
class DemoFolder {
  public:
    explicit DemoFolder(const Mode& mode) {
        char buf[] = "/tmp/zeph_bench_XXXXXX";
        if (!mkdtemp(buf)) return;
        path_ = buf;
        previous_ = fs::current_path().string();
        std::error_code ec;
        fs::copy_file(std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT", path_ + "/ZEPHRANT.DAT", ec);
        if (ec || chdir(path_.c_str()) != 0) return;
        ResetScoreFile();
        CurrentSettings.ResolutionSetting = mode.resolution;
        CurrentSettings.ColourDepthSetting = mode.format;
        ok_ = SaveScoreFileAs("CFPB_ZE.DAT") == 1;
        ResetScoreFile();
    }
    ~DemoFolder() {
        if (previous_.empty() || chdir(previous_.c_str()) != 0) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    bool ok() const { return ok_; }

  private:
    std::string path_, previous_;
    bool ok_ = false;
};

// One start of the program with the script; "bench" in it runs `hook`. The
// exit code; the state a new process would have afterwards.
int32_t RunProgram(const std::string& script, const std::function<void()>& hook) {
    zeph_test::ResetProgramState();
    if (!plat::InitWithArgs({"--headless"})) return -1;
    RegisterShellScriptCommands();
    plat::headless::RegisterScriptCommand("bench", [hook](const plat::headless::ScriptCall&) {
        hook();
        return plat::headless::ScriptResult::Continue();
    });
    plat::headless::LoadScriptText(script);
    const int32_t code = WinMain(1, 0, "/R", 1);
    ResetTableLoading();
    plat::Shutdown();
    zeph_test::ResetProgramState();
    return code;
}

void BM_StartupToMainMenu(benchmark::State& state) {
    DemoFolder folder(kModes[state.range(0)]);
    state.SetLabel(kModeNames[state.range(0)]);
    if (!folder.ok()) {
        state.SkipWithError("no demo archive (run the demo_archive test)");
        return;
    }
    // A warm run first: the archive's pages in the file cache.
    RunProgram("until flag MainMenuShown 1 100000\nquit\n", [] {});
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), reached{};
        const int32_t code =
            RunProgram("until flag MainMenuShown 1 100000\nbench\nquit\n", [&] { reached = Clock::now(); });
        if (code != 0 || reached == Clock::time_point{}) {
            state.SkipWithError("the program did not reach the main menu");
            return;
        }
        state.SetIterationTime(Ms(reached - start) / 1000.0);
    }
}
BENCHMARK(BM_StartupToMainMenu)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The steps again inside a started program, in start-up's order.
void BM_StartupSteps(benchmark::State& state) {
    DemoFolder folder(kModes[state.range(0)]);
    state.SetLabel(kModeNames[state.range(0)]);
    if (!folder.ok()) {
        state.SkipWithError("no demo archive (run the demo_archive test)");
        return;
    }
    double mount = 0, pictures = 0, table = 0, sounds = 0, backdrop = 0, warmUp = 0;
    int64_t rounds = 0;
    bool failed = false;
    auto steps = [&] {
        for (auto _ : state) {
            Clock::time_point t0 = Clock::now();
            UnmountAllArchives();
            if (!MountArchive("ZEPHRANT.DAT")) failed = true;
            Clock::time_point t1 = Clock::now();
            if (LoadStartupData() != nullptr) failed = true;
            Clock::time_point t2 = Clock::now();
            if (!LoadTable()) failed = true;
            Clock::time_point t3 = Clock::now();
            LoadSoundTable();
            Clock::time_point t4 = Clock::now();
            LoadBackground(0);
            ComposeBackdrop();
            Clock::time_point t5 = Clock::now();
            WarmUp();
            Clock::time_point t6 = Clock::now();
            mount += Ms(t1 - t0);
            // LoadStartupData ends with the table: its own time is taken apart.
            pictures += Ms(t2 - t1) - Ms(t3 - t2);
            table += Ms(t3 - t2);
            sounds += Ms(t4 - t3);
            backdrop += Ms(t5 - t4);
            warmUp += Ms(t6 - t5);
            ++rounds;
        }
    };
    if (RunProgram("until flag MainMenuShown 1 100000\nbench\nquit\n", steps) != 0 || failed || rounds == 0) {
        state.SkipWithError("a start-up step failed");
        return;
    }
    const double n = static_cast<double>(rounds);
    state.counters["mount_ms"] = mount / n;
    state.counters["pictures_ms"] = pictures / n;
    state.counters["LoadTable_ms"] = table / n;
    state.counters["sounds_ms"] = sounds / n;
    state.counters["backdrop_ms"] = backdrop / n;
    state.counters["warmup_ms"] = warmUp / n;
}
BENCHMARK(BM_StartupSteps)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// The busiest scene: every pool full, both bosses up, the HUD lit, a shake.
void FillScene(uint32_t round) {
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        EnemyUnit& u = EnemyUnits[i];
        if (IsUnitLive(u)) continue;
        // A dead unit keeps its slot until a reset: free it for the new one.
        u.Active = 0;
        SpriteHide(&SpriteInstances[u.SpriteInstance]);
        zeph_bench::AddGridUnit(i);
    }
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        if (EnemyShots[i].Active) continue;
        const float x = static_cast<float>(60 + (i % 10) * 90);
        const float y = static_cast<float>(700 + (i / 10) * 160);
        SpawnEnemyShot(i % 6, x, y, x + 10.0f, y + 400.0f, 1, i % 2);
    }
    // Four of them rolling as fireballs.
    int32_t rolling = 0;
    for (const BallRecord& fb : RollingFireballs) rolling += fb.Active ? 1 : 0;
    for (int32_t k = 0; k < EnemyShotCount && rolling < kRollingFireballCount; ++k) {
        EnemyShot& s = EnemyShots[k];
        if (!s.Active || s.FireballIndex >= 0) continue;
        for (int32_t f = 0; f < kRollingFireballCount; ++f) {
            BallRecord& fb = RollingFireballs[f];
            if (fb.Active) continue;
            InitBall(&fb);
            fb.Active = 1;
            fb.X = fb.PrevX = s.X;
            fb.Y = fb.PrevY = 1500.0f;
            fb.VelY = -3.0f;
            fb.LinkedShot = k;
            s.FireballIndex = f;
            s.RollTimeLeftMs = kShotRollTimeMs;
            ++rolling;
            break;
        }
    }
    for (int32_t i = 0; i < kEffectCount; ++i)
        if (!Effects[i].Active)
            SpawnEffect(i % 4, static_cast<float>(50 + (i % 10) * 95),
                        static_cast<float>(300 + (i / 10) * 350), 0, 0, 0);
    // The kind turns each round; one the demo leaves unused (or one that finds
    // no place to wander to) gives way to the next.
    for (int32_t p = 0; p < kPickupCount; ++p) {
        if (Pickups[p].Active) continue;
        for (int32_t t = 0; t < kPickupKindCount; ++t) {
            const int32_t kind = (p + static_cast<int32_t>(round) + t) % kPickupKindCount;
            if (CreatePickup(kind, 300.0f + 140.0f * static_cast<float>(p), 1500.0f, 0.0f)) break;
        }
    }
    for (int32_t n = 0; n < kBossCount; ++n)
        if (!IsBossActive(&Bosses[n])) ActivateBoss(n);
    for (int32_t k = 0; k < 3; ++k) {
        BallRecord& b = Balls[k];
        if (b.Active && b.Y < 1900.0f && b.Y > 50.0f) continue;
        InitBall(&b);
        b.Active = 1;
        b.X = b.PrevX = 300.0f + 200.0f * static_cast<float>(k);
        b.Y = b.PrevY = 1200.0f;
        b.VelX = 2.0f - static_cast<float>(k) * 2.0f;
        b.VelY = -9.0f;
    }
    ScorePanelTicks = 1000;
    Score += 10;
    NudgeShake.X = 3.0f;
    NudgeShake.VelX = NudgeKickSpeed;
    NudgeShake.KickOutX = 1;
}

void BM_BusiestFrame(benchmark::State& state) {
    DemoFolder folder(kModes[state.range(0)]);
    state.SetLabel(kModeNames[state.range(0)]);
    if (!folder.ok()) {
        state.SkipWithError("no demo archive (run the demo_archive test)");
        return;
    }
    std::vector<double> samples;
    int64_t steps = 0, otherFrames = 0;
    int32_t units = 0, shots = 0, rolling = 0, effects = 0, pickups = 0, bosses = 0;
    // The fewest of each that a timed frame began with: the scene is full at
    // every frame's start, whatever the frame itself then kills or ends.
    int32_t minUnits = INT32_MAX, minShots = INT32_MAX, minRolling = INT32_MAX, minEffects = INT32_MAX,
            minPickups = INT32_MAX, minBosses = INT32_MAX;
    auto count = [](auto&& pool, auto&& live) {
        int32_t n = 0;
        for (const auto& x : pool) n += live(x) ? 1 : 0;
        return n;
    };
    auto frames = [&] {
        uint32_t round = 0;
        FillScene(round);
        for (auto _ : state) {
            state.PauseTiming();
            FillScene(++round);
            minUnits =
                std::min(minUnits, count(EnemyUnits, [](const EnemyUnit& u) { return IsUnitLive(u); }));
            minShots =
                std::min(minShots, count(EnemyShots, [](const EnemyShot& sh) { return sh.Active != 0; }));
            minRolling = std::min(
                minRolling, count(RollingFireballs, [](const BallRecord& fb) { return fb.Active != 0; }));
            minEffects = std::min(minEffects, count(Effects, [](const Effect& e) { return e.Active != 0; }));
            minPickups = std::min(minPickups, count(Pickups, [](const Pickup& p) { return p.Active != 0; }));
            minBosses = std::min(minBosses, CountActiveBosses());
            // Six steps of 6.6 ms since the last frame.
            plat::headless::AdvanceMs(39.6);
            state.ResumeTiming();
            const Clock::time_point t0 = Clock::now();
            RunFrame();
            samples.push_back(Ms(Clock::now() - t0));
            steps += LastFrameSteps;
            if (LastFrameSteps != 6) ++otherFrames;
        }
        // What the last frame held, to show the scene stayed full.
        for (const EnemyUnit& u : EnemyUnits) units += IsUnitLive(u) ? 1 : 0;
        for (const EnemyShot& sh : EnemyShots) shots += sh.Active ? 1 : 0;
        for (const BallRecord& fb : RollingFireballs) rolling += fb.Active ? 1 : 0;
        for (const Effect& e : Effects) effects += e.Active ? 1 : 0;
        for (const Pickup& p : Pickups) pickups += p.Active ? 1 : 0;
        bosses = CountActiveBosses();
    };
    if (RunProgram("until flag MainMenuShown 1 100000\ncommand 101\nframe-ms 16\nframes 300\nbench\nquit\n",
                   frames) != 0 ||
        samples.empty()) {
        state.SkipWithError("the program did not reach a game");
        return;
    }
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    state.counters["mean_ms"] = sum / static_cast<double>(samples.size());
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["steps_per_frame"] = static_cast<double>(steps) / static_cast<double>(samples.size());
    state.counters["frames_not_six_steps"] = static_cast<double>(otherFrames);
    state.counters["units"] = units;
    state.counters["shots"] = shots;
    state.counters["rolling"] = rolling;
    state.counters["effects"] = effects;
    state.counters["pickups"] = pickups;
    state.counters["bosses"] = bosses;
    state.counters["start_units"] = minUnits;
    state.counters["start_shots"] = minShots;
    state.counters["start_rolling"] = minRolling;
    state.counters["start_effects"] = minEffects;
    state.counters["start_pickups"] = minPickups;
    state.counters["start_bosses"] = minBosses;
}
BENCHMARK(BM_BusiestFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace

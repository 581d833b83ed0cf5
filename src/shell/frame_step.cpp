/*
 * Drives the program: the message loop handles waiting messages first, and when none is left
 * OnIdle may run one frame. A game frame reads the clock and the controls, runs the fixed physics
 * steps the elapsed time needs, and draws the balls between the last two states. PhysicsTime is
 * the time those steps have reached; it normally ends a frame slightly ahead of FrameNow, and the
 * interpolation hides that lead. Menus, the splash and the quick tips take shorter paths that
 * present without moving the balls.
 */
#include "shell/frame_step.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "game/ball_game_logic.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/game_flow.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/helpers.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/shell_script.h"
#include "shell/shell_state.h"
#include "shell/soak_check.h"
#include "shell/startup.h"
#include "table/autoplayer.h"
#include "table/ball_collisions.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/nudge.h"
#include "table/surface_map.h"

int32_t LastPresentOk = 1;
int32_t FirstIdleStep = 1;
int32_t FirstPresentPending = 1;
int32_t LastSparkTime[3] = {0, 0, 0};
int32_t PerformanceCounterAvailable = 1;

BallRecord PreviousBalls[3];

int64_t PhysicsStepsRun = 0;
int32_t LastFrameSteps = 0;
double LastFrameInterpolation = 0.0;

namespace {

bool g_clockAsked = false;

// Effect type of the spark a ball strikes off a wall.
constexpr int kSparkEffect = 15;
constexpr float kSparkMaxY = 1678.0f;
constexpr uint32_t kSparkIntervalMs = 500;
// Steps beyond the first: 33 ms of lag over 6.6 ms is 5, so a frame runs at most six.
constexpr int32_t kMaxExtraSteps = 5;
constexpr int32_t kMaxAheadWaits = 100;

// Refreshes the frame clocks and caps both the frame delta and the physics lag at 33 ms. After a
// 500 ms stall the frame counts as 33 ms and the rest is dropped, so the game slows down instead
// of leaping.
void UpdateClocks() {
    FrameNow = ReadMillisecondClock();
    NowMs = TruncToInt(FrameNow + 0.5);
    FrameDelta = FrameNow - PreviousFrameTime;
    if (FrameDelta > MaxFrameDeltaMs) {
        PreviousFrameTime = FrameNow - MaxFrameDeltaMs;
        FrameDelta = MaxFrameDeltaMs;
    }
    // A clock that stepped back must not hand the game rules a negative
    // delta: their countdowns are unsigned.
    if (FrameDelta < 0.0) {
        PreviousFrameTime = FrameNow;
        FrameDelta = 0.0;
    }
    PhysicsLag = FrameNow - PhysicsTime;
    if (PhysicsLag > MaxFrameDeltaMs) {
        PhysicsTime = FrameNow - MaxFrameDeltaMs;
        PhysicsLag = MaxFrameDeltaMs;
    }
    FrameDeltaMs = TruncToInt(FrameDelta + 0.5);
}

// Moves one ball by one step. A ball with negative Y is mirrored, stepped and mirrored back;
// leaving before the second MirrorBall would keep its record mirrored.
void StepMainBall(int32_t i) {
    BallRecord& b = Balls[i];
    CurrentBall = i;
    MirrorModeActive = b.Y < 0.0f ? 1 : 0;
    if (MirrorModeActive) MirrorBall(&b);
    const int r = StepBall(&b, 1.0f);
    if (MirrorModeActive) {
        MirrorBall(&b);
        MirrorModeActive = 0;
    }
    RollBallTextureForward(&b.TextureOverlay, b.TextureRates[0]);
    RollBallTextureSideways(&b.TextureOverlay, b.TextureRates[1]);
    SpinBallTexture(&b.TextureOverlay, b.TextureRates[2]);
    // The interval is per ball and must exceed 500 ms: after a spark at 1000, a hit at 1500 is too
    // early and one at 1501 is not. The unsigned subtraction keeps this right when NowMs wraps.
    if (r == kStepWall && b.Rolling == 0 && b.Y < kSparkMaxY &&
        std::fabs(b.VelX) + std::fabs(b.VelY) > 1.0f &&
        static_cast<uint32_t>(NowMs) - static_cast<uint32_t>(LastSparkTime[i]) > kSparkIntervalMs) {
        LastSparkTime[i] = NowMs;
        SpawnEffect(kSparkEffect, b.X, b.Y, b.Z, 0, 1);
    }
}

void RelaxFlippers() {
    StepFlipper(0, 0, FlipperStepMs);
    StepFlipper(1, 0, FlipperStepMs);
}

}  // namespace

void StepRollingFireballs() {
    for (BallRecord& fb : RollingFireballs) {
        if (!fb.Active) continue;
        const int r = StepBall(&fb, 1.0f);
        // -1 means no shot: only a real index may be followed.
        if (r == 0 || fb.LinkedShot < 0 || fb.LinkedShot >= EnemyShotCount) continue;
        EnemyShot* shot = &EnemyShots[fb.LinkedShot];
        if (fb.Surface == SurfaceFlipper) {
            // Once Returned is set, further flipper contacts leave the shot alone.
            if (shot->Returned == 0) {
                if (FlipperReturnsShot(shot->FlipperZone)) {
                    shot->Returned = 1;
                } else {
                    DestroyEnemyShot(shot, 1);
                }
            }
        } else {
            if (fb.Surface == SurfaceBossCore) HitBossesWithShot(shot);
            DestroyEnemyShot(shot, 1);
        }
    }
}

// Asks for the high-resolution counter once and keeps the answer, because switching between clocks
// with different zero points would make the frame delta jump.
double ReadMillisecondClock() {
    if (!g_clockAsked) {
        g_clockAsked = true;
        if (!plat::HighResAvailable()) PerformanceCounterAvailable = 0;
    }
    if (PerformanceCounterAvailable) return plat::NowHighResMs();
    return static_cast<double>(plat::MultimediaTimeMs());
}

// The order matters: the flippers move first, so the balls meet them in their new position, and
// PreviousBalls is copied before any ball moves. Balls collide with each other only after all
// three have moved, and the game rules run on the result.
void RunPhysicsStep() {
    ++PhysicsStepsRun;
    StepFlipper(0, LeftFlipperInput, FlipperStepMs);
    StepFlipper(1, RightFlipperInput, FlipperStepMs);
    std::memcpy(PreviousBalls, Balls, sizeof(PreviousBalls));
    StepRollingFireballs();
    for (int32_t i = 0; i < 3; ++i) StepMainBall(i);
    CollideBalls(Balls);
    UpdateBallGameLogic(Balls);
    PlayFlipperSounds();
}

void RunFrame() {
    if (IsLoading()) return;
    if (SplashShown || QuickTipsShown) {
        ClearNudgeShake();
        Present();
        plat::SleepMs(1);
        return;
    }
    if (PauseMenuOpen || PauseHoldFrames > 0 || MainMenuShown) {
        // Below 0 while a menu stays open; only a value above 0 holds the game.
        if (PauseHoldFrames > INT32_MIN) --PauseHoldFrames;
        // Only play moves the shake: a menu frame must not go on shaking.
        ClearNudgeShake();
        UpdateClocks();
        if (MainMenuShown) {
            for (int k = 0; k < 5; ++k) RelaxFlippers();
            UpdateGameTimers();
            UpdateFlipperOverlay(static_cast<uint32_t>(FrameDeltaMs), UpdateFlipperFrames(0));
            HideBallSprites();
            PlayFlipperSounds();
        }
        Present();
        plat::SleepMs(1);
        // PhysicsTime stays behind here, but UpdateClocks keeps it within 33 ms, so play resumes
        // with six steps at most.
        PreviousFrameTime = FrameNow;
        return;
    }

    UpdateClocks();
    if (FrameNow - PhysicsTime < 0.0) {
        // The physics ran ahead last frame: wait for the clock to catch up.
        for (int k = 0; k < kMaxAheadWaits; ++k) {
            plat::SleepMs(1);
            if (ReadMillisecondClock() - PhysicsTime >= 0.0) break;
        }
        UpdateClocks();
    }

    ReadControls();
    if (AttractMode) {
        AutoPlay(0);
    } else {
        RunScriptPlayHooks();
    }
    UpdateNudge();
    for (int k = 0; k < 3; ++k)
        if (IsBallDrained(k)) HandleBallLost(k);

    // n counts the whole steps in the lag and t is the fraction left over. For a lag of 16 ms, 16
    // / 6.6 is 2.42: n is 2, three steps run, and t is 0.42, so the balls are drawn 42% of the way
    // through the third step. PhysicsTime then stands 3.8 ms ahead of FrameNow.
    int32_t n = TruncToInt((FrameNow - PhysicsTime) / PhysicsStepMs);
    if (n < 0) n = 0;
    if (n > kMaxExtraSteps) n = kMaxExtraSteps;
    double t = 1.0 - ((n + 1) * PhysicsStepMs + PhysicsTime - FrameNow) / PhysicsStepMs;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    // After a failed present at most one step runs, and the balls are drawn where it started.
    if (LastPresentOk == 0) {
        n = 0;
        t = 0.0;
    }

    const bool stepped = StartDelay == 0 && GameFinished == 0;
    if (stepped) {
        for (int32_t k = 0; k <= n; ++k) {
            RunPhysicsStep();
            RunStepChecks();
        }
    } else if (!(StartDelay > 0 && GameFinished == 0)) {
        // A finished game lets the flippers fall back; the start delay alone
        // keeps them frozen.
        RelaxFlippers();
    }
    LastFrameSteps = stepped ? n + 1 : 0;
    LastFrameInterpolation = t;

    UpdateGameTimers();
    UpdateFlipperOverlay(static_cast<uint32_t>(FrameDeltaMs), UpdateFlipperFrames(0));

    if (stepped) {
        // Draw at positions between the last two steps, then put the physics
        // state back untouched.
        BallRecord kept[3];
        std::memcpy(kept, Balls, sizeof(kept));
        for (int32_t i = 0; i < 3; ++i) {
            const BallRecord& p = PreviousBalls[i];
            // A ball that was inactive before the last step has no start point, so it is drawn at
            // its stepped position.
            if (!p.Active) continue;
            Balls[i].X = static_cast<float>(p.X + t * (Balls[i].X - p.X));
            Balls[i].Y = static_cast<float>(p.Y + t * (Balls[i].Y - p.Y));
        }
        UpdateBallSprites();
        std::memcpy(Balls, kept, sizeof(kept));
    } else {
        HideBallSprites();
    }

    // Advances even when no step ran, so a start delay or a finished game leaves no lag to catch
    // up afterwards.
    PhysicsTime += (n + 1) * PhysicsStepMs;
    PreviousFrameTime = FrameNow;
    LastPresentOk = Present();
}

int32_t Present() {
    if (IsLoading()) return 0;
    if (FirstPresentPending) {
        FirstPresentPending = 0;
        if (Display.format == kDisplayFormat8Bit) PresentAndLoadPalette(1);
    }
    if (PaletteRealizePending) {
        PaletteRealizePending = 0;
        if (Display.format == kDisplayFormat8Bit && GamePaletteHandle)
            plat::RealizeGdiPalette(GamePaletteHandle);
    }
    return ComposeFrame();
}

// While loading it returns 0, so the message loop keeps polling and notices the end of the load
// without a message. With the program inactive or in a menu loop it returns 1, and the loop sleeps
// until a message arrives.
int32_t OnIdle() {
    if (IsLoading()) return 0;
    if (FirstIdleStep) {
        FirstIdleStep = 0;
        StartupPending = 0;
        if (Display.format == kDisplayFormat8Bit) PresentAndLoadPalette(0);
    }
    if (!AppActive || MenuLoopActive) return 1;
    RunFrame();
    RunFrameChecks();
    // A load asked for during the frame starts once the frame has drawn.
    StartRequestedLoad();
    return 0;
}

int32_t RunMessageLoop() {
    plat::Message m;
    for (;;) {
        if (plat::PeekMessage(&m, true)) {
            if (m.message == plat::WM_QUIT) return static_cast<int32_t>(m.wParam);
            // A key used as an accelerator is not dispatched as well, or it could act twice.
            if (MainWindow && AcceleratorTable && plat::TranslateAccelerator(MainWindow, AcceleratorTable, m))
                continue;
            plat::TranslateMessage(m);
            plat::DispatchMessage(m);
        } else if (OnIdle()) {
            plat::WaitMessage();
        } else {
            plat::SleepMs(0);
        }
        // Frames and the loader's end change the phase too.
        TracePhaseChange();
    }
}

void ResetFrameStep() {
    FrameNow = PreviousFrameTime = FrameDelta = PhysicsTime = PhysicsLag = 0.0;
    NowMs = FrameDeltaMs = 0;
    LastPresentOk = 1;
    FirstIdleStep = 1;
    FirstPresentPending = 1;
    for (int32_t& s : LastSparkTime) s = 0;
    // Goes back to 1 together with g_clockAsked, since ReadMillisecondClock only ever clears it.
    PerformanceCounterAvailable = 1;
    g_clockAsked = false;
    std::memset(PreviousBalls, 0, sizeof(PreviousBalls));
    PhysicsStepsRun = 0;
    LastFrameSteps = 0;
    LastFrameInterpolation = 0.0;
}

/*
 * Runs frames of table play without a real clock or window and condenses the outcome into a hash
 * and a line of counts. LoadToolTable sets up the platform, the display and the table, and
 * ReleaseToolTable undoes that. RunSimFrames then advances a virtual clock, sets the flipper and
 * nudge inputs, and calls PhysicsStep one to six times a frame. Nearly all state is in the game's
 * globals, so balls must be placed and RandomSeed set before the run. The parse functions turn
 * command-line text into the options it takes.
 */
#include "sim_frames.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "table/autoplayer.h"
#include "table/ball_collisions.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/nudge.h"
#include "table/rebound_kick.h"
#include "table/surface_map.h"
#include "table/table_loading.h"
#include "table/wall_contact.h"

namespace zdat {

// Passing one call's result as the next call's h gives the same hash as one call over the joined
// bytes, so the order of the calls matters. A size of 0 returns h unchanged.
uint64_t SimHash(const void* data, size_t size, uint64_t h) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

bool BallIsFinite(const BallRecord& b) {
    return std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VelX) && std::isfinite(b.VelY) &&
           std::isfinite(b.PrevX) && std::isfinite(b.PrevY);
}

namespace {

// An empty text needs its own test, because strtol reads it as 0 and leaves no trailing character
// to reject. A number too big for long comes back as the largest or smallest long and fails the
// range test. The output is written only on success.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Totals for a whole run, except inside, which holds for each ball the current run of steps on a
// blocked pixel; longestInside keeps the highest such run.
struct Counts {
    long long steps = 0, strokes = 0, saves = 0, kicks = 0, nudges = 0, relaunches = 0;
    long long nonFinite = 0, escaped = 0, badPhases = 0;
    int inside[3] = {0, 0, 0};
    int longestInside = 0;
};

// One physics step as the frame step runs it, with the centre saver where
// the per-step game logic applies it.
void PhysicsStep(const SimFrameOptions& o, Counts* c) {
    (void)o;
    // Both flippers move before the balls, so the ball steps below meet them in their new phase.
    StepFlipper(0, LeftFlipperInput, FlipperStepMs);
    StepFlipper(1, RightFlipperInput, FlipperStepMs);
    // The copy has to be taken before the loop, while the records still hold the positions from
    // before this step.
    std::memcpy(PreviousBalls, Balls, sizeof(PreviousBalls));
    for (int32_t k = 0; k < 3; ++k) {
        BallRecord& b = Balls[k];
        CurrentBall = k;
        // A ball above the map's top edge is stepped mirrored and then mirrored back. The flag is
        // taken once, before the step, because the step itself may carry the ball across Y = 0 and
        // a fresh test could then skip the second mirroring.
        MirrorModeActive = b.Y < 0.0f ? 1 : 0;
        if (MirrorModeActive) MirrorBall(&b);
        const int r = StepBall(&b, 1.0f);
        if (r == kStepKick && (b.Surface == SurfaceRebound || b.Surface == SurfaceGate)) ++c->kicks;
        if (MirrorModeActive) {
            MirrorBall(&b);
            MirrorModeActive = 0;
        }
    }
    CollideBalls(Balls);
    // The game logic runs the centre saver (while its time runs); each save
    // plays the saver's sound.
    const int64_t throws = SoundPlayRequests[SaverSoundSlot];
    // Saves are counted from the growth of the saver sound's request counter over this one call.
    UpdateBallGameLogic(Balls);
    c->saves += SoundPlayRequests[SaverSoundSlot] - throws;
    PlayFlipperSounds();
    ++c->steps;
    for (int k = 0; k < 3; ++k) {
        BallRecord& b = Balls[k];
        if (!b.Active) continue;
        if (!BallIsFinite(b)) {
            ++c->nonFinite;
            // Switched off so that the ball is counted once and its coordinates are not used for
            // the map lookup below.
            b.Active = 0;
            continue;
        }
        // A passable pixel resets the run. Two blocked steps and then a free one give 1, 2, 0 and
        // a longest run of 2, which still passes; a third blocked step in a row fails the run.
        c->inside[k] = IsPassable(b.Layer, LookupCoord(b.X), LookupCoord(b.Y)) ? 0 : c->inside[k] + 1;
        if (c->inside[k] > c->longestInside) c->longestInside = c->inside[k];
    }
    for (const FlipperRecord& f : Flippers)
        if (f.Phase < 0 || f.Phase > FlipperHoldPhase) ++c->badPhases;
}

}  // namespace

// A single number sets both ends. In a range the second number is checked against the first, so
// "5-33" is accepted and "33-5" is not. On failure lo may already have been changed.
bool ParseFrameMs(const std::string& text, int* lo, int* hi) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ParseInt(text, 1, 1000, lo)) return false;
        *hi = *lo;
        return true;
    }
    return ParseInt(text.substr(0, dash), 1, 1000, lo) && ParseInt(text.substr(dash + 1), *lo, 1000, hi);
}

bool ParseNudges(const std::string& text, std::vector<SimNudge>* out) {
    size_t at = 0;
    // The end position itself still gets a pass, so an empty text or a trailing comma yields an
    // empty item, which fails for want of an @. Entries read before a bad one stay in out.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(at, comma - at);
        const size_t sign = item.find('@');
        if (sign == std::string::npos) return false;
        const std::string side = item.substr(0, sign), time = item.substr(sign + 1);
        SimNudge n{};
        if (side == "left") {
            n.side = 0;
        } else if (side == "right") {
            n.side = 1;
        } else if (side == "up") {
            n.side = 2;
        } else {
            return false;
        }
        char* end = nullptr;
        n.atMs = std::strtod(time.c_str(), &end);
        if (time.empty() || *end || !std::isfinite(n.atMs) || n.atMs < 0.0) return false;
        out->push_back(n);
        at = comma + 1;
    }
    return !out->empty();
}

// The steps depend on each other: platform first, then the source of the files, the display, and
// the table last. A failure returns with the earlier steps still in place, so the caller calls
// ReleaseToolTable in that case too. Loading from a folder changes the process's working
// directory, and relative paths used later start from there.
bool LoadToolTable(const std::string& archiveOrDir, std::string* why) {
    if (!plat::InitWithArgs({"--headless"})) {
        *why = "no headless platform";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(archiveOrDir, ec)) {
        // A tree is read through the plain-file fallback from its own folder.
        if (chdir(archiveOrDir.c_str()) != 0) {
            *why = "cannot enter the folder";
            return false;
        }
    } else {
        // The preset text is what gets reported if MountArchive fails without giving a reason of
        // its own.
        const char* reason = "cannot open";
        if (MountArchive(archiveOrDir.c_str(), &reason) != 1) {
            *why = reason;
            return false;
        }
    }
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    if (!LoadTable()) {
        *why = "the table loading refused it";
        return false;
    }
    // Has to follow LoadTable, since the size is taken from the loaded map.
    SetSoundFieldSize(CollisionMap.width, CollisionMap.height);
    return true;
}

// Goes in the reverse order of the loading: the table, then the archives, then the platform.
void ReleaseToolTable() {
    ResetTableLoading();
    UnmountAllArchives();
    plat::Shutdown();
}

int RunSimFrames(const SimFrameOptions& o) {
    Counts c;
    // The frame lengths have a generator of their own, so that they do not
    // move with the physics' draws.
    uint32_t frameLcg = o.seed ^ 0x5EEDF00Du;
    // Both ends count: 5 to 33 ms gives 29 lengths. The maximum must not be below the minimum, or
    // the remainder below could divide by zero.
    const int span = o.maxFrameMs - o.minFrameMs + 1;
    AttractMode = o.autoplay ? 1 : 0;
    CurrentSettings.DisplayNudge = 1;
    CentreSaverTime = o.saver ? 0xFFFFFFFFu : 0;
    LeftFlipperInput = RightFlipperInput = 0;
    NudgeShake = NudgeShakeState{};
    ResetAutoplayer();
    if (!o.tableLoaded) LoadFlipperAssets();

    const double start = 10000.0;
    // All three clocks start equal, so the first frame sees just its own length as delta and lag.
    FrameNow = PreviousFrameTime = PhysicsTime = start;
    uint64_t hash = 1469598103934665603ull;
    for (long long f = 0; f < o.frames; ++f) {
        frameLcg = frameLcg * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        const int ms = o.minFrameMs + static_cast<int>((frameLcg >> 8) % static_cast<uint32_t>(span));
        // The game branch's clock update on the virtual clock.
        FrameNow += ms;
        NowMs = TruncToInt(FrameNow + 0.5);
        FrameDelta = FrameNow - PreviousFrameTime;
        // Time beyond the limit is dropped, not caught up later: the older clock is pulled forward
        // until the difference equals the limit. The physics clock gets the same treatment below.
        if (FrameDelta > MaxFrameDeltaMs) {
            PreviousFrameTime = FrameNow - MaxFrameDeltaMs;
            FrameDelta = MaxFrameDeltaMs;
        }
        PhysicsLag = FrameNow - PhysicsTime;
        if (PhysicsLag > MaxFrameDeltaMs) {
            PhysicsTime = FrameNow - MaxFrameDeltaMs;
            PhysicsLag = MaxFrameDeltaMs;
        }
        FrameDeltaMs = TruncToInt(FrameDelta + 0.5);

        // The old inputs are kept so that a flipper held over several frames counts as one stroke.
        const int32_t wasLeft = LeftFlipperInput, wasRight = RightFlipperInput;
        if (o.autoplay) {
            AutoPlay(0);
        } else {
            LeftFlipperInput = RightFlipperInput = 0;
        }
        c.strokes += (LeftFlipperInput && !wasLeft) + (RightFlipperInput && !wasRight);
        // A nudge is a press for the one frame its time falls in.
        int32_t press[3] = {0, 0, 0};
        // The window includes its start but not its end, so a nudge on a border falls in one frame
        // only. With 16 ms frames, a nudge at 16 belongs to the second frame. Two nudges to the
        // same side within one frame merge into one press.
        const double t0 = FrameNow - start - ms, t1 = FrameNow - start;
        for (const SimNudge& n : o.nudges)
            if (n.atMs >= t0 && n.atMs < t1) press[n.side] = 1;
        NudgeLeftInput = press[0];
        NudgeRightInput = press[1];
        NudgeUpInput = press[2];
        c.nudges += press[0] + press[1] + press[2];
        UpdateNudge();
        if (o.shakeTrace) {
            std::printf("frame=%lld ms=%d shake=%.4f,%.4f offset=%d,%d\n", f, ms, NudgeShake.X, NudgeShake.Y,
                        ShakeOffset.X, ShakeOffset.Y);
        }
        // A drained ball comes back in the lane of its side, as the game flow
        // relaunches it.
        for (int32_t k = 0; k < 3; ++k) {
            const BallRecord& b = Balls[k];
            if (!b.Active || !(std::fabs(b.Y) > static_cast<float>(CollisionMap.height))) continue;
            // b refers to the live record, so the exit through the top is checked before
            // LaunchBall can move the ball.
            if (b.Y < 0.0f) ++c.escaped;
            LaunchBall(b.X < static_cast<float>(CollisionMap.width / 2) ? 1 : 0, k);
            ++c.relaunches;
        }
        for (int k = 0; k < 3; ++k) {
            const BallRecord& b = Balls[k];
            // The ball stays active, so it is counted again in each frame that finds it outside
            // the sides.
            if (b.Active && (b.X < 0.0f || b.X >= static_cast<float>(CollisionMap.width))) ++c.escaped;
        }

        // The loop below runs n + 1 steps, so a frame has one to six. A lag of 2.5 steps gives n =
        // 2 and three steps, which puts PhysicsTime half a step ahead of FrameNow. The lag can
        // therefore be negative in a later frame, where n stays 0 and one step still runs.
        int32_t n = TruncToInt((FrameNow - PhysicsTime) / PhysicsStepMs);
        if (n < 0) n = 0;
        if (n > 5) n = 5;
        for (int32_t s = 0; s <= n; ++s) PhysicsStep(o, &c);
        PhysicsTime += (n + 1) * PhysicsStepMs;
        PreviousFrameTime = FrameNow;
        hash = SimHash(Balls, sizeof(Balls), hash);
        for (const FlipperRecord& fl : Flippers) hash = SimHash(&fl.Phase, sizeof(fl.Phase), hash);
        hash = SimHash(&NudgeShake, sizeof(NudgeShake), hash);
        hash = SimHash(AutoplayerRows, sizeof(AutoplayerRows), hash);
        // With the seed in the hash, an extra random draw shows even when no ball has moved
        // differently.
        hash = SimHash(&RandomSeed, sizeof(RandomSeed), hash);
    }
    std::printf("hash=%016" PRIx64
                " frames=%lld steps=%lld strokes=%lld saves=%lld kicks=%lld nudges=%lld relaunches=%lld "
                "longest-inside=%d nonfinite=%lld escaped=%lld bad-phases=%lld\n",
                hash, o.frames, c.steps, c.strokes, c.saves, c.kicks, c.nudges, c.relaunches, c.longestInside,
                c.nonFinite, c.escaped, c.badPhases);
    const bool bad = c.nonFinite > 0 || c.longestInside > 2 || c.escaped > 0 || c.badPhases > 0;
    return bad ? 1 : 0;
}

}  // namespace zdat

/*
 * Tests the play's state after physics steps and frames while a script has the check on, and asks
 * for the run's end at the first broken rule. CheckCommand, RunStepChecks and RunFrameChecks share
 * one CheckState, which holds the switch, the counts and what the last frame looked like. Most
 * rules compare this frame with that memory, so the frame checks read the old value before they
 * store the new one. After a failure both runners return at once, and the counts stay as they were
 * until the state is cleared.
 */
#include "shell/soak_check.h"

#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "graphics/animation.h"
#include "graphics/sprite_instance.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/frame_step.h"
#include "shell/shell_state.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/surface_map.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// The longest a load may keep the loading screen up (its hold is 3 s).
constexpr double kLoadLimitMs = 3500.0;

// Resident memory may grow by at most this much after the first frames
// (start-up, the first loads and the allocator's first pools).
constexpr int64_t kMemoryBaseFrames = 10000;
// Growth of exactly 1024 kB still passes.
constexpr int64_t kMemoryGrowthLimitKb = 1024;

// Under AddressSanitizer resident memory holds the shadow and the quarantine of
// freed blocks: it is reported there, not judged.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature cannot parse
// the call, not even behind a defined() in the same condition.
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif
#else
constexpr bool kMemoryJudged = true;
#endif

// All that the checks remember between calls. Assigning a fresh CheckState is the whole reset, so
// a new field needs its start value here and nowhere else.
struct CheckState {
    bool on = false;
    bool failed = false;
    int64_t frames = 0;
    int64_t steps = 0;
    int64_t games = 0;  // real games started
    int64_t attractGames = 0;
    int64_t loads = 0;
    // Steps in a row each ball has spent on a blocked pixel. An open pixel, an inactive ball or a
    // place off the map sets the run back to 0.
    int32_t blockedSteps[3] = {};
    int32_t lastScore = 0;
    bool inGame = false;
    bool inAttract = false;
    // The value of LoadsStarted already accounted for. That counter may be above 0 when the check
    // goes on, so loads adds up differences.
    int64_t loadsSeen = 0;
    double longestLoadMs = 0.0;
    int32_t mostUnits = 0, mostEffects = 0, mostShots = 0, mostPickups = 0;
    int64_t levels = 0, kills = 0;
    int32_t lastLevel = 0;
    // Which units were live at the last frame; a kill is seen as a change from this.
    bool unitLive[kEnemyUnitCount] = {};
    int64_t strokes = 0;  // flipper presses, as the flipper inputs rise
    bool leftHeld = false, rightHeld = false;
    // -1 stands for "no reading yet"; the first sample fills it in.
    int64_t rssBaseKb = -1;  // resident memory after the first 10^4 frames
    int64_t rssGrowthKb = 0;
    int64_t heapBaseKb = -1;  // the same for the blocks in use
    int64_t heapGrowthKb = 0;
};

// Resident memory of the process now and at its peak, in kB (-1: unknown).
void ReadResidentKb(int64_t* now, int64_t* peak) {
    *now = *peak = -1;
    // VmRSS is the present size and VmHWM its peak. sscanf gives 1 only where the label matched
    // and a number followed, so other lines change nothing, and both results stay -1 if the file
    // cannot be opened.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long v = 0;
        if (std::sscanf(line, "VmRSS: %lld", &v) == 1) *now = v;
        if (std::sscanf(line, "VmHWM: %lld", &v) == 1) *peak = v;
    }
    std::fclose(f);
}

// Blocks the allocator has handed out, in kB.
int64_t HeapInUseKb() {
    // uordblks leaves out the large blocks that malloc maps on their own; hblkhd holds those, so
    // only the sum covers small and large blocks.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>((m.uordblks + m.hblkhd) / 1024);
}

CheckState& State() {
    static CheckState s;
    return s;
}

// Only the first broken rule is reported; later ones often follow from it. Fail returns to its
// caller, so the rest of the frame's checks still run, but their own Fail calls end at the test of
// the failed flag.
void Fail(const std::string& what) {
    CheckState& s = State();
    if (s.failed) return;
    s.failed = true;
    std::fprintf(stderr, "check: frame %lld: %s\n", static_cast<long long>(s.frames), what.c_str());
    std::fflush(stderr);
    plat::PostQuitMessage(plat::headless::kScriptFailureExitCode);
}

bool Finite(float v) { return std::isfinite(v); }

// A slot counts as shown if its depth is not negative and its animation has frames to draw. A slot
// number out of range counts as not shown.
bool Visible(int32_t slot) {
    if (slot < 0 || slot >= SpriteInstanceCount) return false;
    const SpriteInstance& i = SpriteInstances[slot];
    return i.Depth >= 0 && i.Animation && i.Animation->FrameCount > 0 && i.Animation->Frames;
}

// Inactive records are skipped, so whatever values they hold are not judged.
void CheckBallsFinite(const char* what, const BallRecord* balls, int count) {
    for (int k = 0; k < count; ++k) {
        const BallRecord& b = balls[k];
        if (!b.Active) continue;
        if (!Finite(b.X) || !Finite(b.Y) || !Finite(b.VelX) || !Finite(b.VelY) || !Finite(b.Z))
            Fail(std::string(what) + " " + std::to_string(k) + " has a value that is not finite");
    }
}

// Walks each pool once. Record i of a pool owns the sprite at the pool's first instance plus i, so
// a free record whose sprite is still shown means that the two have come apart. The same walk
// counts the slots in use for the peaks.
void CheckRecords() {
    CheckState& s = State();
    int32_t units = 0, effects = 0, shots = 0, pickups = 0;
    for (int i = 0; i < kEnemyUnitCount; ++i) {
        const EnemyUnit& u = EnemyUnits[i];
        if (u.Active) ++units;
        // Active and live differ: a dead unit may still hold its record. It counts as a used slot,
        // but its sprite must be gone, as for a free one.
        if (IsUnitLive(u)) {
            if (!Finite(u.X) || !Finite(u.Y) || !Finite(u.HitPoints) || !Finite(u.GlideX) ||
                !Finite(u.GlideY))
                Fail("unit " + std::to_string(i) + " has a value that is not finite");
        } else if (Visible(kFirstUnitInstance + i)) {
            Fail("unit " + std::to_string(i) + " is dead or free but its sprite is shown");
        }
    }
    for (int i = 0; i < kEffectCount; ++i) {
        const Effect& e = Effects[i];
        if (e.Active) {
            ++effects;
            if (!Finite(e.X) || !Finite(e.Y)) Fail("effect " + std::to_string(i) + " is not finite");
        } else if (Visible(kFirstEffectInstance + i)) {
            Fail("effect " + std::to_string(i) + " is free but its sprite is shown");
        }
    }
    for (int i = 0; i < EnemyShotCount; ++i) {
        const EnemyShot& sh = EnemyShots[i];
        if (sh.Active) {
            ++shots;
            if (!Finite(sh.X) || !Finite(sh.Y) || !Finite(sh.VelocityX) || !Finite(sh.VelocityY))
                Fail("shot " + std::to_string(i) + " has a value that is not finite");
        } else if (Visible(kFirstShotInstance + i)) {
            Fail("shot " + std::to_string(i) + " is free but its sprite is shown");
        }
    }
    for (int i = 0; i < kPickupCount; ++i) {
        const Pickup& p = Pickups[i];
        if (p.Active) {
            ++pickups;
            if (!Finite(p.X) || !Finite(p.Y)) Fail("pickup " + std::to_string(i) + " is not finite");
        } else if (Visible(kFirstPickupInstance + i)) {
            Fail("pickup " + std::to_string(i) + " is free but its sprite is shown");
        }
    }
    // Every rolling fireball's shot names it back.
    for (int f = 0; f < kRollingFireballCount; ++f) {
        const BallRecord& fb = RollingFireballs[f];
        if (!fb.Active) continue;
        const int32_t k = fb.LinkedShot;
        // The range is tested before k is used as an index. Fireball 2 with LinkedShot 7 passes
        // only if shot 7 is active and its FireballIndex is 2.
        if (k < 0 || k >= EnemyShotCount || !EnemyShots[k].Active || EnemyShots[k].FireballIndex != f)
            Fail("rolling fireball " + std::to_string(f) + " names shot " + std::to_string(k) +
                 ", which does not name it back");
    }
    // Bosses are tested whether they are active or not.
    for (int n = 0; n < kBossCount; ++n)
        if (!Finite(Bosses[n].X) || !Finite(Bosses[n].Y) || !Finite(Bosses[n].HitPoints))
            Fail("boss " + std::to_string(n) + " has a value that is not finite");
    for (int i = 0; i < kEnemyUnitCount; ++i) {
        const bool live = IsUnitLive(EnemyUnits[i]);
        // A unit that was live and now holds its record without being live was killed. One whose
        // record was freed in between is not counted. The old value must be read before the next
        // line replaces it; after that the same death cannot count twice.
        if (s.unitLive[i] && EnemyUnits[i].Active && !live) ++s.kills;
        s.unitLive[i] = live;
    }
    if (units > s.mostUnits) s.mostUnits = units;
    if (effects > s.mostEffects) s.mostEffects = effects;
    if (shots > s.mostShots) s.mostShots = shots;
    if (pickups > s.mostPickups) s.mostPickups = pickups;
}

// The limits in the two messages are typed out, so a change of the constants has to be made there
// as well.
void CheckFlippers() {
    for (int i = 0; i < 2; ++i) {
        const int32_t phase = Flippers[i].Phase;
        if (phase < 0 || phase >= FlipperPhaseCount)
            Fail("flipper " + std::to_string(i) + " phase " + std::to_string(phase) + " is outside 0..29");
        const float health = FlipperHealth[i];
        // NaN is neither below 0 nor above the maximum, so without the Finite test it would pass
        // both comparisons.
        if (!Finite(health) || health < 0.0f || health > FullFlipperHealth)
            Fail("flipper " + std::to_string(i) + " health " + std::to_string(health) + " is outside 0..100");
    }
}

// The score never falls within a game; a game begins when play starts from a
// menu or the attract game.
void CheckScore() {
    CheckState& s = State();
    // The pause flags are not part of this, so a pause neither ends a game nor starts a new one.
    const bool playing = !MainMenuShown && !AttractMode && !SplashShown && !QuickTipsShown;
    const bool attract = AttractMode != 0 && !MainMenuShown;
    // The first frame of a game takes over the score as it stands. This must come before the
    // comparison below, or a new game starting at 0 after one that ended at 5000 would count as a
    // fall.
    if (playing && !s.inGame) {
        ++s.games;
        s.lastScore = Score;
        s.lastLevel = LevelCounter;
    }
    // A step from level 3 to 5 adds 2. A lower level adds nothing and becomes the new base.
    if (playing && LevelCounter > s.lastLevel) s.levels += LevelCounter - s.lastLevel;
    if (playing) s.lastLevel = LevelCounter;
    if (attract && !s.inAttract) ++s.attractGames;
    s.inGame = playing;
    s.inAttract = attract;
    if (playing && Score < s.lastScore)
        Fail("the score fell from " + std::to_string(s.lastScore) + " to " + std::to_string(Score));
    if (playing) s.lastScore = Score;
}

// A load begun since the last frame must be over within the limit; no frame
// runs while it is, so it ended before this frame began.
void CheckLoads() {
    CheckState& s = State();
    if (LoadsStarted != s.loadsSeen && !IsLoading()) {
        s.loads += LoadsStarted - s.loadsSeen;
        s.loadsSeen = LoadsStarted;
        // The time runs from the newest load's start to this check. If several loads began since
        // the last look, all are counted but only the newest is timed.
        const double took = static_cast<double>(plat::MultimediaTimeMs() - LastLoadStartMs);
        if (took > s.longestLoadMs) s.longestLoadMs = took;
        if (took > kLoadLimitMs) Fail("a load kept the loading screen up " + std::to_string(took) + " ms");
    }
}

// Counts a press on the frame where the input goes from off to on, so a flipper held for 40 frames
// is one stroke. Both sides may rise in one frame and add 2.
void CountStrokes() {
    CheckState& s = State();
    const bool left = LeftFlipperInput != 0, right = RightFlipperInput != 0;
    s.strokes += (left && !s.leftHeld) + (right && !s.rightHeld);
    s.leftHeld = left;
    s.rightHeld = right;
}

// Freed pages go back to the system first: what the allocator keeps of the
// loads' large blocks comes and goes with the moment of the reading, and is
// no growth.
void SampleMemory() {
    CheckState& s = State();
    malloc_trim(0);
    int64_t now = 0, peak = 0;
    ReadResidentKb(&now, &peak);
    const int64_t heap = HeapInUseKb();
    // The first sample only sets the bases, so growth is judged from the second one on, at frame
    // 20000. Where no resident size can be read, the base stays -1 and each sample just sets the
    // bases again.
    if (s.rssBaseKb < 0) {
        s.rssBaseKb = now;
        s.heapBaseKb = heap;
        return;
    }
    // Keeps the largest growth seen: with a base of 50000 kB, readings of 50600 and then 50200
    // leave 600.
    if (now >= 0 && now - s.rssBaseKb > s.rssGrowthKb) s.rssGrowthKb = now - s.rssBaseKb;
    if (heap - s.heapBaseKb > s.heapGrowthKb) s.heapGrowthKb = heap - s.heapBaseKb;
    if (kMemoryJudged && s.rssGrowthKb > kMemoryGrowthLimitKb)
        Fail("resident memory grew by " + std::to_string(s.rssGrowthKb) + " kB since frame " +
             std::to_string(kMemoryBaseFrames) + " (at most " + std::to_string(kMemoryGrowthLimitKb) +
             " kB)");
}

// FNV-1a over the play's state: two runs of one script end on one hash.
struct StateHash {
    uint64_t h = 14695981039346656037ull;
    void Bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        // The byte goes in before the multiplication, as FNV-1a has it; the product is meant to
        // wrap at 64 bits.
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Each integer is widened to 64 bits, so the width of a field does not change the hash.
    void Int(int64_t v) { Bytes(&v, sizeof v); }
    // The bits are hashed, not the number: 0.0 and -0.0 give different results.
    void Real(float v) { Bytes(&v, sizeof v); }
};

// The order of the fields is part of the result, so adding or moving one changes the hash of every
// script. Free records go in too, with the values they were left with.
uint64_t HashOfState() {
    StateHash h;
    h.Int(Score);
    h.Int(Lives);
    h.Int(LevelCounter);
    // With the clock in the hash, two runs agree only if they reach the summary at the same time
    // on it.
    h.Int(static_cast<int64_t>(plat::MultimediaTimeMs()));
    for (const BallRecord& b : Balls) {
        h.Int(b.Active);
        for (float v : {b.X, b.Y, b.VelX, b.VelY, b.Z}) h.Real(v);
    }
    for (const EnemyUnit& u : EnemyUnits) {
        h.Int(u.Active);
        for (float v : {u.X, u.Y, u.HitPoints}) h.Real(v);
    }
    for (const EnemyShot& sh : EnemyShots) {
        h.Int(sh.Active);
        for (float v : {sh.X, sh.Y}) h.Real(v);
    }
    for (const Pickup& p : Pickups) {
        h.Int(p.Active);
        for (float v : {p.X, p.Y}) h.Real(v);
    }
    for (int n = 0; n < kBossCount; ++n)
        for (float v : {Bosses[n].X, Bosses[n].Y, Bosses[n].HitPoints}) h.Real(v);
    for (int i = 0; i < 2; ++i) {
        h.Int(Flippers[i].Phase);
        h.Real(FlipperHealth[i]);
    }
    return h.h;
}

}  // namespace

void RunStepChecks() {
    CheckState& s = State();
    if (!s.on || s.failed) return;
    ++s.steps;
    // The loop below borrows this global; the physics must get its own ball back afterwards.
    const int32_t kept = CurrentBall;
    for (int k = 0; k < 3; ++k) {
        const BallRecord& b = Balls[k];
        int32_t& run = s.blockedSteps[k];
        // A value that is not finite has no pixel to look up. RunFrameChecks reports it.
        if (!b.Active || !Finite(b.X) || !Finite(b.Y)) {
            run = 0;
            continue;
        }
        const int x = TruncToInt(b.X), y = TruncToInt(b.Y);
        // Below the table (the drain) and beside it count as open.
        if (x < 0 || y < 0 || x >= CollisionMap.width || y >= CollisionMap.height) {
            run = 0;
            continue;
        }
        CurrentBall = k;  // the launch lane's gate opens for the ball in it
        // One blocked step is allowed, two in a row are not: blocked, open, blocked gives 1, 0, 1
        // and passes, while blocked, blocked gives 1, 2 and fails.
        run = IsPassable(b.Layer, x, y) ? 0 : run + 1;
        if (run >= 2)
            Fail("ball " + std::to_string(k) + " is on the blocked pixel (" + std::to_string(x) + ", " +
                 std::to_string(y) + ") two steps running");
    }
    CurrentBall = kept;
}

void RunFrameChecks() {
    CheckState& s = State();
    if (!s.on || s.failed) return;
    // Counted before the checks, so a message names the frame being tested, starting at 1.
    ++s.frames;
    CheckBallsFinite("ball", Balls, 3);
    CheckBallsFinite("rolling fireball", RollingFireballs, kRollingFireballCount);
    CheckRecords();
    CheckFlippers();
    CheckScore();
    CheckLoads();
    CountStrokes();
    if (s.frames % kMemoryBaseFrames == 0) SampleMemory();
}

void ResetFrameChecks() { State() = CheckState(); }

ScriptResult CheckCommand(const ScriptCall& c) {
    CheckState& s = State();
    if (c.args.size() == 1 && c.args[0] == "on") {
        // A second "on" changes nothing, so a script can repeat it without losing its counts.
        // After "off" it starts afresh, with any failure forgotten.
        if (!s.on) {
            s = CheckState();
            s.on = true;
            s.loadsSeen = LoadsStarted;
        }
        return ScriptResult::Continue();
    }
    if (c.args.size() == 1 && c.args[0] == "off") {
        // The counts are kept, so "summary" still works after "off".
        s.on = false;
        return ScriptResult::Continue();
    }
    if (c.args.size() == 1 && c.args[0] == "summary") {
        int64_t now = 0, peak = 0;
        ReadResidentKb(&now, &peak);
        std::printf(
            "check frames %lld steps %lld games %lld attract %lld loads %lld longest-load-ms %.0f "
            "most-units %d most-effects %d most-shots %d most-pickups %d levels %lld kills %lld "
            "strokes %lld state-hash %016llx\n",
            static_cast<long long>(s.frames), static_cast<long long>(s.steps),
            static_cast<long long>(s.games), static_cast<long long>(s.attractGames),
            static_cast<long long>(s.loads), s.longestLoadMs, s.mostUnits, s.mostEffects, s.mostShots,
            s.mostPickups, static_cast<long long>(s.levels), static_cast<long long>(s.kills),
            static_cast<long long>(s.strokes), static_cast<unsigned long long>(HashOfState()));
        // Apart: memory differs between runs and builds. Growth is since
        // frame 10^4, resident after freed pages went back, and in blocks.
        std::fprintf(stderr, "check memory peak-kb %lld growth-kb %lld heap-growth-kb %lld%s\n",
                     static_cast<long long>(peak), static_cast<long long>(s.rssGrowthKb),
                     static_cast<long long>(s.heapGrowthKb), kMemoryJudged ? "" : " (not judged)");
        std::fflush(stdout);
        return ScriptResult::Continue();
    }
    return ScriptResult::Error("check needs 'on', 'off' or 'summary'");
}

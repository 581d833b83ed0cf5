/*
 * Holds the two boss records and answers whether a table point lies on a boss. LoadBoss must have
 * marked a record Loaded before StartBoss will begin its descent; lookups then pass the inline box
 * test and reach AnswerAt, which reads a square core or a mask pixel. BossReach has to be
 * refreshed after a change of position, core or rectangle, or lookups can miss a boss. StartBoss
 * raises BossesActive, and HideBosses, CountActiveBosses or a reset lowers it.
 */
#include "game/bosses.h"

#include <algorithm>
#include <cstring>

#include "graphics/sprite_loading.h"
#include "resources/helpers.h"

BossRecord Bosses[kBossCount];
int32_t BossesActive = 0;
// A lookup made before the records are filled passes this widest box and is settled by the records
// themselves.
BossBox BossReach{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

namespace {

// The static part of a record; the run-time part starts zeroed.
BossRecord StaticBoss(int n) {
    BossRecord b{};
    const bool mask = n == 0;
    b.AnimationSlot = 250 + n;
    b.SpriteInstance = 250 + n;
    const int32_t last = mask ? 29 : 39;
    b.IdlePhase = UnitAnimPhase{0, last, 50, 0, 0};
    b.FirePhase = b.IdlePhase;
    b.StartPhase = UnitAnimPhase{0, 0, 50, 0, 0};
    b.Radius = mask ? -50.0f : 50.0f;
    // Copies at most one byte less than the field holds; the zeroed record supplies the
    // terminator.
    if (mask) std::strncpy(b.MaskFile, "RES\\MASK\\M_ULI10.IMG", sizeof b.MaskFile - 1);
    // Three phase frames share one mask frame, so the 30 frames of the run need 10 masks: frames
    // 27 to 29 read mask 9.
    b.MaskFrameDivisor = mask ? 3 : 1;
    b.HomeX = 514;
    b.HomeY = mask ? 1004 : 804;
    b.FireOffsetX = -86;
    b.FireOffsetY = 53;
    b.FireFrame = 9;
    b.HitRectX = 370;
    b.HitRectY = mask ? 870 : 670;
    b.HitRectWidth = 286;
    b.HitRectHeight = 276;
    b.StartHitPoints = 100.0f;
    b.KillScore = 100000;
    b.ScoreTag = 0;
    b.ShotType = 4;
    b.ExplosionEffect = 0;
    b.ExtraExplosions = 6;
    b.AppearDelayMs = 2000;
    b.RiseRate = 0.3f;
    b.KillSound = mask ? 80 : 81;
    b.MaskInstance.Depth = -1;
    b.MaskInstance.LoopMode = 1;
    b.MaskInstance.Direction = 1;
    return b;
}

struct BossTableInit {
    BossTableInit() {
        for (int n = 0; n < kBossCount; ++n) Bosses[n] = StaticBoss(n);
        RefreshBossReach();
    }
} g_bossTableInit;

}  // namespace

void ResetBossState() {
    for (int n = 0; n < kBossCount; ++n) {
        // Must come before the record is overwritten, which would drop the only pointer to the
        // mask. Loaded is cleared as well, so a boss has to be loaded again before it can start.
        FreeAnimation(&Bosses[n].MaskAnimation);
        Bosses[n] = StaticBoss(n);
    }
    BossesActive = 0;
    RefreshBossReach();
}

void RefreshBossReach() {
    // Inclusive bounds in 64 bits, so that no edge overflows before the clamp.
    int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    auto add = [&](int64_t ax0, int64_t ay0, int64_t ax1, int64_t ay1) {
        // An empty rectangle adds nothing: x 370 with width 0 would run from 370 to 369.
        if (ax0 > ax1 || ay0 > ay1) return;
        x0 = std::min(x0, ax0);
        y0 = std::min(y0, ay0);
        x1 = std::max(x1, ax1);
        y1 = std::max(y1, ay1);
    };
    for (const BossRecord& b : Bosses) {
        // The last pixel is inclusive: x 370 with width 286 ends at 655, and y 870 with height 276
        // ends at 1145.
        add(b.HitRectX, b.HitRectY, static_cast<int64_t>(b.HitRectX) + b.HitRectWidth - 1,
            static_cast<int64_t>(b.HitRectY) + b.HitRectHeight - 1);
        // The core answers only strictly inside X +- Radius, the float
        // difference included (rounding keeps the order), so a pixel's margin
        // on the truncated edges holds every point it answers at.
        if (b.Radius > 0.0f) {
            const double r = b.Radius;
            // With X 514 and a radius of 50 this spans 463 to 565.
            add(static_cast<int64_t>(TruncToInt(b.X - r)) - 1, static_cast<int64_t>(TruncToInt(b.Y - r)) - 1,
                static_cast<int64_t>(TruncToInt(b.X + r)) + 1, static_cast<int64_t>(TruncToInt(b.Y + r)) + 1);
        }
    }
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // When nothing was added, the inverted box turns every point away.
    BossReach = x0 > x1 ? BossBox{1, 1, 0, 0} : BossBox{clamp(x0), clamp(y0), clamp(x1), clamp(y1)};
}

int ActivateBoss(int n) {
    if (n < 0 || n >= kBossCount) return 0;
    return StartBoss(&Bosses[n]);
}

int StartBoss(BossRecord* boss) {
    if (!boss->Loaded) return 0;
    boss->Active = 1;
    boss->HitPoints = boss->StartHitPoints;
    boss->State = kBossAppearing;
    boss->X = static_cast<float>(boss->HomeX);
    boss->Y = static_cast<float>(boss->HomeY);
    boss->Z = 0.0f;
    // Set before HeightOffset, which is derived from it, so the first frame is already at full
    // height.
    boss->AppearLeftMs = static_cast<uint32_t>(boss->AppearDelayMs);
    boss->HeightOffset = static_cast<float>(boss->AppearLeftMs) * boss->RiseRate;
    boss->PhaseRepeats = 0;
    boss->PhaseTimerMs = 0;
    boss->PhaseBackward = 0;
    boss->PhaseFrame = boss->StartPhase.FirstFrame;
    BossesActive = 1;
    // X and Y have just moved to the home point, and the core square in BossReach must follow
    // them.
    RefreshBossReach();
    return boss->Loaded;
}

void HideBoss(BossRecord* boss) {
    // A boss that never loaded may carry an instance number that LoadBoss rejected, so its sprite
    // is not touched.
    if (!boss->Loaded) return;
    boss->Active = 0;
    SpriteHide(&SpriteInstances[boss->SpriteInstance]);
}

void HideBosses() {
    for (BossRecord& b : Bosses) HideBoss(&b);
    BossesActive = 0;
}

int IsBossActive(const BossRecord* boss) {
    return boss->Loaded && boss->Active && boss->State != kBossDone ? 1 : 0;
}

int CountActiveBosses() {
    int n = 0;
    // Also settles BossesActive after kills, which leave the flag as it was.
    for (const BossRecord& b : Bosses) n += IsBossActive(&b);
    BossesActive = n > 0 ? 1 : 0;
    return n;
}

namespace {

// The mask frame of a phase frame: the division is the costly part of a mask
// read, and the phase frame changes once in many lookups.
inline int32_t MaskFrameOf(BossRecord* boss) {
    // Either key can go stale, so both are compared. Phase frame 14 with divisor 3 gives mask
    // frame 4; a divisor below 2 keeps the frame and rules out a division by zero.
    if (boss->PhaseFrame != boss->MaskFrameKey || boss->MaskFrameDivisor != boss->MaskDivisorKey) {
        int32_t frame = boss->PhaseFrame;
        if (boss->MaskFrameDivisor >= 2) frame /= boss->MaskFrameDivisor;
        boss->MaskFrameKey = boss->PhaseFrame;
        boss->MaskDivisorKey = boss->MaskFrameDivisor;
        boss->MaskFrameOfKey = frame;
    }
    return boss->MaskFrameOfKey;
}

inline int AnswerAt(BossRecord* boss, int layer, int x, int y, int* surface) {
    *surface = 0;
    if (!boss->Loaded) return 0;
    if (boss->Radius > 0.0f) {
        // The core answers on any layer and during the descent, with strict bounds, while the
        // rectangle below answers only on layer 0 after landing.
        const float dx = static_cast<float>(x) - boss->X;
        const float dy = static_cast<float>(y) - boss->Y;
        if (dx < boss->Radius && -dx < boss->Radius && dy < boss->Radius && -dy < boss->Radius) {
            *surface = 16;
            return 1;
        }
    }
    if (boss->AppearLeftMs != 0 || layer != 0) return 0;
    const int rx = x - boss->HitRectX;
    const int ry = y - boss->HitRectY;
    if (rx < 0 || ry < 0 || rx >= boss->HitRectWidth || ry >= boss->HitRectHeight) return 0;
    ::SpriteInstance& inst = boss->MaskInstance;
    const SpriteAnimation* a = inst.Animation;
    // Without a mask (a core boss) the rectangle reads -1.
    if (!a || !a->Frames || a->FrameCount <= 0) {
        *surface = -1;
        return 1;
    }
    const int32_t frame = MaskFrameOf(boss);
    // Many lookups fall on the same frame, so the instance is set only when the frame changes.
    if (inst.Frame != frame) SpriteSetFrame(&inst, frame);
    // The mask is held plain, so the collision lookup reads it in place.
    if (a && a->StorageMode == 0 && a->Frames && inst.Frame >= 0 && inst.Frame < a->FrameCount) {
        // The mask may be smaller than the hit rectangle, and points beyond it read -1. At width
        // 286, the point 10, 2 is pixel 582.
        const AnimationFrame& f = a->Frames[inst.Frame];
        *surface = rx < f.Width && ry < f.Height && f.Pixels
                       ? f.Pixels[rx + static_cast<int64_t>(ry) * f.Width]
                       : -1;
        return 1;
    }
    *surface = GetSpritePixel(inst.Animation, inst.Frame, rx, ry);
    return 1;
}

}  // namespace

int GetBossSurfaceInReach(int layer, int x, int y, int* surface) {
    for (BossRecord& b : Bosses) {
        // The first record wins where both answer.
        if (b.Active && b.Loaded && AnswerAt(&b, layer, x, y, surface)) return 1;
    }
    return 0;
}

// Does not look at Active, only at Loaded; the hit functions call IsBossActive first.
int TestBossSurface(BossRecord* boss, int layer, int x, int y, int* surface) {
    return AnswerAt(boss, layer, x, y, surface);
}

/*
 * Runs the pool of enemy units from their entry by level command to their death and possible
 * return. AddEnemyUnit copies a type into a free slot, UpdateEnemyUnits moves, projects and
 * animates the live ones each frame, and DamageUnit takes hit points and kills. A dead unit keeps
 * its slot and its Active flag, which is what lets RestoreEnemyUnits find it again.
 * LoadShooterSprites has to run before InitEnemyUnits, because types without a loaded sprite are
 * not used. Bosses live elsewhere but are started, updated and counted from here.
 */
#include "game/enemy_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/game_flow.h"
#include "game/level_sequence.h"
#include "game/unit_animation.h"
#include "game/unit_movement.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/balls.h"

// The slot number is the link to the effect, shot and unit tables: unit kind 0 uses slot 300, so
// it is usable once that file has loaded. Changing a slot here means changing it in the table that
// refers to it.
ShooterSpriteFile ShooterSpriteFiles[kShooterSpriteFileCount] = {
    {"RES\\ANIM\\SSHIPS\\S_CRABBY.IMG", 300, 0},  {"RES\\ANIM\\SSHIPS\\S_ANT.IMG", 301, 0},
    {"RES\\ANIM\\SSHIPS\\S_SNAKE.IMG", 302, 0},   {"RES\\ANIM\\SSHIPS\\S_CLAW.IMG", 303, 0},
    {"RES\\ANIM\\SSHIPS\\S_DFNDR.IMG", 310, 0},   {"RES\\ANIM\\SSHIPS\\M_ULITKA.IMG", 250, 0},
    {"RES\\ANIM\\SSHIPS\\M_BALL.IMG", 251, 0},    {"RES\\ANIM\\SSHIPS\\M_GATES.IMG", 252, 0},
    {"RES\\ANIM\\SSHIPS\\M_TRI.IMG", 253, 0},     {"RES\\ANIM\\SSHIPS\\M_CANNON.IMG", 254, 0},
    {"RES\\ANIM\\EXPLS\\EXPLOS_1.IMG", 100, 0},   {"RES\\ANIM\\EXPLS\\EXPLOS_2.IMG", 101, 0},
    {"RES\\ANIM\\EXPLS\\FL_FLIP2.IMG", 102, 0},   {"RES\\ANIM\\EXPLS\\FL_FLIPP.IMG", 103, 0},
    {"RES\\ANIM\\BONUSES\\S_BLUE.IMG", 110, 0},   {"RES\\ANIM\\BONUSES\\S_GREEN.IMG", 111, 0},
    {"RES\\ANIM\\BONUSES\\S_ORANGE.IMG", 112, 0}, {"RES\\ANIM\\BONUSES\\S_RED.IMG", 113, 0},
    {"RES\\ANIM\\BONUSES\\S_YELLOW.IMG", 114, 0}, {"RES\\ANIM\\EXPLS\\FL_GREEN.IMG", 115, 0},
    {"RES\\ANIM\\SHOTS\\A_MAGENT.IMG", 150, 0},   {"RES\\ANIM\\SHOTS\\A_GREEN.IMG", 151, 0},
    {"RES\\ANIM\\SHOTS\\A_GOLDEN.IMG", 152, 0},   {"RES\\ANIM\\SHOTS\\A_RED.IMG", 153, 0},
    {"RES\\ANIM\\SHOTS\\M_RED.IMG", 154, 0},      {"RES\\ANIM\\BONUSES\\BON_EL.IMG", 350, 0},
    {"RES\\ANIM\\BONUSES\\BON_MB2.IMG", 351, 0},  {"RES\\ANIM\\BONUSES\\BON_FB.IMG", 352, 0},
    {"RES\\ANIM\\BONUSES\\BON_SH.IMG", 353, 0},   {"RES\\ANIM\\BONUSES\\BON_RE.IMG", 354, 0},
    {"RES\\ANIM\\BONUSES\\BON_ICE.IMG", 355, 0},  {"RES\\ANIM\\BONUSES\\BON_FAT.IMG", 356, 0},
    {"RES\\ANIM\\BONUSES\\BON_TIME.IMG", 357, 0},
};

namespace {

// Lets table rows leave out the last two values. P(4, 5, 25, 0, 10) stands for frames 4 to 5 with
// delay 25, no ping-pong and 10 repeats.
constexpr UnitAnimPhase P(int32_t first, int32_t last, int32_t delay, int32_t pingPong = 0,
                          int32_t repeats = 0) {
    return {first, last, delay, pingPong, repeats};
}

// Holds just the values that differ between kinds; BuildTypes fills in the common ones. The kind
// is stored in the row, so the rows may have gaps between them.
struct TypeRow {
    int32_t type;
    int32_t slot;
    int32_t persistent;
    int32_t perRow, rows;
    UnitAnimPhase phases[kUnitPhaseCount];
    float radius, hitPoints, rebound;
    int32_t score, shot, explosion, extra, hitEffect, sound;
};

// Shared by kinds 31 and up, whose own phase lists in kRows are left empty and not read.
constexpr UnitAnimPhase kBigPhases[kUnitPhaseCount] = {P(0, 0, 100),  P(10, 10, 100), P(30, 39, 50, 1),
                                                       P(10, 10, 50), P(0, 9, 50, 1), P(10, 29, 50, 1)};

// An explosion of -1 starts no effect, and an extra value of 0 or 1 adds no further explosions.
// The hit points are a base that the level's EnemyDefence multiplies when a unit enters.
constexpr TypeRow kRows[] = {
    {0,
     300,
     0,
     6,
     40,
     {P(0, 0, 100), P(0, 0, 100), P(1, 1, 25), P(2, 3, 25), P(4, 5, 25, 0, 10), P(2, 3, 25, 0, 10)},
     30,
     10,
     4,
     1000,
     0,
     1,
     1,
     1,
     85},
    {1,
     301,
     0,
     5,
     40,
     {P(0, 0, 100), P(0, 0, 100), P(1, 1, 50), P(3, 4, 50), P(3, 4, 50, 0, 10), P(2, 2, 50, 0, 5)},
     30,
     10,
     4,
     1000,
     1,
     1,
     1,
     1,
     86},
    {2,
     302,
     0,
     4,
     40,
     {P(0, 0, 100), P(0, 0, 100), P(1, 1, 50), P(2, 3, 50), P(3, 3, 50, 0, 10), P(2, 2, 50, 0, 5)},
     30,
     10,
     4,
     1000,
     2,
     0,
     1,
     0,
     87},
    {3,
     303,
     0,
     5,
     40,
     {P(0, 0, 100), P(0, 0, 100), P(0, 0, 50), P(3, 4, 50), P(3, 4, 50, 0, 10), P(1, 2, 50, 0, 5)},
     30,
     10,
     4,
     1000,
     3,
     0,
     1,
     0,
     85},
    {10,
     310,
     0,
     3,
     40,
     {P(0, 2, 100), P(0, 2, 100), P(0, 2, 100), P(0, 2, 100), P(0, 2, 100, 0, 10), P(0, 2, 100, 0, 10)},
     30,
     1.0e31f,
     1,
     0,
     0,
     -1,
     0,
     3,
     0},
    {20,
     310,
     1,
     3,
     40,
     {P(0, 2, 70), P(0, 2, 50), P(0, 2, 70), P(0, 2, 70), P(0, 2, 70, 0, 10), P(0, 2, 70, 0, 10)},
     30,
     1.0e31f,
     1,
     0,
     0,
     -1,
     0,
     3,
     0},
    {30,
     250,
     0,
     30,
     1,
     {P(0, 0, 100), P(0, 0, 100), P(0, 0, 50, 1), P(0, 0, 50), P(0, 0, 50, 1), P(0, 0, 50, 1)},
     100,
     100,
     4,
     100000,
     5,
     1,
     6,
     1,
     80},
    {31, 251, 0, 40, 1, {}, 70, 200, 4, 100000, 4, 0, 6, 0, 80},
    {32, 252, 0, 46, 1, {}, 70, 100, 4, 100000, 4, 1, 6, 1, 81},
    {33, 253, 0, 48, 1, {}, 70, 250, 4, 100000, 5, 0, 6, 0, 82},
    {34, 254, 0, 33, 1, {}, 70, 250, 4, 100000, 5, 1, 6, 1, 81},
};

// The -1 closes the list for DamageFactor, so the array needs one place more than the range has
// frames: 27 to 46 takes 21 entries.
void SetFrameRange(DamageFrameGroup* group, int32_t first, int32_t last) {
    int32_t n = 0;
    for (int32_t f = first; f <= last; ++f) group->Frames[n++] = f;
    group->Frames[n] = -1;
}

std::array<EnemyUnitType, kEnemyUnitTypeCount> BuildTypes() {
    std::array<EnemyUnitType, kEnemyUnitTypeCount> types{};
    // The kinds no animation is drawn for.
    for (int32_t t = 4; t <= 29; ++t) {
        // A slot that no sprite file fills keeps these kinds unloaded, so AddEnemyUnit replaces
        // them with a loaded kind.
        if (t != 10 && t != 20) types[t].AnimationSlot = 10300;
    }
    for (const TypeRow& r : kRows) {
        EnemyUnitType& t = types[r.type];
        t.AnimationSlot = r.slot;
        t.Persistent = r.persistent;
        t.FramesPerRow = r.perRow;
        t.DepthRows = r.rows;
        const bool big = r.type >= 31;
        for (int32_t i = 0; i < kUnitPhaseCount; ++i) t.Phases[i] = big ? kBigPhases[i] : r.phases[i];
        t.DamageGroups[0].Factor = 1.0f;
        // An empty first group makes DamageFactor stop at once and return 1, which is normal
        // damage.
        t.DamageGroups[0].Frames[0] = -1;
        t.AttackIntervalMs = 30000;
        t.HitRadius = r.radius;
        t.ReboundSpeed = r.rebound;
        t.HitPoints = r.hitPoints;
        t.KillScore = r.score;
        t.ScoreTag = 0;
        t.ShotType = r.shot;
        t.ExplosionEffect = r.explosion;
        t.ExtraExplosions = r.extra;
        t.HitEffect = r.hitEffect;
        t.KillSound = r.sound;
    }
    types[30].FireOffsetX = -86;
    types[30].FireOffsetY = 53;
    // The open hatches of the two big ships take five times the damage.
    for (int32_t t : {33, 34}) {
        types[t].DamageGroups[0].Factor = 5.0f;
        // With PhaseFrame at 30, damage of 10 takes 50 hit points from kind 33, so its base of 250
        // lasts five such hits instead of 25.
        SetFrameRange(&types[t].DamageGroups[0], t == 33 ? 27 : 25, t == 33 ? 46 : 32);
        types[t].DamageGroups[1].Factor = 1.0f;
        types[t].DamageGroups[1].Frames[0] = -1;
    }
    return types;
}

// Built at run time during static initialisation, so it has to stay above g_typeTableInit, which
// copies it; the other way round, zeros would be copied. It is kept unchanged so that
// ResetEnemyUnitState can copy it again.
const std::array<EnemyUnitType, kEnemyUnitTypeCount> kTypeTable = BuildTypes();

bool IsPersistent(const EnemyUnit& u) { return u.Type.Persistent != 0; }

// Gives null for an index outside the instance table, so callers test the result before using it.
SpriteInstance* UnitInstance(const EnemyUnit& u) {
    const int32_t i = u.SpriteInstance;
    return i >= 0 && i < SpriteInstanceCount ? &SpriteInstances[i] : nullptr;
}

void HideUnitSprite(const EnemyUnit& u) {
    if (SpriteInstance* inst = UnitInstance(u)) SpriteHide(inst);
}

void ShowTypeAnimation(const EnemyUnit& u) {
    SpriteInstance* inst = UnitInstance(u);
    const int32_t slot = u.Type.AnimationSlot;
    if (inst && slot >= 0 && slot < SpriteAnimationCount) SpriteSetAnimation(&SpriteAnimations[slot], inst);
}

// The fields a start-up and a reset clear.
void ClearUnit(EnemyUnit* u) {
    // Type, State and SpriteInstance are not touched: AddEnemyUnit sets the first two for a new
    // unit, and the instance belongs to the slot.
    u->Active = 0;
    u->Engaged = 0;
    u->SequenceBound = 0;
    u->Leaving = 0;
    u->PhaseFrame = 0;
    u->PhaseRepeats = 0;
    u->PhaseBackward = 0;
    u->GlideLeft = 0.0f;
    u->GlideX = u->GlideY = 0.0f;
    u->GlideFullX = u->GlideFullY = 0.0f;
    u->DelayedDamage = 0.0f;
    u->DelayedDamageMs = 0;
    u->LevelPath = -1;
}

// The first group whose list holds the frame scales the damage; an empty
// list ends the search.
float DamageFactor(const EnemyUnitType& type, int32_t frame) {
    for (const DamageFrameGroup& g : type.DamageGroups) {
        if (g.Frames[0] == -1) break;
        for (int32_t f : g.Frames) {
            if (f == -1) break;
            if (f == frame) return g.Factor;
        }
    }
    return 1.0f;
}

bool ValidUnit(int32_t unit) { return unit >= 0 && unit < kEnemyUnitCount; }

// The rule is a plain function pointer, so the lambdas passed in cannot capture anything; a value
// such as the group number travels through arg. Dead and persistent units are left out before the
// rule is asked.
int32_t CountUnits(bool (*rule)(const EnemyUnit&, int32_t), int32_t arg) {
    int32_t n = 0;
    for (const EnemyUnit& u : EnemyUnits) {
        if (IsUnitLive(u) && !IsPersistent(u) && rule(u, arg)) ++n;
    }
    return n;
}

// Judged by the type's base value, not by the unit's remaining hit points, so neither damage nor
// EnemyDefence changes the answer.
bool Destructible(const EnemyUnit& u) { return u.Type.HitPoints < kIndestructibleHitPoints; }

// Stops at 0 where a plain unsigned subtraction would wrap: 10 ms left and a 16 ms frame give 0.
uint32_t CountDown(uint32_t value, uint32_t ms) { return value > ms ? value - ms : 0; }

// Queued damage strikes when its delay runs out (also while frozen).
void StepDelayedDamage(EnemyUnit* u, int32_t index, uint32_t ms) {
    if (u->DelayedDamageMs == 0) return;
    if (ms < u->DelayedDamageMs) {
        u->DelayedDamageMs -= ms;
        return;
    }
    // Cleared before the damage is dealt, so that the same queued hit cannot strike again on the
    // next frame.
    u->DelayedDamageMs = 0;
    float rebound = 0.0f;
    int32_t points = 0, tag = 0;
    const int32_t killed = DamageUnit(index, -1, u->X, u->Y, u->DelayedDamage, &rebound, &points, &tag);
    u->DelayedDamage = 0.0f;
    // Points are added here because DamageUnit only reports them and leaves the scoring to its
    // caller.
    if (killed == 1) {
        AddPoints(points, tag);
        RefreshScorePanels();
    }
}

}  // namespace

EnemyUnitType EnemyUnitTypes[kEnemyUnitTypeCount];
EnemyUnit EnemyUnits[kEnemyUnitCount];

namespace {
// The static table is copied in before anything reads it.
struct TypeTableInit {
    TypeTableInit() { std::copy(kTypeTable.begin(), kTypeTable.end(), EnemyUnitTypes); }
} g_typeTableInit;
}  // namespace

// One failed file does not stop the others; the result is 0 if any load failed, and the flag of
// each entry tells which can be used. Entries without a path or with a slot out of range are
// skipped and do not count as failures.
int32_t LoadShooterSprites() {
    int32_t all = 1;
    for (ShooterSpriteFile& f : ShooterSpriteFiles) {
        f.Loaded = 0;
        if (f.Path[0] == '\0' || f.AnimationSlot < 0 || f.AnimationSlot >= SpriteAnimationCount) continue;
        f.Loaded = LoadSpriteAnimation(&SpriteAnimations[f.AnimationSlot], f.Path) == 1 ? 1 : 0;
        if (!f.Loaded) all = 0;
    }
    return all;
}

// The first entry with the slot decides. Slots that no entry names, such as the placeholder ones
// in the type tables, give 0.
int32_t IsShooterSpriteLoaded(int32_t slot) {
    if (slot < 0 || slot >= SpriteAnimationCount) return 0;
    for (const ShooterSpriteFile& f : ShooterSpriteFiles) {
        if (f.AnimationSlot == slot) return f.Loaded;
    }
    return 0;
}

// The units are set up even when the bosses fail to load; the return value reports the bosses
// alone.
int32_t InitEnemyUnits() {
    const int32_t bosses = LoadBosses();
    for (EnemyUnitType& t : EnemyUnitTypes) t.Loaded = IsShooterSpriteLoaded(t.AnimationSlot);
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        ClearUnit(&EnemyUnits[i]);
        EnemyUnits[i].SpriteInstance = kFirstUnitInstance + i;
    }
    return bosses;
}

void ResetEnemyUnits(int32_t all) {
    HideBosses();
    for (EnemyUnit& u : EnemyUnits) {
        // With all set to 0 persistent units keep their place and state, while the bosses are
        // hidden in either case.
        if (!all && IsPersistent(u)) continue;
        ClearUnit(&u);
        HideUnitSprite(u);
    }
}

void AddEnemyUnit(const SequenceCommand* cmd) {
    if (!cmd) return;
    const int32_t t = CommandInt(*cmd, 2);
    // Kinds 1000 to 1009 name bosses 0 to 9 and bypass the substitution table. A substitute in the
    // same range does the same: a kind mapped to 1002 starts boss 2.
    if (t >= 1000 && t <= 1009) {
        ActivateBoss(t - 1000);
        return;
    }
    // A negative kind names nothing (the substitution table starts at 0).
    if (t < 0 || t >= kEnemyUnitTypeCount) return;
    int32_t s = CurrentLevel.EnemySubst[t];
    if (s < 0 || s >= kEnemyUnitTypeCount) {
        if (s >= 1000 && s <= 1009) ActivateBoss(s - 1000);
        return;
    }
    if (!EnemyUnitTypes[s].Loaded) {
        s = -1;
        // Falls back to the lowest kind with a loaded sprite, so a wave still appears when one
        // file is absent. With none loaded, no unit is added.
        for (int32_t i = 0; i < kEnemyUnitTypeCount && s < 0; ++i) {
            if (EnemyUnitTypes[i].Loaded) s = i;
        }
        if (s < 0) return;
    }
    if (EnemyUnitTypes[s].AnimationSlot < 0 || EnemyUnitTypes[s].AnimationSlot >= SpriteAnimationCount)
        return;

    int32_t index = -1;
    // Dead units are still Active, so they keep their slots for a later restore and count against
    // the pool.
    for (int32_t i = 0; i < kEnemyUnitCount && index < 0; ++i) {
        if (!EnemyUnits[i].Active) index = i;
    }
    if (index < 0) return;

    EnemyUnit& u = EnemyUnits[index];
    const float homeX = static_cast<float>(CommandInt(*cmd, 4));
    const float homeY = static_cast<float>(CommandInt(*cmd, 5));
    u.Active = 1;
    u.GlideX = u.GlideY = u.GlideFullX = u.GlideFullY = 0.0f;
    u.GlideLeft = u.GlideTotal = 0.0f;
    u.SequenceBound = 0;
    u.Leaving = 0;
    u.Group = CommandInt(*cmd, 1);
    // Ordinary units enter at the level's start position and travel home from there; persistent
    // ones are placed at home further down and do not travel.
    u.X = static_cast<float>(CurrentLevel.StartPosX);
    u.Y = static_cast<float>(CurrentLevel.StartPosY);
    u.HomeX = u.TargetX = homeX;
    u.HomeY = u.TargetY = homeY;
    u.State = kUnitIdle;
    u.TypeIndex = s;
    // The unit works on its own copy of the type, so damage, scoring and animation read u.Type and
    // not the shared table.
    u.Type = EnemyUnitTypes[s];
    if (IsPersistent(u)) {
        u.X = homeX;
        u.Y = homeY;
    }
    u.Z = 0.0f;
    // A base of 100 with an EnemyDefence of 1.5 gives 150 hit points.
    u.HitPoints = CurrentLevel.EnemyDefence * u.Type.HitPoints;
    u.PhaseOffset = CommandFloat(*cmd, 9);
    u.LevelPath = CommandInt(*cmd, 10);
    // Units of one wave do not attack together.
    if (u.Type.AttackIntervalMs != 0)
        u.AttackTimerMs = static_cast<uint32_t>(RandomInt(u.Type.AttackIntervalMs));
    u.PhaseFrame = u.PhaseRepeats = u.PhaseTimerMs = u.PhaseBackward = 0;
    u.Firing = u.PreFiring = u.Attacking = 0;
    u.FireCooldownMs = 0;
    u.DelayedDamage = 0.0f;
    u.DelayedDamageMs = 0;

    ShowTypeAnimation(u);
    // Called after the fields above are reset, so that they cannot overwrite the movement it
    // starts.
    if (!IsPersistent(u)) StartUnitMoveTo(&u, homeX, homeY);
    SpawnEffect(kUnitSparkEffect, u.X, u.Y, u.Z, 0, 0);
    PlaySoundAt(kUnitCreateSound, TableCentreX, TableTopY * 1.0f, 0.0f, 0, 0);
}

// Brings the dead units of one group back to life in their old slots. A negative iteration in the
// command fits every pass, and a negative group to check drops that condition.
void RestoreEnemyUnits(const SequenceCommand* cmd, int32_t iteration) {
    if (!cmd) return;
    const int32_t onlyIteration = CommandInt(*cmd, 2);
    if (onlyIteration >= 0 && onlyIteration != iteration) return;
    const int32_t needGroup = CommandInt(*cmd, 3);
    // The return depends on another group: once it has no live destructible member, nothing is
    // restored.
    if (needGroup >= 0 && CountGroupUnits(needGroup) == 0) return;
    const int32_t group = CommandInt(*cmd, 1);
    const int32_t fromX = CommandInt(*cmd, 4);
    const int32_t fromY = CommandInt(*cmd, 5);
    for (EnemyUnit& u : EnemyUnits) {
        if (!u.Active || u.State != kUnitDead || u.Group != group) continue;
        if (u.TypeIndex < 0 || u.TypeIndex >= kEnemyUnitTypeCount) continue;
        const EnemyUnitType& type = EnemyUnitTypes[u.TypeIndex];
        if (!type.Loaded || type.AnimationSlot < 0 || type.AnimationSlot >= SpriteAnimationCount) continue;
        u.GlideLeft = u.GlideTotal = RestoreTime;
        // Both coordinates have to be at least 1; otherwise the level's start position is used for
        // the two of them.
        if (fromX < 1 || fromY < 1) {
            u.GlideFullX = static_cast<float>(CurrentLevel.StartPosX) - u.HomeX;
            u.GlideFullY = static_cast<float>(CurrentLevel.StartPosY) - u.HomeY;
        } else {
            u.GlideFullX = static_cast<float>(fromX) - u.HomeX;
            u.GlideFullY = static_cast<float>(fromY) - u.HomeY;
        }
        // The glide begins at the full offset, and UpdateEnemyUnits shrinks it to nothing over
        // RestoreTime. With home at 400 and a start at 100 the offset runs from -300 to 0.
        u.GlideX = u.GlideFullX;
        u.GlideY = u.GlideFullY;
        u.State = kUnitIdle;
        u.HitPoints = CurrentLevel.EnemyDefence * type.HitPoints;
        u.Firing = u.PreFiring = u.PhaseBackward = u.Attacking = 0;
        // A unit killed on its way out comes back as a unit that stays.
        u.Leaving = 0;
        // Needed because DamageUnit hid the sprite when the unit died.
        ShowTypeAnimation(u);
    }
}

void UpdateEnemyUnits() {
    const float dt = static_cast<float>(FrameDelta * 0.001);
    const uint32_t ms = static_cast<uint32_t>(std::max(FrameDeltaMs, 0));

    if (FreezeTimeLeft != 0) {
        // A freeze with nothing left to destroy ends at once, so the level sequence can go on.
        if (CountDestructibleUnits() == 0) FreezeTimeLeft = 0;
        // During a freeze just the queued damage runs; bosses, level sequence, level time,
        // movement and animation all wait. The frame in which the freeze runs out is played as a
        // normal one.
        if (ms < FreezeTimeLeft) {
            FreezeTimeLeft -= ms;
            for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
                if (IsUnitLive(EnemyUnits[i])) StepDelayedDamage(&EnemyUnits[i], i, ms);
            }
            return;
        }
        FreezeTimeLeft = 0;
    }

    UpdateBosses();
    // Runs ahead of the unit loop, so a unit added by it is moved and drawn in the same frame.
    RunLevelSequence(ms);
    // Values of 1000000 and above are not counted down, so they work as no time limit.
    if (LevelTimeLeft < 1000000u) LevelTimeLeft = CountDown(LevelTimeLeft, ms);

    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        EnemyUnit& u = EnemyUnits[i];
        if (!IsUnitLive(u)) continue;
        StepDelayedDamage(&u, i, ms);
        // Checked again because the queued damage may just have killed the unit; the same holds
        // after MoveUnit.
        if (!IsUnitLive(u)) continue;
        u.FireCooldownMs = CountDown(u.FireCooldownMs, ms);

        u.GlideX = u.GlideY = 0.0f;
        if (u.GlideLeft > 0.0f && u.GlideTotal > 0.001f) {
            u.GlideLeft -= dt;
            if (u.GlideLeft >= 0.0f) {
                // The offset falls in proportion to the time left: 0.5 of 2 seconds left and a
                // full offset of -300 give -75. The lower limit on GlideTotal above avoids
                // dividing by almost nothing.
                const float f = u.GlideLeft / u.GlideTotal;
                u.GlideX = f * u.GlideFullX;
                u.GlideY = f * u.GlideFullY;
            } else {
                u.GlideLeft = 0.0f;
            }
        }

        MoveUnit(&u, dt);
        if (!IsUnitLive(u)) continue;

        WorldPoint w{};
        // Drawn at position plus glide, the same sum HitTestUnit uses, so a returning unit is hit
        // where it is seen.
        TableToWorld(0, u.X + u.GlideX, u.Y + u.GlideY, u.Z, &w.X, &w.Y, &w.Z);
        ProjectPoint(w.X, w.Y, w.Z, &TableDepthMap, &u.ScreenX, &u.ScreenY, &u.ScreenDepth);
        AnimateUnit(&u, w);
    }
}

int32_t HitTestUnit(float x, float y, float* centreX, float* centreY, int32_t unit) {
    if (!ValidUnit(unit) || !IsUnitLive(EnemyUnits[unit])) return 0;
    const EnemyUnit& u = EnemyUnits[unit];
    const float cx = u.X + u.GlideX;
    const float cy = u.Y + u.GlideY;
    const float r = u.Type.HitRadius;
    // A square test with strict limits: with radius 30, an offset of 29 on both axes hits and 30
    // on either one misses. Written as a negated test, it also turns down coordinates that are not
    // numbers. The centre outputs are written on a hit alone and may be null.
    if (!(std::fabs(x - cx) < r && std::fabs(y - cy) < r)) return 0;
    if (centreX) *centreX = cx;
    if (centreY) *centreY = cy;
    return 1;
}

// Returns 1 for a kill and 0 for everything else, a hit that was survived included. Callers tell a
// real hit by the rebound speed, which stays at kMissReboundSpeed when the unit was not touched.
int32_t DamageUnit(int32_t unit, int32_t source, float x, float y, float damage, float* reboundSpeed,
                   int32_t* points, int32_t* tag) {
    float rebound = kMissReboundSpeed;
    int32_t outPoints = 0, outTag = 0;
    // Captures by reference, so each exit writes the values as they stand at that moment; output
    // pointers may be null.
    const auto report = [&](int32_t result) {
        if (reboundSpeed) *reboundSpeed = rebound;
        if (points) *points = outPoints;
        if (tag) *tag = outTag;
        return result;
    };
    if (!ValidUnit(unit) || !IsUnitLive(EnemyUnits[unit])) return report(0);
    EnemyUnit& u = EnemyUnits[unit];
    if (source >= 0 && source <= 2) {
        // Each source has its own time per unit, so two balls can hit the same unit close together
        // while one resting against it cannot drain it every step. The unsigned difference stays
        // right when the clock value wraps.
        if (static_cast<uint32_t>(NowMs) - u.LastBallHitMs[source] < kBallHitDebounceMs) return report(0);
        u.LastBallHitMs[source] = static_cast<uint32_t>(NowMs);
    }
    // Persistent units still rebound and show hit effects but lose no hit points.
    if (!IsPersistent(u)) u.HitPoints -= damage * DamageFactor(u.Type, u.PhaseFrame);

    rebound = u.Type.ReboundSpeed;
    if (u.HitPoints > 0.0f) {
        // Shown halfway between the unit's centre and the contact point, then moved 5 along y: for
        // x values 100 and 130 it appears at 115.
        SpawnEffect(u.Type.HitEffect, (u.X + u.GlideX + x) * 0.5f, (u.Y + u.GlideY + y) * 0.5f + 5.0f, u.Z, 0,
                    1);
        return report(0);
    }

    u.State = kUnitDead;
    HideUnitSprite(u);
    outPoints = u.Type.KillScore;
    outTag = u.Type.ScoreTag;
    // This explosion alone carries the pickup flag, so one kill gives at most one try for a
    // pickup. It is silent because KillSound is played next.
    SpawnEffect(u.Type.ExplosionEffect, u.X + u.GlideX, u.Y + u.GlideY, u.Z, 1, 0);
    PlaySoundAt(u.Type.KillSound, u.X, u.Y, 0.0f, 1, 0);
    if (u.Type.ExtraExplosions > 1) {
        // These come on top of the first explosion: a value of 6 gives seven in all, if the effect
        // pool has room.
        for (int32_t k = 0; k < u.Type.ExtraExplosions; ++k) {
            // x is drawn before y, whatever order a compiler gives arguments.
            const float dx = RandomSigned(u.Type.HitRadius);
            const float dy = RandomSigned(u.Type.HitRadius);
            SpawnEffect(u.Type.ExplosionEffect, u.X + u.GlideX + dx, u.Y + u.GlideY + dy, u.Z, 0, 0);
        }
    }
    // Damage still queued must not strike the unit after RestoreEnemyUnits brings it back.
    u.DelayedDamage = 0.0f;
    u.DelayedDamageMs = 0;
    return report(1);
}

int32_t QueueUnitDamage(int32_t unit, float damage, int32_t delayMs) {
    if (!ValidUnit(unit)) return 0;
    EnemyUnit& u = EnemyUnits[unit];
    if (!IsUnitLive(u) || IsPersistent(u)) return 0;
    // Damage adds up while the delay is replaced: 5 queued for 100 ms and then 10 for 300 ms
    // strike together as 15, 300 ms after the second call.
    u.DelayedDamage += damage;
    // 0 means nothing queued, so the shortest delay is 1 ms.
    u.DelayedDamageMs = delayMs > 0 ? static_cast<uint32_t>(delayMs) : 1u;
    return 1;
}

int32_t CountLiveUnits() {
    return CountUnits([](const EnemyUnit&, int32_t) { return true; }, 0) + CountActiveBosses();
}

int32_t CountEngagedUnits() {
    return CountUnits([](const EnemyUnit& u, int32_t) { return u.Engaged != 0; }, 0) + CountActiveBosses();
}

int32_t CountDestructibleUnits() {
    return CountUnits([](const EnemyUnit& u, int32_t) { return Destructible(u); }, 0) + CountActiveBosses();
}

// Indestructible members are not counted, so a group with nothing else left counts as empty for
// RestoreEnemyUnits. The result does not include bosses.
int32_t CountGroupUnits(int32_t group) {
    const int32_t n =
        CountUnits([](const EnemyUnit& u, int32_t g) { return u.Group == g && Destructible(u); }, group);
    CountActiveBosses();
    return n;
}

// Active bosses always count as moving, whatever they are doing.
int32_t CountMovingUnits() {
    return CountUnits(
               [](const EnemyUnit& u, int32_t) {
                   return u.State == kUnitMovingTo || u.State == kUnitOnPath || u.State == kUnitOnPassivePath;
               },
               0) +
           CountActiveBosses();
}

// Zeroed units all point at sprite instance 0, and the load flags are gone, so LoadShooterSprites
// and then InitEnemyUnits have to run before units are added again.
void ResetEnemyUnitState() {
    std::memset(static_cast<void*>(EnemyUnits), 0, sizeof(EnemyUnits));
    std::copy(kTypeTable.begin(), kTypeTable.end(), EnemyUnitTypes);
    for (ShooterSpriteFile& f : ShooterSpriteFiles) f.Loaded = 0;
}

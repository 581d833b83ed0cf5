// Fixtures of the effect and enemy-shot tests: the shooter sprite slots filled
// with in-memory animations of the demo data's frame counts, the demo table
// camera, 16 ms frames, and a record of the sounds, pickups, points and boss
// hits handed on (the test executables wrap those calls at link time,
// tests/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "resources/program_state.h"
#include "support/program_state_reset.h"
#include "support/shooter_sprites.h"
#include "table/balls.h"

namespace shotfix {

struct SoundCall {
    int slot;
    float x, y;
};
struct PickupCall {
    float x, y;
};
struct PointsCall {
    int points, tag;
};
struct Record {
    std::vector<SoundCall> sounds;
    std::vector<PickupCall> pickups;
    std::vector<PointsCall> points;
    std::vector<int> bossHits;  // shot indices
};
inline Record g_record;

// Frames per shooter slot as the demo data draws them.
inline int32_t FramesOfSlot(int32_t slot) {
    for (int32_t t = 0; t < kEnemyUnitTypeCount; ++t) {
        const EnemyUnitType& type = EnemyUnitTypes[t];
        if (type.AnimationSlot == slot && type.FramesPerRow > 0) return type.FramesPerRow * type.DepthRows;
    }
    if (slot >= 150 && slot <= 154) return 100;
    if (slot == 101) return 78;
    if (slot >= 100 && slot <= 103) return 90;
    if (slot >= 110 && slot <= 115) return 7;
    return 15;
}

// Fills every shooter sprite slot, then starts the effects, the shots and the
// units as start-up does.
class ShooterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetProgramState();
        g_record = Record{};
        sprites_.Install(FramesOfSlot);
        ResetSpriteInstances();
        TableDepthMap.camera = zdat::DemoTableCamera();
        depth_.assign(16, 0);
        TableDepthMap.pixels = depth_.data();
        ClearLevelRecord(&CurrentLevel);
        CurrentLevel.EnemyAttack = 1.0f;
        SetFrame(16);
        InitEnemyUnits();
        InitEffects();
        InitEnemyShots();
    }
    void TearDown() override {
        zeph_test::PlainShooterSprites::Clear();
        TableDepthMap.pixels = nullptr;
        zeph_test::ResetProgramState();
    }

    static void SetFrame(double ms) {
        FrameDelta = ms;
        FrameDeltaMs = static_cast<int32_t>(ms);
    }

    static int ActiveEffects() {
        int n = 0;
        for (const Effect& e : Effects) n += e.Active ? 1 : 0;
        return n;
    }
    static int ActiveShots() {
        int n = 0;
        for (const EnemyShot& s : EnemyShots) n += s.Active ? 1 : 0;
        return n;
    }
    static std::vector<int> SoundsOf(int slot) {
        std::vector<int> v;
        for (size_t i = 0; i < g_record.sounds.size(); ++i)
            if (g_record.sounds[i].slot == slot) v.push_back(static_cast<int>(i));
        return v;
    }

    std::vector<int16_t> depth_;
    zeph_test::PlainShooterSprites sprites_{1024};
};

}  // namespace shotfix

// The wrapped calls: recorded, then passed on.
extern "C++" {
void __real__Z11PlaySoundAtifffii(int32_t, float, float, float, int32_t,
                                  int32_t) asm("__real__Z11PlaySoundAtifffii");
void WrappedPlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart,
                        int32_t loop) asm("__wrap__Z11PlaySoundAtifffii");
void WrappedPlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart, int32_t loop) {
    shotfix::g_record.sounds.push_back({slot, x, y});
    __real__Z11PlaySoundAtifffii(slot, x, y, z, restart, loop);
}
int __real__Z14TrySpawnPickupff(float, float) asm("__real__Z14TrySpawnPickupff");
int WrappedTrySpawnPickup(float x, float y) asm("__wrap__Z14TrySpawnPickupff");
int WrappedTrySpawnPickup(float x, float y) {
    shotfix::g_record.pickups.push_back({x, y});
    return __real__Z14TrySpawnPickupff(x, y);
}
int __real__Z9AddPointsii(int, int) asm("__real__Z9AddPointsii");
int WrappedAddPoints(int points, int tag) asm("__wrap__Z9AddPointsii");
int WrappedAddPoints(int points, int tag) {
    shotfix::g_record.points.push_back({points, tag});
    return __real__Z9AddPointsii(points, tag);
}
int __real__Z17HitBossesWithShotP9EnemyShot(EnemyShot*) asm("__real__Z17HitBossesWithShotP9EnemyShot");
int WrappedHitBossesWithShot(EnemyShot* shot) asm("__wrap__Z17HitBossesWithShotP9EnemyShot");
int WrappedHitBossesWithShot(EnemyShot* shot) {
    shotfix::g_record.bossHits.push_back(static_cast<int>(shot - EnemyShots));
    return __real__Z17HitBossesWithShotP9EnemyShot(shot);
}
}

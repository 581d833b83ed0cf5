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
#include "resources/program_state.h"
#include "support/program_state_reset.h"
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

// The demo table camera (tilted 35 degrees, distance 6500).
inline void SetDemoCamera() {
    DepthCamera& c = TableDepthMap.camera;
    c = DepthCamera{};
    c.fx = -2040.0f;
    c.fy = 2040.0f;
    c.cx = 512.0f;
    c.cy = 317.0f;
    const float m[12] = {1, 0,         0,         0,      0.573576f,   -0.819152f,
                         0, 0.819152f, 0.573576f, -3.69f, -630.93408f, -5598.932751f};
    std::memcpy(c.m, m, sizeof m);
    c.zHigh = -4900.0f;
    c.zLow = -9500.0f;
}

// Fills every shooter sprite slot, then starts the effects, the shots and the
// units as start-up does.
class ShooterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetProgramState();
        g_record = Record{};
        frames_.assign(1024, AnimationFrame{});
        for (auto& f : frames_) {
            f.Width = f.Height = 4;
            f.PixelCount = f.StoredSize = 16;
            f.Pixels = pixels_;
        }
        for (ShooterSpriteFile& f : ShooterSpriteFiles) {
            SpriteAnimation& a = SpriteAnimations[f.AnimationSlot];
            std::memset(static_cast<void*>(&a), 0, sizeof a);
            a.FrameCount = FramesOfSlot(f.AnimationSlot);
            a.Frames = frames_.data();
            a.CachedFrame = -1;
            f.Loaded = 1;
        }
        ResetSpriteInstances();
        SetDemoCamera();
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
        for (ShooterSpriteFile& f : ShooterSpriteFiles) {
            std::memset(static_cast<void*>(&SpriteAnimations[f.AnimationSlot]), 0, sizeof(SpriteAnimation));
        }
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

    std::vector<AnimationFrame> frames_;
    std::vector<int16_t> depth_;
    uint8_t pixels_[16] = {};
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

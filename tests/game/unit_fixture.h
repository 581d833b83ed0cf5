// Fixtures of the enemy-unit tests: every shooter sprite slot filled with an
// in-memory animation of the right frame count, the demo table camera, a
// current level, 16 ms frames, and a record of what the units hand to the
// effects, the shots, the sounds and the score (the test executables wrap
// those calls at link time, tests/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "game/unit_animation.h"
#include "game/unit_movement.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "support/program_state_reset.h"
#include "support/shooter_sprites.h"

namespace unitfix {

struct EffectCall {
    int type;
    float x, y, z;
    int pickup, sound;
};
struct ShotCall {
    int type;
    float x0, y0, x1, y1;
    int scaled, side;
};
struct SoundCall {
    int slot;
    float x, y;
};
struct PointsCall {
    int points, tag;
};
struct Record {
    std::vector<EffectCall> effects;
    std::vector<ShotCall> shots;
    std::vector<SoundCall> sounds;
    std::vector<PointsCall> points;
    std::vector<int> fireAnimations;  // groups
    // "bosses", then "sequence <ms> <LevelTimeLeft> <unit 0 X>" as they run.
    std::vector<std::string> steps;
};
inline Record g_record;

// Frames per shooter slot: rows of the ships as their types say, the other
// files as the demo data draws them.
inline int32_t FramesOfSlot(int32_t slot) {
    for (int32_t t = 0; t < kEnemyUnitTypeCount; ++t) {
        const EnemyUnitType& type = EnemyUnitTypes[t];
        if (type.AnimationSlot == slot && type.FramesPerRow > 0) return type.FramesPerRow * type.DepthRows;
    }
    return slot >= 150 && slot <= 154 ? 100 : 15;
}

class UnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetProgramState();
        g_record = Record{};
        sprites_.Install(FramesOfSlot);
        for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
            SpriteInstance& s = SpriteInstances[kFirstUnitInstance + i];
            std::memset(static_cast<void*>(&s), 0, sizeof s);
            s.Depth = -1;
        }
        TableDepthMap.camera = zdat::DemoTableCamera();
        ClearLevelRecord(&CurrentLevel);
        CurrentLevel.StartPosX = 512;
        CurrentLevel.StartPosY = -400;
        HoldSequence();
        SetFrame(16);
        InitEnemyUnits();
    }
    void TearDown() override {
        zeph_test::PlainShooterSprites::Clear();
        zeph_test::ResetProgramState();
    }

    // The current level waits for ever, so that only the test moves the units.
    static void HoldSequence() {
        CurrentLevel.WaitActive = 1;
        CurrentLevel.WaitMs = 0xFFFFFFFFu;
        CurrentLevel.LoopLeft = 1;
    }

    static void SetFrame(double ms) {
        FrameDelta = ms;
        FrameDeltaMs = static_cast<int32_t>(ms);
    }

    // An ADDUNIT command: group, type, home, phase offset and level path.
    static SequenceCommand AddCommand(int32_t group, int32_t type, int32_t x, int32_t y, float offset = 0.0f,
                                      int32_t levelPath = -1) {
        SequenceCommand c{};
        c.Opcode = kOpAddUnit;
        SetCommandInt(&c, 1, group);
        SetCommandInt(&c, 2, type);
        SetCommandInt(&c, 4, x);
        SetCommandInt(&c, 5, y);
        SetCommandFloat(&c, 9, offset);
        SetCommandInt(&c, 10, levelPath);
        return c;
    }

    // Adds a unit and returns its index (-1 when none was added).
    static int32_t Add(int32_t group, int32_t type, int32_t x, int32_t y, float offset = 0.0f,
                       int32_t levelPath = -1) {
        bool before[kEnemyUnitCount];
        for (int32_t i = 0; i < kEnemyUnitCount; ++i) before[i] = EnemyUnits[i].Active != 0;
        const SequenceCommand c = AddCommand(group, type, x, y, offset, levelPath);
        AddEnemyUnit(&c);
        for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
            if (!before[i] && EnemyUnits[i].Active) return i;
        }
        return -1;
    }

    // A unit standing idle at (x, y), as if its fly-in had ended.
    static int32_t AddAt(int32_t group, int32_t type, float x, float y) {
        const int32_t i = Add(group, type, static_cast<int32_t>(x), static_cast<int32_t>(y));
        if (i >= 0) {
            EnemyUnits[i].X = x;
            EnemyUnits[i].Y = y;
            EnemyUnits[i].State = kUnitIdle;
        }
        return i;
    }

    static void Frames(int n) {
        for (int k = 0; k < n; ++k) UpdateEnemyUnits();
    }

    zeph_test::PlainShooterSprites sprites_{1024};
};

}  // namespace unitfix

// The wrapped calls: recorded, then passed on.
extern "C++" {
int __real__Z11SpawnEffectifffii(int, float, float, float, int, int) asm("__real__Z11SpawnEffectifffii");
int WrappedSpawnEffect(int type, float x, float y, float z, int pickup,
                       int sound) asm("__wrap__Z11SpawnEffectifffii");
int WrappedSpawnEffect(int type, float x, float y, float z, int pickup, int sound) {
    unitfix::g_record.effects.push_back({type, x, y, z, pickup, sound});
    return __real__Z11SpawnEffectifffii(type, x, y, z, pickup, sound);
}
int __real__Z14SpawnEnemyShotiffffii(int, float, float, float, float, int,
                                     int) asm("__real__Z14SpawnEnemyShotiffffii");
int WrappedSpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled,
                          int side) asm("__wrap__Z14SpawnEnemyShotiffffii");
int WrappedSpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled, int side) {
    unitfix::g_record.shots.push_back({type, x0, y0, x1, y1, scaled, side});
    return __real__Z14SpawnEnemyShotiffffii(type, x0, y0, x1, y1, scaled, side);
}
void __real__Z11PlaySoundAtifffii(int32_t, float, float, float, int32_t,
                                  int32_t) asm("__real__Z11PlaySoundAtifffii");
void WrappedPlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart,
                        int32_t loop) asm("__wrap__Z11PlaySoundAtifffii");
void WrappedPlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart, int32_t loop) {
    unitfix::g_record.sounds.push_back({slot, x, y});
    __real__Z11PlaySoundAtifffii(slot, x, y, z, restart, loop);
}
int __real__Z9AddPointsii(int, int) asm("__real__Z9AddPointsii");
int WrappedAddPoints(int points, int tag) asm("__wrap__Z9AddPointsii");
int WrappedAddPoints(int points, int tag) {
    unitfix::g_record.points.push_back({points, tag});
    return __real__Z9AddPointsii(points, tag);
}
void __real__Z23StartGroupFireAnimationi(int32_t) asm("__real__Z23StartGroupFireAnimationi");
void WrappedStartGroupFireAnimation(int32_t group) asm("__wrap__Z23StartGroupFireAnimationi");
void WrappedStartGroupFireAnimation(int32_t group) {
    unitfix::g_record.fireAnimations.push_back(group);
    __real__Z23StartGroupFireAnimationi(group);
}
void __real__Z16RunLevelSequencej(uint32_t) asm("__real__Z16RunLevelSequencej");
void WrappedRunLevelSequence(uint32_t ms) asm("__wrap__Z16RunLevelSequencej");
void WrappedRunLevelSequence(uint32_t ms) {
    unitfix::g_record.steps.push_back("sequence " + std::to_string(ms) + " " + std::to_string(LevelTimeLeft) +
                                      " " + std::to_string(EnemyUnits[0].X));
    __real__Z16RunLevelSequencej(ms);
}
void __real__Z12UpdateBossesv() asm("__real__Z12UpdateBossesv");
void WrappedUpdateBosses() asm("__wrap__Z12UpdateBossesv");
void WrappedUpdateBosses() {
    unitfix::g_record.steps.push_back("bosses");
    __real__Z12UpdateBossesv();
}
}

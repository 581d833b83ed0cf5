// A returned fireball rolling through a unit kills it, and the unit's kill
// sound reaches the headless sound device (its call log), with no call of
// the game's recorded at link time in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_loading.h"
#include "audio/sound_slots.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "graphics/depth_maps.h"
#include "lib/shooter_fixtures.h"
#include "platform/audio_device.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "support/shooter_sprites.h"
#include "support/synthetic_table.h"
#include "support/table_sounds.h"
#include "table/balls.h"

namespace {

constexpr int kKillSound = 81;

class ShotKillSoundTest : public zeph_test::TableSoundTest {
  protected:
    void SetUp() override {
        TableSoundTest::SetUp();
        if (HasFatalFailure()) return;
        sprites_.Install(100);
        TableDepthMap.camera = zdat::DemoTableCamera();
        depth_.assign(16, 0);
        TableDepthMap.pixels = depth_.data();
        ClearLevelRecord(&CurrentLevel);
        CurrentLevel.EnemyAttack = 1.0f;
        FrameDelta = 16.0;
        FrameDeltaMs = 16;
        InitEnemyUnits();
        InitEffects();
        InitEnemyShots();
        map_.Install();
        // A second of silence in the kill sound's slot.
        PcmSoundDesc d{};
        d.sampleRate = 22050;
        d.channels = 1;
        d.pcmLength = 22050 * 2;
        d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
        ASSERT_EQ(LoadPcmIntoSlot(&d, kKillSound, 0, 0), 1);
        FreeMemory(d.pcm);
    }
    void TearDown() override {
        zeph_test::PlainShooterSprites::Clear();
        TableDepthMap.pixels = nullptr;
        TableSoundTest::TearDown();
    }
    // The device calls made by `action`.
    template <typename F>
    static std::vector<std::string> Logged(F action) {
        plat::audio::headless::ClearCallLog();
        plat::audio::headless::SetCallLogging(true);
        action();
        std::vector<std::string> log = plat::audio::headless::CallLog();
        plat::audio::headless::SetCallLogging(false);
        return log;
    }

    zeph_test::PlainShooterSprites sprites_{1024};
    std::vector<int16_t> depth_;
    SyntheticMap map_{1024, 2200, 0};
};

TEST_F(ShotKillSoundTest, ARollingShotKillsAUnitWithItsKillSoundOnTheDevice) {
    // A unit of 10 hit points with a 10-pixel square at (600, 1000).
    EnemyUnit& u = EnemyUnits[5];
    u = EnemyUnit{};
    u.Active = 1;
    u.State = kUnitIdle;
    u.Type = EnemyUnitTypes[0];
    u.Type.HitRadius = 10.0f;
    u.Type.KillSound = kKillSound;
    u.Type.ExtraExplosions = 0;
    u.HitPoints = 10.0f;
    u.X = 600.0f;
    u.Y = 1000.0f;
    u.SpriteInstance = kFirstUnitInstance + 5;

    // A shot turned into a fireball in the left flipper's zone, sent back and
    // moved up through the unit in one step (40 damage).
    ASSERT_EQ(SpawnEnemyShot(0, 460.0f, 1950.0f, 460.0f, 1950.0f, 0, 0), 1);
    UpdateEnemyShots();
    EnemyShot& s = EnemyShots[0];
    ASSERT_GE(s.FireballIndex, 0);
    s.Damage = 40.0f;
    s.Returned = 1;
    s.PrevX = 600.0f;
    s.PrevY = 1060.0f;
    s.X = 600.0f;
    s.Y = 940.0f;
    RollingFireballs[s.FireballIndex].X = s.X;
    RollingFireballs[s.FireballIndex].Y = s.Y;

    const std::vector<std::string> got = Logged([] { UpdateRollingShots(); });
    EXPECT_EQ(u.State, kUnitDead);
    EXPECT_EQ(s.Active, 0);
    // The same device calls as the kill sound played on its own at the unit.
    StopSlot(kKillSound);
    const std::vector<std::string> want = Logged([&] { PlaySoundAt(kKillSound, u.X, u.Y, 0.0f, 1, 0); });
    ASSERT_FALSE(want.empty());
    std::string all;
    for (const std::string& line : got) all += line + "\n";
    for (const std::string& line : want)
        EXPECT_NE(all.find(line), std::string::npos) << line << "\nin\n" << all;
}

}  // namespace

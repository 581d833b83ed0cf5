// Boss and pickup games on the fixture table through the real program: the
// game-flow fixture with a boss level (both boss animations and boss 0's
// mask fixture in the archive), or a level of two units under BONUSESPROB 1.
#include <string>
#include <vector>

#include "e2e/campaign_fixture.h"
#include "support/shell_fixture.h"

namespace {

using campaign::Level;

// A boss level, then a long level that keeps the game in world 1.
std::vector<Level> BossLevels(int boss) {
    return {
        {"BACKGROUND 0\n",
         "ADDUNIT " + std::to_string(1000 + boss) + " 0 0 0\nLOOP 1001\nWAIT 3\nENDLOOP\nENDLEVEL\n"},
        {"BACKGROUND 8\n", "WAIT 60\nENDLEVEL\n"},
    };
}

// A new game; the boss starts with the level.
const char kStart[] =
    "until game LevelCounter 1 500\n"
    "command 101\n"
    "frames 1\n";

// Ball 0 sent up into the boss from (x, y), then the 500 ms a ball waits
// between two hits of one boss.
std::string Shot(int x, int y) {
    return "ball place 0 " + std::to_string(x) + " " + std::to_string(y) + " 0 -8\nframes 100\n";
}

// The descent, a bounce that does no harm, ten hits that kill, and the level's
// end with its bonuses.
std::string BossGame(int boss, int x, int y) {
    const std::string b = "expect boss " + std::to_string(boss) + " ";
    std::string s = kStart + b + "Active 1\n" + b + "State 0\n" + Shot(x, y) + b + "HitPoints 100\n" +
                    "frames 300\n" + b + "AppearLeftMs 0\n" + b + "State 2\n";
    for (int hit = 1; hit <= 9; ++hit)
        s += Shot(x, y) + b + "HitPoints " + std::to_string(100 - 10 * hit) + "\n";
    s += Shot(x, y) + b + "Active 0\n" +
         // 100000 on difficulty 0, world 1.
         "expect game Score 37500\n"
         "expect sound " +
         std::to_string(boss == 0 ? 80 : 81) + " 1\nexpect sound " + std::to_string(boss == 0 ? 81 : 80) +
         " 0\n"
         "expect game LevelCounter 1\n"
         "until game LevelCounter 2 3000\n"
         // The end bonus 50000 and the clear 10000.
         "expect game Score 60000\n"
         "expect game World 1\n"
         "quit\n";
    return s;
}

class BossPickupGames : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
    }
    void Write(const std::vector<Level>& levels, campaign::Members extra) {
        campaign::WriteFixtureGame(dir_.path(), levels, extra);
    }
    campaign::Run Play(const std::string& script) { return campaign::RunGame(dir_.path(), script); }
    zeph_test::TempWorkDir dir_;
};

TEST_F(BossPickupGames, Boss1OutlivesABounceInItsDescentAndFallsToTenHits) {
    Write(BossLevels(1), {{zdat::kBossMaskFixtureName, zdat::BossMaskFixtureBytes()}});
    // Its core is x 465..563, y 755..853.
    const campaign::Run r = Play(BossGame(1, 514, 900));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(BossPickupGames, Boss0FallsToTenHitsOnItsMasksHull) {
    Write(BossLevels(0), {{zdat::kBossMaskFixtureName, zdat::BossMaskFixtureBytes()}});
    // The hull: a disc of radius 125 around (513, 1008).
    const campaign::Run r = Play(BossGame(0, 513, 1180));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// Without its mask boss 0 never starts: the level ends as a cleared wave.
TEST_F(BossPickupGames, WithoutItsMaskBoss0NeverStarts) {
    Write(BossLevels(0), {});
    const campaign::Run r = Play(std::string(kStart) +
                                 "expect boss 0 Loaded 0\n"
                                 "expect boss 0 Active 0\n"
                                 "until game LevelCounter 2 3000\n"
                                 "expect game Score 22500\n"
                                 "expect sound 80 0\n"
                                 "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// Two units under BONUSESPROB 1, and of the pickups only the fireball's
// animation (and of the explosions only the kill's) in the archive.
class PickupGames : public BossPickupGames {
  protected:
    void SetUp() override {
        BossPickupGames::SetUp();
        campaign::Members extra;
        for (const zdat::ShooterFixture& f : zdat::ShooterFixtureList()) {
            const bool pickup = f.name.find("\\BON_") != std::string::npos;
            const bool explosion = f.name.find("\\EXPLS\\") != std::string::npos;
            if ((pickup && f.name.find("BON_FB") == std::string::npos) ||
                (explosion && f.name.find("EXPLOS_2") == std::string::npos))
                extra[f.name] = {};
        }
        Write({{"BACKGROUND 0\nBONUSESPROB 1\n",
                "STARTPOS 512 900\nADDUNIT 0 1 512 900\nADDUNIT 0 2 300 600\nLOOP 1\nWAIT "
                "60\nENDLOOP\nENDLEVEL\n"}},
              extra);
    }
};

// One unit killed beside the other: its explosion leaves a fireball pickup.
const char kKillBesideALiveUnit[] =
    "until game LevelCounter 1 500\n"
    "command 101\n"
    "frames 100\n"
    "expect game LiveUnits 2\n"
    "ball place 0 512 1000 0 -8\n"
    "until game LiveUnits 1 200\n"
    "expect game Score 375\n"
    "frames 200\n"
    "expect pickup 0 Active 1\n"
    "expect pickup 0 Kind 2\n"
    "expect pickup 1 Active 0\n";

TEST_F(PickupGames, AKillLeavesAPickupThatABallCollects) {
    const campaign::Run r = Play(std::string(kKillBesideALiveUnit) +
                                 "ball place 0 pickup 0\n"
                                 "frames 2\n"
                                 // 500 on difficulty 0, world 1.
                                 "expect game Score 562\n"
                                 "expect sound 51 1\n"
                                 "expect pickup 0 Active 0\n"
                                 "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(PickupGames, APickupLeftAloneIsGoneAfterThirtySeconds) {
    const campaign::Run r = Play(std::string(kKillBesideALiveUnit) +
                                 // Out of its way, resting in the walled drain.
                                 "ball place 0 512 2010 0 0\n"
                                 "frames 1000\n"
                                 "expect pickup 0 Active 1\n"
                                 "frames 5000\n"
                                 "expect pickup 0 Active 0\n"
                                 "expect sound 51 0\n"
                                 "expect game Score 375\n"
                                 "expect game LiveUnits 1\n"
                                 "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

}  // namespace

// Whole games on the fixture table with the game-flow campaign, through the
// real program, with the loader inline and on real threads: the score, the
// worlds, the sounds, the loads, the exit codes and the score file read back
// by a reader of its own.
#include "e2e/campaign_fixture.h"
#include "support/shell_fixture.h"

namespace {

class GameFlowGames : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        campaign::WriteFixtureGame(dir_.path(), campaign::GameFlowLevels());
        options_.realThreads = GetParam();
        options_.afterRelaunch = "ball place 0 512 1900 0 0\n";
    }
    zeph_test::TempWorkDir dir_;
    campaign::GameOptions options_;
};

// present, score, level counter, lives, world, mission, difficulty, backdrop;
// then the settings' difficulty (a fresh score file: 0).
const char kAfterGameA[] = "1 22875 2 4 2 1 0 1 0";

TEST_P(GameFlowGames, AQuitAfterTheFirstLevelThenBContinuesAndLosesEveryBall) {
    campaign::Run r = campaign::RunGame(dir_.path(), campaign::GameA(options_), "a");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(campaign::ReadScoreFile(dir_.path()), kAfterGameA);

    r = campaign::RunGame(dir_.path(), campaign::GameB(options_), "b");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // Game over clears the present word; the file stays whole.
    const std::string saved = campaign::ReadScoreFile(dir_.path());
    EXPECT_EQ(saved.substr(0, 2), "0 ") << saved;
}

TEST_P(GameFlowGames, CPlaysTheCampaignToItsEnd) {
    const campaign::Run r = campaign::RunGame(dir_.path(), campaign::GameC(options_));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string saved = campaign::ReadScoreFile(dir_.path());
    EXPECT_EQ(saved.substr(0, 2), "0 ") << saved;
}

TEST_P(GameFlowGames, DQuitsToTheMainMenuAndKeepsTheSavedGame) {
    const campaign::Run r = campaign::RunGame(dir_.path(), campaign::GameD(options_));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(campaign::ReadScoreFile(dir_.path()), kAfterGameA);
}

// A failed check ends the run with exit code 2 and names the line.
TEST_P(GameFlowGames, AFailedCheckExitsWithTwo) {
    const campaign::Run r = campaign::RunGame(
        dir_.path(), campaign::Prologue(options_) + "command 101\nframes 1\nexpect game Lives 5\nquit\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("Lives is 4, expected 5"), std::string::npos) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Loader, GameFlowGames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "RealThreads" : "Inline";
                         });

}  // namespace

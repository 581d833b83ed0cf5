// The game-flow games on the demo table repacked with the game-flow campaign
// (its own launch lanes put the ball in play), through the real program.
#include "e2e/campaign_fixture.h"
#include "support/shell_fixture.h"

namespace {

class DemoGameFlowGames : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        campaign::WriteDemoGame(dir_.path(), campaign::GameFlowLevels());
        options_.realThreads = GetParam();
    }
    zeph_test::TempWorkDir dir_;
    campaign::GameOptions options_;
};

TEST_P(DemoGameFlowGames, AQuitAfterTheFirstLevelThenBContinuesAndLosesEveryBall) {
    campaign::Run r = campaign::RunGame(dir_.path(), campaign::GameA(options_), "a");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // present, score, level counter, lives, world, mission, difficulty, backdrop; settings' difficulty.
    ASSERT_EQ(campaign::ReadScoreFile(dir_.path()), "1 22875 2 4 2 1 0 1 0");
    r = campaign::RunGame(dir_.path(), campaign::GameB(options_), "b");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string saved = campaign::ReadScoreFile(dir_.path());
    EXPECT_EQ(saved.substr(0, 2), "0 ") << saved;
}

TEST_P(DemoGameFlowGames, CPlaysTheCampaignToItsEnd) {
    const campaign::Run r = campaign::RunGame(dir_.path(), campaign::GameC(options_));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string saved = campaign::ReadScoreFile(dir_.path());
    EXPECT_EQ(saved.substr(0, 2), "0 ") << saved;
}

INSTANTIATE_TEST_SUITE_P(Loader, DemoGameFlowGames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "RealThreads" : "Inline";
                         });

}  // namespace

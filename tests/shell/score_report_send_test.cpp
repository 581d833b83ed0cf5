// The score report through the game: a first place answered Yes in the
// send-score dialog minimises the window and opens the page's address, whose
// letters carry the game's score, world and mission; No, or a lower place,
// opens nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/byte_order.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "resources/score_report.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"

namespace {

class ScoreReportSendTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The dialogs run with their font, answered by the script.
        unsetenv("ZEPHRANT_DIALOG_FONT");
        setenv("ZEPHRANT_SCORE_HOST", "https://scores.example.org/", 1);
        MainWindow = plat::CreateMainWindow(
            "test", "test", 1024, 768,
            [](plat::WindowId, uint32_t, plat::WParam, plat::LParam) { return plat::LResult{0}; });
        plat::ShowMainWindow();
        for (HighScoreEntry& e : HighScoreTable) e = HighScoreEntry{};
        CurrentSettings.Difficulty = 2;
        CurrentSettings.InstallationId = 4242;
        Score = 43210;
        World = 3;
        Mission = 2;
        // The name last used is offered in the entry dialog and kept.
        std::strcpy(PlayerNames[0], "Ace");
        plat::headless::ClearJournal();
    }
    void TearDown() override {
        unsetenv("ZEPHRANT_SCORE_HOST");
        ShellTest::TearDown();
    }
    static void EnterHighScore(const char* answer) {
        zeph_test::LoadScript(
            std::string("dialog expect TOPDIALOG\ndialog click 1\n") +
            (answer ? std::string("dialog expect SENDSCORE\ndialog click ") + answer + "\n" : ""));
        MainWindowProc(0, plat::WM_COMMAND, static_cast<plat::WParam>(CommandEnterHighScore), 0);
    }
    static int32_t IndexOf(const std::string& prefix) {
        const std::vector<std::string>& j = plat::headless::Journal();
        for (size_t i = 0; i < j.size(); ++i)
            if (j[i].rfind(prefix, 0) == 0) return int32_t(i);
        return -1;
    }
};

// The report's bytes back from the address's letters.
bool DecodeLetters(const std::string& letters, ScoreReport* report) {
    if (letters.size() != size_t(ScoreReportLetterCount)) return false;
    for (int32_t i = 0; i < ScoreReportSize; ++i) {
        const char* lo = std::strchr(ReportAlphabetA, letters[size_t(2 * i)]);
        const char* hi = std::strchr(ReportAlphabetB, letters[size_t(2 * i + 1)]);
        if (!lo || !hi) return false;
        report->Bytes[i] = uint8_t((lo - ReportAlphabetA) | (hi - ReportAlphabetB) << 4);
    }
    const uint32_t nonce = LoadLe32(report->Bytes + ReportNonceAt);
    for (int32_t i = 0; i < ReportNonceAt; ++i) report->Bytes[i] ^= GetReportMaskByte(i, nonce);
    return true;
}

TEST_F(ScoreReportSendTest, AFirstPlaceAnsweredYesMinimisesWaitsAndOpensTheGamesReport) {
    EnterHighScore("1");
    const int32_t dialog = IndexOf("dialog SENDSCORE"), minimise = IndexOf("window minimize"),
                  open = IndexOf("open ");
    ASSERT_GE(dialog, 0);
    ASSERT_GT(minimise, dialog);
    ASSERT_GT(open, minimise);
    EXPECT_EQ(zeph_test::JournalLinesWith("open ").size(), 1u);
    const std::string line = plat::headless::Journal()[size_t(open)];
    const std::string prefix = "open https://scores.example.org/hico.php?tt=z&sc=";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ScoreReport report;
    ASSERT_TRUE(DecodeLetters(line.substr(prefix.size()), &report)) << line;
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportScoreAt), 43210);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportWorldAt), 3);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportMissionAt), 2);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportVersionAt), ProgramVersion + 2);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportSenderIdAt), 4242);
    EXPECT_STREQ(reinterpret_cast<const char*>(report.Bytes + ReportPlayerNameAt), "Ace");
    EXPECT_EQ(LoadLe32(report.Bytes + ReportCrcAt), ComputeCrc32(report.Bytes, ReportCrcAt));
    // The nonce is the time the report was built; the two waits of 500 ms follow it.
    const uint32_t built = LoadLe32(report.Bytes + ReportNonceAt) ^ ReportNonceXor;
    EXPECT_GE(plat::MultimediaTimeMs() - built, 1000u);
    EXPECT_TRUE(plat::IsMainWindowMinimized());
}

TEST_F(ScoreReportSendTest, NoOrALowerPlaceOpensNothing) {
    EnterHighScore("2");
    EXPECT_GE(IndexOf("dialog SENDSCORE"), 0);
    EXPECT_EQ(IndexOf("open "), -1);
    EXPECT_EQ(IndexOf("window minimize"), -1);

    // Now 43210 stands first: a lower score takes second place and is not asked.
    plat::headless::ClearJournal();
    Score = 30000;
    EnterHighScore(nullptr);
    EXPECT_EQ(IndexOf("dialog SENDSCORE"), -1);
    EXPECT_EQ(IndexOf("open "), -1);
    EXPECT_EQ(HighScoreTable[1].Score, 30000);
}

}  // namespace

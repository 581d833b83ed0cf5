// The whole games' Python score-file reader (tests/e2e/score_file_reader.py)
// against the game's own writer: the saved game and the ten high-score
// entries with their check words read back as the game wrote them, and a
// broken check word or a wrong CRC seen where the game's loader sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/campaign_fixture.h"
#include "resources/score_file.h"
#include "support/shell_fixture.h"

namespace {

bool HavePython() { return std::system("python3 -c 'import zlib' > /dev/null 2>&1") == 0; }

class ScoreFileReader : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        zeph_test::ShellTest::SetUp();
        // The game's loader reads CFPB_ZE.DAT in the working folder, dir_.
        unsetenv("ZEPHRANT_SCORE_DIR");
        if (!HavePython()) GTEST_SKIP() << "python3 is missing";
        ResetScoreFile();
        SavedGameToWrite = SavedGame{};
    }
    std::string File() const { return dir_.path() + "/CFPB_ZE.DAT"; }
    void Save() { ASSERT_EQ(SaveScoreFileAs(File().c_str()), 1); }
    // The entry as the reader prints it, from the game's table.
    static std::string Line(int i) {
        const HighScoreEntry& e = HighScoreTable[i];
        const char* check = e.Score == 0 ? "empty" : ValidateHighScoreEntry(e) ? "ok" : "bad";
        return std::to_string(i) + " " + std::to_string(e.Score) + " " + std::to_string(e.Level) + " " +
               std::to_string(e.Extra) + " " + check + " " +
               std::string(e.Name, strnlen(e.Name, PlayerNameSize));
    }
    // Byte at of the file changed by delta.
    void Poke(long at, int delta) {
        std::fstream f(File(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(at);
        const int c = f.get();
        f.seekp(at);
        f.put(static_cast<char>(c + delta));
    }
    zeph_test::TempWorkDir dir_;
};

// Names of every length up to 39 bytes, with blanks, digits, '%' and bytes
// above 127 (the check words mix bytes, not signed chars), scores from 1 to
// the largest, so every byte lane of both words turns over.
TEST_F(ScoreFileReader, ReadsTheEntriesAndCheckWordsTheGameWrote) {
    const std::vector<std::pair<std::string, int32_t>> entries = {
        {"E2E", 97250},
        {"Player 1", 1},
        {"a", 2147483647},
        {"", 500},
        {"%d %x %s", 12345},
        {"\xe9l\xe8ve \xff", 800},
        {"twenty-two characters!", 800},
        {std::string(39, 'W'), 65536},
        {"0 1 2 3", 7},
        {"Z", 99999999},
    };
    int32_t level = 1;
    for (const auto& [name, score] : entries) {
        std::snprintf(CurrentPlayerName, sizeof CurrentPlayerName, "%s", name.c_str());
        ASSERT_NE(InsertHighScore(score, "", level++, 0), 0) << name;
    }
    SavedGameToWrite.Present = 1;
    SavedGameToWrite.Score = 97250;
    SavedGameToWrite.LevelCounter = 3;
    SavedGameToWrite.Lives = 4;
    SavedGameToWrite.World = 2;
    SavedGameToWrite.Mission = 1;
    SavedGameToWrite.Backdrop = 1;
    CurrentSettings.Difficulty = 2;
    SavedGameToWrite.Difficulty = 2;
    Save();

    const std::vector<std::string> table = campaign::ReadHighScores(dir_.path());
    ASSERT_EQ(table.size(), 10u) << (table.empty() ? "" : table[0]);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table[i], Line(i));
        EXPECT_NE(table[i].find(" ok "), std::string::npos) << table[i];
    }
    EXPECT_EQ(campaign::ReadScoreFile(dir_.path()), "1 97250 3 4 2 1 2 1 2");
}

// A fresh file: ten empty entries. One check word's byte changed: the reader
// says "bad" for that entry alone and the game's loader refuses the file; a
// saved game's byte changed: the reader refuses the file, the game drops the
// saved game alone.
TEST_F(ScoreFileReader, SeesTheFaultsTheGameSees) {
    Save();
    std::vector<std::string> table = campaign::ReadHighScores(dir_.path());
    ASSERT_EQ(table.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(table[i], std::to_string(i) + " 0 0 0 empty ");

    std::snprintf(CurrentPlayerName, sizeof CurrentPlayerName, "%s", "E2E");
    ASSERT_EQ(InsertHighScore(4000, "", 2, 0), 2);
    ASSERT_EQ(InsertHighScore(3000, "", 2, 0), 4);
    Save();
    // Entry 1's check word 2, then its check word 1.
    for (long at : {556L + 104 + 100, 556L + 104 + 96}) {
        SCOPED_TRACE(at);
        Poke(at, 1);
        table = campaign::ReadHighScores(dir_.path());
        ASSERT_EQ(table.size(), 10u);
        EXPECT_EQ(table[0], "0 4000 2 0 ok E2E");
        EXPECT_EQ(table[1], "1 3000 2 0 bad E2E");
        ResetScoreFile();
        EXPECT_EQ(LoadScoreFile(), 0);
        Poke(at, -1);
        EXPECT_EQ(LoadScoreFile(), 1);
        EXPECT_EQ(campaign::ReadHighScores(dir_.path())[1], "1 3000 2 0 ok E2E");
    }

    SavedGameToWrite.Present = 1;
    SavedGameToWrite.Score = 3000;
    SavedGameToWrite.LevelCounter = 2;
    SavedGameToWrite.World = SavedGameToWrite.Mission = 1;
    Save();
    ASSERT_EQ(campaign::ReadScoreFile(dir_.path()), "1 3000 2 0 1 1 0 0 0");
    Poke(1612 + 8, 1);
    EXPECT_EQ(campaign::ReadScoreFile(dir_.path()), "refused: saved game CRC");
    EXPECT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(LoadedSavedGame.Present, 0);
}

}  // namespace

// The checks of the score file and of the score report that the whole games
// share, headless and in a window: in a window only the scores differ (the
// real clock seeds the play), so each check takes the score the game showed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/campaign_fixture.h"

namespace whole_games {

// The system's Python, which has numpy (python3-numpy), when a python3
// earlier on the path may lack it.
inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The saved game through the game-flow reader: present, score, level counter,
// lives, world, mission, difficulty, backdrop, settings' difficulty.
inline std::vector<long long> SavedGame(const std::string& dir) {
    std::vector<long long> v;
    std::istringstream in(campaign::ReadScoreFile(dir));
    for (long long x; in >> x;) v.push_back(x);
    return v;
}

// The first high-score entry: name, score and level; the resolution and
// colour format; the other settings and the bindings (bytes 28 to 315) in hex
// but for the installation id (bytes 56 to 59), which follows alone: a fresh
// file draws its own.
inline const char* const kTableReader = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert len(d) == 1924, len(d)
e = d[556:660]
print(e[:40].split(b'\0')[0].decode(), struct.unpack_from('<i', e, 40)[0], struct.unpack_from('<i', e, 48)[0])
print(*struct.unpack_from('<2i', d, 20))
print(d[28:56].hex() + d[60:316].hex())
print(struct.unpack_from('<i', d, 56)[0])
)PY";

inline std::vector<std::string> ReadTable(const std::string& dir) {
    std::ofstream(dir + "/table_reader.py") << kTableReader;
    const std::string cmd =
        Python() + " '" + dir + "/table_reader.py' '" + dir + "/CFPB_ZE.DAT' > '" + dir + "/table.txt'";
    if (std::system(cmd.c_str()) != 0) return {};
    return Lines(campaign::Slurp(dir + "/table.txt"));
}

// A high-score line of the reader without its place.
inline std::string WithoutPlace(const std::string& entry) { return entry.substr(entry.find(' ') + 1); }

// What a score file holds before and after a game: the table reader's lines
// and the ten entries with their check words.
struct ScoreFile {
    std::vector<std::string> table;
    std::vector<std::string> entries;
};

inline ScoreFile ReadScoreFileParts(const std::string& dir) {
    return {ReadTable(dir), campaign::ReadHighScores(dir)};
}

// After A: the saved game of the advance into world 2 (level counter 3, four
// lives, world 2, mission 1, difficulty 0, backdrop 1) with A's score; every
// entry's check words valid; when before is given, the table, the settings
// and the bindings as there (the installation id aside).
inline void ExpectScoreFileAfterA(const std::string& dir, long long score, const ScoreFile* before) {
    const std::vector<long long> saved = SavedGame(dir);
    ASSERT_EQ(saved.size(), 9u) << campaign::ReadScoreFile(dir);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], score);
    EXPECT_GT(saved[1], 0);
    EXPECT_EQ(saved[2], 3);
    EXPECT_EQ(saved[3], 4);
    EXPECT_EQ(saved[4], 2);
    EXPECT_EQ(saved[5], 1);
    EXPECT_EQ(saved[6], 0);
    EXPECT_EQ(saved[7], 1);
    EXPECT_EQ(saved[8], 0);
    const ScoreFile after = ReadScoreFileParts(dir);
    if (before) {
        ASSERT_EQ(after.table.size(), 4u);
        ASSERT_EQ(before->table.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(after.table.begin(), after.table.begin() + 3),
                  std::vector<std::string>(before->table.begin(), before->table.begin() + 3));
        EXPECT_EQ(after.entries, before->entries);
    }
    EXPECT_EQ(after.entries.size(), 10u);
    for (const std::string& e : after.entries)
        EXPECT_TRUE(e.find(" ok ") != std::string::npos || e.find(" empty ") != std::string::npos) << e;
}

// After B: the game over cleared the saved game; "E2E" holds the first place
// with B's score at level 5 and valid check words, above A's score, the
// entries before it one place lower; settings and bindings as before.
inline void ExpectScoreFileAfterB(const std::string& dir, long long score, long long scoreOfA,
                                  const ScoreFile& before) {
    EXPECT_GT(score, scoreOfA);
    const std::vector<long long> saved = SavedGame(dir);
    ASSERT_EQ(saved.size(), 9u) << campaign::ReadScoreFile(dir);
    EXPECT_EQ(saved[0], 0);
    const ScoreFile after = ReadScoreFileParts(dir);
    ASSERT_EQ(after.table.size(), 4u);
    ASSERT_EQ(before.table.size(), 4u);
    EXPECT_EQ(after.table[0], "E2E " + std::to_string(score) + " 5");
    EXPECT_EQ(after.table[1], before.table[1]);
    EXPECT_EQ(after.table[2], before.table[2]);
    EXPECT_EQ(after.table[3], before.table[3]);
    ASSERT_EQ(after.entries.size(), 10u) << (after.entries.empty() ? "" : after.entries[0]);
    ASSERT_EQ(before.entries.size(), 10u);
    std::istringstream first(after.entries[0]);
    std::string place, shown, level, extra, check, name;
    first >> place >> shown >> level >> extra >> check >> name;
    EXPECT_EQ(shown + " " + level + " " + check + " " + name, std::to_string(score) + " 5 ok E2E")
        << after.entries[0];
    for (size_t i = 1; i < 10; ++i)
        EXPECT_EQ(WithoutPlace(after.entries[i]), WithoutPlace(before.entries[i - 1]));
}

inline int32_t Int32At(const std::string& hex, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::stoul(hex.substr(2 * (at + i), 2), nullptr, 16);
    return static_cast<int32_t>(v);
}

// The report's 104 bytes of the address's letters decoded by the score-report
// tests' own decoder: every check verifies, and they carry B's score, 150 at
// byte 12, world 3, mission 1 and the name.
inline void ExpectReportOfB(const std::string& dir, const std::string& letters, long long score) {
    ASSERT_EQ(letters.size(), 208u) << letters;
    std::ofstream(dir + "/letters.txt") << letters << "\n";
    const std::string cmd = Python() + " '" + std::string(ZEPH_SOURCE_DIR) +
                            "/tests/resources/score_report_reference.py' decode < '" + dir +
                            "/letters.txt' > '" + dir + "/decoded.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string decoded = campaign::Slurp(dir + "/decoded.txt");
    while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    ASSERT_EQ(decoded.size(), 208u + 3) << decoded;
    EXPECT_EQ(decoded.substr(209), "ok");
    EXPECT_EQ(Int32At(decoded, 0), score);
    EXPECT_EQ(Int32At(decoded, 12), 150);
    EXPECT_EQ(Int32At(decoded, 16), 3);
    EXPECT_EQ(Int32At(decoded, 20), 1);
    EXPECT_EQ(decoded.substr(2 * 76, 8), "45324500");
}

}  // namespace whole_games

// The headless journal over a long run: the latest lines kept in order, every
// line still found, and its memory level however many lines come.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "support/headless_platform.h"

namespace {

using plat::headless::ClearJournal;
using plat::headless::Journal;
using plat::headless::JournalHolds;
using plat::headless::JournalLine;
using plat::headless::kJournalKeptLines;

class HeadlessJournal : public zeph_test::HeadlessPlatformTest {};

TEST_F(HeadlessJournal, ALongRunKeepsTheLatestLinesAndFindsEveryOne) {
    ClearJournal();
    JournalLine("window create 640x480 first");
    const size_t total = 10 * kJournalKeptLines;
    size_t shortest = total, longest = 0;  // once the list is full
    for (size_t i = 1; i < total; ++i) {
        JournalLine("trace controls: " + std::to_string(i % 64));
        if (i < kJournalKeptLines) continue;
        shortest = std::min(shortest, Journal().size());
        longest = std::max(longest, Journal().size());
    }
    EXPECT_GE(shortest, kJournalKeptLines);
    EXPECT_LE(longest, kJournalKeptLines + kJournalKeptLines / 8);
    JournalLine("trace phases: Last");

    const std::vector<std::string>& j = Journal();
    // In order, the newest last, none lost between the kept ones.
    EXPECT_EQ(j.back(), "trace phases: Last");
    for (size_t k = 1; k + 1 < j.size(); ++k)
        EXPECT_EQ(j[k], "trace controls: " + std::to_string((total - (j.size() - 1 - k)) % 64)) << k;
    // The first line is gone from the list but not from the run.
    EXPECT_NE(j.front(), "window create 640x480 first");
    EXPECT_TRUE(JournalHolds("window create 640x480"));
    EXPECT_TRUE(JournalHolds("controls: 63"));
    EXPECT_FALSE(JournalHolds("controls: 64"));

    ClearJournal();
    EXPECT_TRUE(Journal().empty());
    EXPECT_FALSE(JournalHolds("window create"));
    JournalLine("window show");
    EXPECT_EQ(Journal(), std::vector<std::string>{"window show"});
    EXPECT_TRUE(JournalHolds("show"));
}

}  // namespace

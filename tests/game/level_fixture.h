// Fixtures of the level-script tests: a temporary working directory holding
// script files, the committed demo campaign, and compiled snippets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/level_script.h"
#include "lib/archive_writer.h"
#include "lib/level_script_writer.h"
#include "resources/file_layer.h"
#include "resources/script_reader.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"

namespace levelfix {

namespace fs = std::filesystem;

// A fresh directory that is the working directory while the object lives.
using WorkDir = zeph_test::TempWorkDir;

// Every file below dir under its program name (upper case, '\' separators).
inline std::vector<zdat::ScriptFile> ReadTree(const std::string& dir) {
    std::vector<zdat::ScriptFile> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(zdat::ReadBytesFromFile(e.path().string(), &bytes));
        files.push_back({zdat::MemberNameForPath(fs::relative(e.path(), dir).generic_string()),
                         std::string(bytes.begin(), bytes.end())});
    }
    return files;
}

inline std::vector<zdat::ScriptFile> DemoCampaign() {
    return ReadTree(std::string(ZEPH_SOURCE_DIR) + "/tests/data/levels/demo");
}

inline void WriteFiles(const std::vector<zdat::ScriptFile>& files, bool wrap = false) {
    std::string error;
    ASSERT_TRUE(zdat::WriteScriptTree(".", files, wrap, &error)) << error;
}

// Mounts the files as an archive written to `path` in the working directory.
inline void MountFiles(const std::vector<zdat::ScriptFile>& files, bool wrap, const std::string& path) {
    zdat::ArchiveWriter archive;
    std::string error;
    ASSERT_TRUE(zdat::AddScriptFiles(&archive, files, wrap, &error)) << error;
    ASSERT_TRUE(archive.WriteFile(path, &error)) << error;
    ASSERT_EQ(MountArchive(path.c_str()), 1);
}

// The start-up state of the level script, with the work buffer allocated.
class LevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetProgramState();
        ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
    }
    void TearDown() override { zeph_test::ResetProgramState(); }

    // Compiles one level file's text alone (as "T.SCT", read as "T.SCC").
    const LevelRecord& CompileLevel(const std::string& text) {
        WriteFiles({{"T.SCC", text}});
        ClearLevelRecord(&record_);
        std::strcpy(record_.FileName, "T.SCT");
        EXPECT_EQ(ParseLevelFile(&record_), 1);
        return record_;
    }

    WorkDir dir_;
    LevelRecord record_;
};

}  // namespace levelfix

#include "support/shell_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lib/archive_writer.h"
#include "platform/backend.h"
#include "platform/headless/script.h"
#include "shell/shell_script.h"
#include "support/program_state_reset.h"
#include "support/table_fixture.h"

namespace zeph_test {

TempWorkDir::TempWorkDir() {
    char buf[] = "/tmp/zeph_shell_XXXXXX";
    if (mkdtemp(buf)) path_ = buf;
    previous_ = std::filesystem::current_path().string();
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

TempWorkDir::~TempWorkDir() {
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteMinimalArchive(const std::string& dir) {
    // Start-up ends unless the table loads.
    TableMembers members = FixtureTableMembers();
    members["RES\\README.TXT"] = {'z', 'e', 'p', 'h'};
    ASSERT_TRUE(WriteTableArchive(members, dir + "/ZEPHRANT.DAT"));
}

void ShellTest::SetUp() {
    unsetenv("ZEPHRANT_SCORE_DIR");
    unsetenv("ZEPHRANT_INSTALL_PATH");
    unsetenv("ZEPHRANT_LOCK_DIR");
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    plat::headless::ClearScript();
    RegisterShellScriptCommands();
    ResetProgramState();
}

void ShellTest::TearDown() {
    ResetProgramState();
    plat::Shutdown();
}

std::vector<std::string> JournalLinesWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : plat::headless::Journal())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace zeph_test

/*
 * Gives shell tests two ways to run: in process, with the platform started headless or windowed
 * and the program state reset, or as a child process of the real program fed with a script.
 * ProgramScriptTest supplies a temporary directory with an archive for the child runs, whose
 * results come back as exit code, error text and name-value pairs.
 */
#include "support/shell_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "lib/archive_writer.h"
#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/window.h"
#include "shell/main_window.h"
#include "shell/shell_script.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"
#include "support/table_fixture.h"

namespace zeph_test {

// An empty path_ marks failure: the directory could not be made or could not be entered.
TempWorkDir::TempWorkDir() {
    char buf[] = "/tmp/zeph_shell_XXXXXX";
    if (mkdtemp(buf)) path_ = buf;
    previous_ = std::filesystem::current_path().string();
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

TempWorkDir::~TempWorkDir() {
    // Steps out before deleting; if the old directory cannot be entered, nothing is removed. A
    // failed removal is reported through ec and does not throw.
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteMinimalArchive(const std::string& dir) {
    // Start-up ends unless the table loads.
    TableMembers members = FixtureTableMembers();
    // members is a copy, so the shared fixture table does not gain this entry.
    members["RES\\README.TXT"] = {'z', 'e', 'p', 'h'};
    // In a helper a failed ASSERT ends just this function; the caller runs on with the failure
    // recorded.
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
    // Comes before Shutdown, so that the resets run while the platform is still up.
    ResetProgramState();
    plat::Shutdown();
}

std::vector<std::string> JournalLinesWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : plat::headless::Journal())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

ProgramRun RunScript(const std::string& dir, const std::string& script) {
    // The temporary stream closes at the end of the statement, so the script is written out before
    // the program starts.
    std::ofstream(dir + "/run.zs") << script;
    const std::string cmd = "cd '" + dir + "' && '" + ZEPHRANT_PATH +
                            "' --headless --script run.zs /R 2> stderr.txt > stdout.txt";
    ProgramRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(dir + "/stderr.txt");
    std::stringstream text;
    text << err.rdbuf();
    r.errors = text.str();
    std::ifstream out(dir + "/stdout.txt");
    // Reading stops at the first text that is not a name and a whole number; a repeated name keeps
    // its last value.
    std::string name;
    long long value = 0;
    while (out >> name >> value) r.shown[name] = value;
    return r;
}

void ProgramScriptTest::SetUp() {
    // The child process inherits this environment, so the variables are removed here.
    unsetenv("ZEPHRANT_INSTALL_PATH");
    unsetenv("ZEPHRANT_SCORE_DIR");
    unsetenv("ZEPHRANT_LOCK_DIR");
    WriteMinimalArchive(dir_.path());
}

bool OpenWindowedMainWindow(const char* title, plat::WindowProc proc) {
    if (!plat::InitWithArgs({"--windowed"})) return false;
    ResetProgramState();
    Display.width = 640;
    Display.height = 480;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    if (RegisterMainWindowClass(0) != 1 || ::CreateMainWindow(0, 1, title) != 1) return false;
    plat::SetWindowProcedure(plat::MainWindow(), std::move(proc));
    return true;
}

}  // namespace zeph_test

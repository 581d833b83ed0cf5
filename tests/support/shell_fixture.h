// Fixtures of the shell tests: a headless platform with every game value at
// its start, a temporary working directory, and a minimal data archive.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace zeph_test {

// A fresh temporary directory that is the working directory for the
// fixture's life; the old one comes back and the directory goes afterwards.
class TempWorkDir {
  public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// A valid "ZEPHRANT.DAT" at dir/ZEPHRANT.DAT: the fixture table and one small member.
void WriteMinimalArchive(const std::string& dir);

// Starts the headless platform and resets the shell, table, score-file,
// archive and display values; TearDown releases them again.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// One run of the real program, headless, on a script.
struct ProgramRun {
    int exitCode = -1;
    std::string errors;
    std::map<std::string, long long> shown;  // the "show game" lines
};

// Runs the program headless in dir on the script (written as dir/run.zs),
// its output in dir/stdout.txt and dir/stderr.txt.
ProgramRun RunScript(const std::string& dir, const std::string& script);

// A working directory holding the minimal archive, with no install, score or
// lock folder taken from the environment, for runs of the real program.
class ProgramScriptTest : public ::testing::Test {
  protected:
    void SetUp() override;
    TempWorkDir dir_;
};

// Starts the platform windowed with every game value at its start and opens
// the main window at 640 x 480 in 32-bit colour, its messages going to proc
// (which passes them on to MainWindowProc); false when a step fails.
bool OpenWindowedMainWindow(const char* title, plat::WindowProc proc);

// The journal lines starting with prefix, in order.
std::vector<std::string> JournalLinesWith(const std::string& prefix);

}  // namespace zeph_test

// The real program, headless, with a script that starts and closes it: the
// exit code, the shut-down order from its trace, and the score file it wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

// Outcome of one run. An exit code of -1 means there was none to collect: the fork or the wait
// failed, or a signal killed the program.
struct RunResult {
    int exitCode = -1;
    std::vector<std::string> traceLines;
};

// Keeps the startup trace alone, prefix removed. A file that does not exist yet gives an empty
// list, so a caller may poll while the program is still starting.
std::vector<std::string> TraceLines(const std::string& errPath) {
    std::vector<std::string> lines;
    std::ifstream in(errPath);
    // The prefix must begin the line, and its 15 characters are cut: "trace startup: running"
    // becomes "running".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("trace startup: ", 0) == 0) lines.push_back(line.substr(15));
    return lines;
}

// Starts the program in dir with the given arguments (no shell: the arguments
// go straight to the program), its stderr into dir/stderr.txt.
pid_t StartProgram(const std::string& dir, const std::vector<std::string>& args) {
    const std::string errPath = dir + "/stderr.txt";
    const pid_t pid = fork();
    // The child must never return into the test runner, so each failure leaves through _exit,
    // which also skips the exit handlers and the stdio buffers copied from the parent.
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
        // execv takes an array of pointers closed by a null. They borrow the strings of args,
        // which live until the process image is replaced.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZEPHRANT_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEPHRANT_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

// A death by signal gives -1, so an unhandled crash cannot pass for an ordinary exit code.
int WaitExitCode(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The trace is read only after the program has ended, so it is complete.
RunResult RunProgram(const std::string& dir, const std::vector<std::string>& args) {
    RunResult r;
    r.exitCode = WaitExitCode(StartProgram(dir, args));
    r.traceLines = TraceLines(dir + "/stderr.txt");
    return r;
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// program is started on it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class StartupShutdownE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child inherits this environment. Clearing it keeps the user's own folders out of the
        // run, and also the lock folder that the fault test sets in this same process.
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(StartupShutdownE2e, AScriptThatStartsAndClosesExitsZeroAfterTheShutDownInOrder) {
    zeph_test::WriteMinimalArchive(dir_.path());
    WriteText(dir_.path() + "/run.zs",
              "frames 5\n"
              "expect phase Splash\n"
              "expect flag StartupPending 0\n"
              "close\n");
    const RunResult r = RunProgram(dir_.path(), {"--headless", "--script", "run.zs", "--trace=startup"});
    EXPECT_EQ(r.exitCode, 0);
    // The whole list is compared, so a missing, additional or swapped step fails.
    const std::vector<std::string> expected = {
        "running",
        "shut-down end timer period",
        "shut-down save score file",
        "shut-down release display",
        "shut-down restore sticky keys",
        "shut-down release instance lock",
        "shut-down release sound",
        "shut-down wait",
        "shut-down exit",
    };
    EXPECT_EQ(r.traceLines, expected);
    EXPECT_EQ(fs::file_size(dir_.path() + "/CFPB_ZE.DAT"), 1924u);
}

TEST_F(StartupShutdownE2e, NoDataEndsWithCodeZeroAndWritesNothing) {
    // The run ends before "running" is traced. No shut-down step follows, hence no save and no
    // score file.
    WriteText(dir_.path() + "/run.zs", "close\n");
    const RunResult r = RunProgram(dir_.path(), {"--headless", "--script", "run.zs", "--trace=startup"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.traceLines, std::vector<std::string>{"ended: no data archive"});
    EXPECT_FALSE(fs::exists(dir_.path() + "/CFPB_ZE.DAT"));
}

TEST_F(StartupShutdownE2e, AFailedScriptCheckEndsTheRunWithTheScriptCode) {
    zeph_test::WriteMinimalArchive(dir_.path());
    WriteText(dir_.path() + "/run.zs", "expect phase Playing\nclose\n");
    const RunResult r = RunProgram(dir_.path(), {"--headless", "--script", "run.zs"});
    EXPECT_EQ(r.exitCode, 2);
    std::ifstream in(dir_.path() + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("phase is Splash, expected Playing"), std::string::npos) << text.str();
}

TEST_F(StartupShutdownE2e, AProcessorFaultEndsWithCodeOneAndSkipsTheShutDown) {
    zeph_test::WriteMinimalArchive(dir_.path());
    // Enough frames to keep the program busy until the signal arrives.
    WriteText(dir_.path() + "/run.zs", "frames 1000000000\n");
    // The killed run never releases its lock: keep the file in the test's folder.
    setenv("ZEPHRANT_LOCK_DIR", dir_.path().c_str(), 1);
    // A sanitizer build keeps the sanitizer's own fault report; it must end
    // with the sanitizer's exit code 1 rather than an abort.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", (std::string(asan) + ":abort_on_error=0").c_str(), 1);
    const pid_t pid = StartProgram(dir_.path(), {"--headless", "--script", "run.zs", "--trace=startup"});
    ASSERT_GT(pid, 0);
    // Polls every 10 ms, for at most 20 seconds, until the trace shows that start-up is over; a
    // signal sent earlier would test something else.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TraceLines(dir_.path() + "/stderr.txt").empty() && std::chrono::steady_clock::now() < until)
        usleep(10000);
    ASSERT_EQ(TraceLines(dir_.path() + "/stderr.txt"), std::vector<std::string>{"running"});
    kill(pid, SIGSEGV);
    // Code 1 shows that the signal was handled and turned into an exit. Left to its default action
    // it would give -1 here.
    EXPECT_EQ(WaitExitCode(pid), 1);
    EXPECT_EQ(TraceLines(dir_.path() + "/stderr.txt"), std::vector<std::string>{"running"});
    EXPECT_FALSE(fs::exists(dir_.path() + "/CFPB_ZE.DAT"));
}

}  // namespace

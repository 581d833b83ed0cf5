// The single-instance lock, the running-instance search, starting programs
// without a shell, the self-restart, the document opener and the install path.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/instance.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

// When this test program is started by the restart test, it only writes its
// arguments (NUL-separated, as the kernel gives them) to the probe file.
const bool kRestartProbe = [] {
    const char* probe = std::getenv("ZEPH_RESTART_PROBE");
    if (!probe) return false;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << cmdline.rdbuf();
    std::string tmp = std::string(probe) + ".tmp";
    std::ofstream(tmp, std::ios::binary) << ss.str();
    std::rename(tmp.c_str(), probe);
    std::_Exit(0);
}();

// Started as a second instance: tries the lock and reports through the exit
// code (10 got it, 20 refused because it is held, 30 other failure).
const bool kLockProbe = [] {
    const char* name = std::getenv("ZEPH_LOCK_PROBE");
    if (!name) return false;
    // Runs before main: only the lock itself, which needs no set-up (the
    // lock directory comes from ZEPHRANT_LOCK_DIR).
    bool existed = false;
    bool got = plat::AcquireNamedLock(name, &existed);
    std::_Exit(got ? 10 : (existed ? 20 : 30));
}();

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Up to 20 s: a started program may be slow to run on a loaded CI machine.
bool WaitForFile(const fs::path& p) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs a program to its end and returns its exit status (-1 when it cannot run).
int RunToEnd(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zeph-plat-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("ZEPHRANT_LOCK_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        Shutdown();
        unsetenv("ZEPHRANT_LOCK_DIR");
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    fs::path dir;
};

using InstanceLock = TempDir;

TEST_F(InstanceLock, SecondHolderIsRefusedWhileTheFirstHoldsIt) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    bool existed = true;
    ASSERT_TRUE(AcquireNamedLock("ZephrantPBallGameMtx", &existed));
    EXPECT_FALSE(existed);
    fs::path lockFile = dir / "ZephrantPBallGameMtx.lock";
    ASSERT_TRUE(fs::exists(lockFile));

    // The kernel's own view, through util-linux flock.
    EXPECT_EQ(RunToEnd({"flock", "-n", lockFile.string(), "true"}), 1);

    // A second instance (this program started again) is refused and told
    // that the lock exists.
    std::string self = OwnExecutablePath();
    setenv("ZEPH_LOCK_PROBE", "ZephrantPBallGameMtx", 1);
    EXPECT_EQ(RunToEnd({self}), 20);

    // A program started while we hold the lock does not inherit it.
    ASSERT_TRUE(StartProgram("/bin/sleep", {"1"}));
    ReleaseNamedLock();
    EXPECT_FALSE(HoldsNamedLock());
    EXPECT_EQ(RunToEnd({"flock", "-n", lockFile.string(), "true"}), 0);
    EXPECT_EQ(RunToEnd({self}), 10);
    unsetenv("ZEPH_LOCK_PROBE");
    ASSERT_TRUE(AcquireNamedLock("ZephrantPBallGameMtx", &existed));
    EXPECT_FALSE(existed);
}

// Without ZEPHRANT_LOCK_DIR the lock lives in the runtime folder, never in
// the data folder; headless, its name is keyed by the working directory, so
// runs in two folders do not meet while a second run in one folder does.
// Released, the file goes away.
TEST_F(InstanceLock, HeadlessLockLivesInTheRuntimeFolderKeyedByTheDataFolder) {
    unsetenv("ZEPHRANT_LOCK_DIR");
    const fs::path run = dir / "run", data1 = dir / "data1", data2 = dir / "data2";
    for (const fs::path& p : {run, data1, data2}) fs::create_directory(p);
    const std::string oldRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const fs::path oldCwd = fs::current_path();
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    auto files = [](const fs::path& d) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
        return names;
    };
    auto holdIn = [&](const fs::path& data) {
        fs::current_path(data);
        bool existed = true;
        EXPECT_TRUE(AcquireNamedLock("ZephrantPBallGameMtx", &existed)) << data;
        EXPECT_FALSE(existed);
        EXPECT_TRUE(files(data).empty()) << "nothing in the data folder";
        const auto held = files(run);
        EXPECT_EQ(held.size(), 1u);
        return held.empty() ? std::string() : held[0];
    };
    const std::string first = holdIn(data1);
    EXPECT_EQ(first.rfind("ZephrantPBallGameMtx-", 0), 0u) << first;
    EXPECT_EQ(RunToEnd({"flock", "-n", (run / first).string(), "true"}), 1) << "a real kernel lock";
    ReleaseNamedLock();
    EXPECT_TRUE(files(run).empty()) << "released, the file goes away";

    const std::string second = holdIn(data2);
    EXPECT_NE(second, first) << "another folder, another lock";
    ReleaseNamedLock();
    EXPECT_EQ(holdIn(data1), first) << "one folder, one lock";
    ReleaseNamedLock();

    fs::current_path(oldCwd);
    if (oldRuntime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
}

TEST_F(InstanceLock, LockNamesCannotLeaveTheLockDirectory) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    bool existed = true;
    EXPECT_FALSE(AcquireNamedLock("../evil", &existed));
    EXPECT_FALSE(AcquireNamedLock("", &existed));
    EXPECT_FALSE(existed);
}

TEST_F(InstanceLock, RunningInstanceIsFoundThroughItsListener) {
    ASSERT_TRUE(InitWithArgs({"--windowed"}));  // the listener belongs to the real backend
    std::string cls = "ZephTestClass" + std::to_string(getpid());
    EXPECT_FALSE(ActivateRunningInstance(cls.c_str()));
    ASSERT_TRUE(ListenAsInstance(cls.c_str()));
    EXPECT_TRUE(ActivateRunningInstance(cls.c_str()));
    StopListeningAsInstance();
    EXPECT_FALSE(ActivateRunningInstance(cls.c_str()));

    // Runs with lock folders of their own never find each other.
    ASSERT_TRUE(ListenAsInstance(cls.c_str()));
    const std::string other = (dir / "other").string();
    setenv("ZEPHRANT_LOCK_DIR", other.c_str(), 1);
    EXPECT_FALSE(ActivateRunningInstance(cls.c_str()));
    unsetenv("ZEPHRANT_LOCK_DIR");
    EXPECT_FALSE(ActivateRunningInstance(cls.c_str()));
    setenv("ZEPHRANT_LOCK_DIR", dir.c_str(), 1);
    EXPECT_TRUE(ActivateRunningInstance(cls.c_str()));
    StopListeningAsInstance();

    ASSERT_TRUE(InitWithArgs({"--headless"}));
    EXPECT_FALSE(ActivateRunningInstance(cls.c_str()));
    headless::SetRunningInstance(true);
    EXPECT_TRUE(ActivateRunningInstance(cls.c_str()));
}

using Programs = TempDir;

TEST_F(Programs, StartedWithoutAShell) {
    // A program whose path and argument would mean something else to a shell.
    fs::path odd = dir / "my prog; touch pwned $(id)";
    fs::create_symlink("/usr/bin/touch", odd);
    fs::path target = dir / "out file;$HOME";
    ASSERT_TRUE(StartProgram(odd.string(), {target.string()}));
    EXPECT_TRUE(WaitForFile(target));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(StartProgram((dir / "missing").string(), {}));
}

TEST_F(Programs, RestartStartsTheOwnFileWithTheSwitches) {
    ASSERT_TRUE(InitWithArgs({"--windowed", "--trace", "/0"}));
    EXPECT_EQ(RestartArguments({"/R"}), (std::vector<std::string>{"--windowed", "--trace", "/R"}));
    fs::path probe = dir / "probe";
    setenv("ZEPH_RESTART_PROBE", probe.c_str(), 1);
    bool started = RestartSelf({"/R"});
    unsetenv("ZEPH_RESTART_PROBE");
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForFile(probe));
    std::string self = OwnExecutablePath();
    std::string expected = self + '\0' + "--windowed" + '\0' + "--trace" + '\0' + "/R" + '\0';
    EXPECT_EQ(ReadFile(probe), expected);
}

TEST_F(Programs, HeadlessRecordsRestartsDocumentsAndHelp) {
    ASSERT_TRUE(InitWithArgs({"--headless", "/R", "/0"}));
    EXPECT_EQ(GameCommandLine(), "/R /0");
    ASSERT_TRUE(RestartSelf({"/R"}));
    EXPECT_TRUE(OpenDocument("http://example.invalid/hico.php?tt=z&sc=AB"));
    EXPECT_FALSE(OpenDocument("--help"));
    EXPECT_FALSE(OpenDocument(""));
    EXPECT_TRUE(OpenHelp("ZEPHRANT.CHM", "::/Settings.htm"));
    EXPECT_EQ(headless::Journal(), (std::vector<std::string>{
                                       "restart " + OwnExecutablePath() + " --headless /R",
                                       "open http://example.invalid/hico.php?tt=z&sc=AB",
                                       "help ZEPHRANT.CHM ::/Settings.htm",
                                   }));
}

using InstallPath = TempDir;

TEST_F(InstallPath, FromTheEnvironmentThenTheConfigFile) {
    std::string out = "junk";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("ZEPHRANT_INSTALL_PATH");
    EXPECT_FALSE(ReadInstallPathValue(&out));
    EXPECT_EQ(out, "");

    fs::create_directories(dir / "config" / "zephrant");
    std::ofstream(dir / "config" / "zephrant" / "install-path") << "/opt/zephrant game\r\nsecond line\n";
    ASSERT_TRUE(ReadInstallPathValue(&out));
    EXPECT_EQ(out, "/opt/zephrant game");

    setenv("ZEPHRANT_INSTALL_PATH", "/srv/zeph", 1);
    ASSERT_TRUE(ReadInstallPathValue(&out));
    EXPECT_EQ(out, "/srv/zeph");
    setenv("ZEPHRANT_INSTALL_PATH", "", 1);
    EXPECT_FALSE(ReadInstallPathValue(&out));
}

TEST_F(InstallPath, RefusedWhenTooLongOrBroken) {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("ZEPHRANT_INSTALL_PATH");
    fs::create_directories(dir / "config" / "zephrant");
    fs::path file = dir / "config" / "zephrant" / "install-path";
    struct Case {
        std::string content;
        bool ok;
    };
    // The stored size counts the terminating zero: 259 characters are refused.
    const Case cases[] = {
        {"/" + std::string(257, 'a'), true},          // 258 characters
        {"/" + std::string(258, 'a'), false},         // 259
        {"/" + std::string(258, 'a') + "\n", false},  // 259 and a newline
        {"/" + std::string(2000, 'a'), false},        // past the read buffer
        {std::string("/a\0b", 4), false},             // a NUL inside
        {"\n/after/an/empty/line", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        std::string out = "junk";
        EXPECT_EQ(ReadInstallPathValue(&out), c.ok) << c.content.size();
        if (!c.ok) {
            EXPECT_EQ(out, "");
        }
    }
    setenv("ZEPHRANT_INSTALL_PATH", ("/" + std::string(258, 'b')).c_str(), 1);
    std::string out;
    EXPECT_FALSE(ReadInstallPathValue(&out));
    // A directory where the file should be is not a value.
    unsetenv("ZEPHRANT_INSTALL_PATH");
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(ReadInstallPathValue(&out));
}

}  // namespace

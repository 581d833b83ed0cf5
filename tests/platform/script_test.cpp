// The headless driver: backend choice and switch removal, and scripts run
// against a message loop shaped like the game's.
#include "platform/headless/script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "support/headless_platform.h"

using namespace plat;

namespace {

// One row of the switch test. args and env go in; the other four fields are what must come out.
// commandLine is what remains for the game, joined with single spaces, so {"a", "b"} gives "a b".
// switches holds the arguments taken out, in their given order, with a separate value such as
// /dev/null kept as its own element.
struct SwitchCase {
    std::vector<std::string> args;
    const char* env;  // ZEPHRANT_BACKEND, or nullptr
    Backend backend;
    bool windowed;
    std::string commandLine;
    std::vector<std::string> switches;
};

TEST(Backend, ChoiceAndSwitchRemoval) {
    // The rows pit the command line against the environment: --headless wins over "sdl", and
    // --windowed wins over "headless". A script moves the choice to headless even when the
    // environment says "sdl". A switch that is not known, such as --unknown, stays in the game's
    // command line.
    const SwitchCase cases[] = {
        {{"--headless", "/0"}, "sdl", Backend::kHeadless, false, "/0", {"--headless"}},
        {{"/R", "--windowed"}, "headless", Backend::kSdl, true, "/R", {"--windowed"}},
        {{"a", "b"}, "headless", Backend::kHeadless, false, "a b", {}},
        {{}, "sdl", Backend::kSdl, false, "", {}},
        {{}, "windowed", Backend::kSdl, true, "", {}},
        {{"--script=/dev/null", "/0R"}, "sdl", Backend::kHeadless, false, "/0R", {"--script=/dev/null"}},
        {{"--script", "/dev/null", "x/0"},
         nullptr,
         Backend::kHeadless,
         false,
         "x/0",
         {"--script", "/dev/null"}},
        {{"--trace", "--unknown"}, "headless", Backend::kHeadless, false, "--unknown", {"--trace"}},
        // A script in a window only when one is asked for by name.
        {{"--script", "/dev/null"}, "windowed", Backend::kSdl, true, "", {"--script", "/dev/null"}},
        {{"--windowed", "--script", "/dev/null"},
         nullptr,
         Backend::kSdl,
         true,
         "",
         {"--windowed", "--script", "/dev/null"}},
    };
    // The text is copied at once because setenv and unsetenv may invalidate the pointer getenv
    // returned. After the loop the pointer itself is only tested for null, to tell an unset
    // variable from an empty one.
    const char* saved = std::getenv("ZEPHRANT_BACKEND");
    std::string savedValue = saved ? saved : "";
    for (const SwitchCase& c : cases) {
        if (c.env) {
            setenv("ZEPHRANT_BACKEND", c.env, 1);
        } else {
            // A null env stands for a variable that is absent, so a value left by the previous row
            // has to be removed.
            unsetenv("ZEPHRANT_BACKEND");
        }
        // ASSERT rather than EXPECT: the checks below would read the state of a failed start.
        ASSERT_TRUE(InitWithArgs(c.args));
        EXPECT_EQ(ActiveBackend(), c.backend) << c.commandLine;
        EXPECT_EQ(WindowedRequested(), c.windowed) << c.commandLine;
        EXPECT_EQ(GameCommandLine(), c.commandLine);
        EXPECT_EQ(PlatformSwitches(), c.switches) << c.commandLine;
        Shutdown();
    }
    // Trace categories.
    ASSERT_TRUE(InitWithArgs({"--headless", "--trace=phases,commands"}));
    // A list after --trace= turns on just the named categories, while the bare switch further down
    // also turns on "sounds". Trace itself does not filter: the journal gets the "sounds" line
    // although that category is off, so callers ask TraceCategory first if they want to skip it.
    EXPECT_TRUE(TraceCategory("phases"));
    EXPECT_TRUE(TraceCategory("commands"));
    EXPECT_FALSE(TraceCategory("sounds"));
    Trace("sounds", "not asked for");
    EXPECT_EQ(headless::Journal(), (std::vector<std::string>{"trace sounds: not asked for"}));
    // Started again without a Shutdown in between, so a new InitWithArgs has to replace the trace
    // choice of the last one. The start after it, with no --trace, must find the categories off
    // again.
    ASSERT_TRUE(InitWithArgs({"--headless", "--trace"}));
    EXPECT_TRUE(TraceCategory("sounds"));
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    EXPECT_FALSE(TraceCategory("phases"));
    Shutdown();
    // A script switch with no value and one naming a file that cannot be read both make the start
    // itself fail, before any loop runs.
    EXPECT_FALSE(InitWithArgs({"--script"}));
    EXPECT_FALSE(InitWithArgs({"--script", "/nonexistent/script"}));
    // The environment belongs to the whole test process, so it is put back for the tests that run
    // later.
    if (saved) {
        setenv("ZEPHRANT_BACKEND", savedValue.c_str(), 1);
    } else {
        unsetenv("ZEPHRANT_BACKEND");
    }
}

// A main window and a loop like the game's: idle steps count frames and
// sleep 1 ms, as the menu branch of the frame step does.
class Script : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitWithArgs({"--headless"}));
        main = CreateMainWindow("TestClass", "test", 640, 480,
                                [this](WindowId, uint32_t msg, WParam w, LParam l) -> LResult {
                                    Record(msg, w, l);
                                    return 0;
                                });
        ShowMainWindow();
        // Showing the window already delivers messages, activation among them. They are dropped so
        // that the expected logs hold just what a script caused.
        log.clear();
    }
    void TearDown() override { Shutdown(); }

    // Each log entry starts with the count of idle steps so far, which makes timing visible: "@3
    // down 42" is a key press that arrived after three idle steps. Timer messages are counted
    // apart and leave no entry, so they cannot disturb a comparison of the log.
    void Record(uint32_t msg, WParam w, LParam l) {
        std::string at = "@" + std::to_string(idleSteps) + " ";
        switch (msg) {
            case WM_KEYDOWN:
                log.push_back(at + "down " + std::to_string(ScanCodeFromKeyLParam(l)));
                break;
            case WM_KEYUP:
                log.push_back(at + "up " + std::to_string(ScanCodeFromKeyLParam(l)));
                break;
            case WM_ACTIVATEAPP:
                log.push_back(at + "active " + std::to_string(w));
                break;
            case WM_CLOSE:
                log.push_back(at + "close");
                break;
            case WM_CHAR:
                log.push_back(at + "char " + std::string(1, static_cast<char>(w)));
                break;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
                // The position is packed in lParam, x in the low word and y in the high word, so
                // "click 10 20" is logged as "ldown 10,20".
                log.push_back(at + (msg == WM_LBUTTONDOWN ? "ldown " : "rdown ") +
                              std::to_string(LowWord(static_cast<uintptr_t>(l))) + "," +
                              std::to_string(HighWord(static_cast<uintptr_t>(l))));
                break;
            case WM_TIMER:
                ++timerTicks;
                break;
            default:
                break;
        }
    }

    // Loads a script and runs the loop until WM_QUIT, whose wParam is the result. Messages come
    // first; an idle step happens just when the queue is empty. The guard bounds messages and idle
    // steps together, and a loop that never quits fails with -1. idleSteps is not reset here, so
    // it goes on counting over several calls in one test.
    int RunLoop(const std::string& script) {
        std::string error;
        EXPECT_TRUE(headless::LoadScriptText(script, &error)) << error;
        Message m;
        for (int guard = 0; guard < 100000; ++guard) {
            if (PeekMessage(&m)) {
                if (m.message == WM_QUIT) return static_cast<int>(m.wParam);
                DispatchMessage(m);
            } else {
                ++idleSteps;
                SleepMs(1);
            }
        }
        ADD_FAILURE() << "the script never ended the loop";
        return -1;
    }

    WindowId main = 0;
    int idleSteps = 0;
    int timerTicks = 0;
    std::vector<std::string> log;
};

TEST_F(Script, CommandsRunWhenIdleAndFramesCountIdleSteps) {
    int code = RunLoop(
        "key RETURN        # down and up\n"
        "frames 3\n"
        "key down LSHIFT; key up LSHIFT\n"
        "deactivate\n"
        "key SPACE         # the focus is elsewhere: the program sees nothing\n"
        "frames 2\n"
        "activate ; click 10 20 ; rclick 30 40\n"
        "text \"a B\"\n"
        "close\n");
    EXPECT_EQ(code, 0);
    // "frames 3" moves the following commands to @3 and "frames 2" moves the next ones to @5.
    // SPACE leaves no entry because it is sent while inactive. The handler merely logs WM_CLOSE,
    // so code 0 comes from the script reaching its end.
    EXPECT_EQ(log, (std::vector<std::string>{"@0 down 28", "@0 up 28", "@3 down 42", "@3 up 42",
                                             "@3 active 0", "@5 active 1", "@5 ldown 10,20", "@5 rdown 30,40",
                                             "@5 char a", "@5 char  ", "@5 char B", "@5 close"}));
}

TEST_F(Script, TimeAdvancesByTheScriptAndBySleeps) {
    // With a 50 ms period, 1000 ms would hold twenty ticks if missed ones were made up for. The
    // time after the jump, 0.5 ms plus the sleeps, is too short for another tick.
    SetTimer(main, 1, 50);
    double t0 = NowHighResMs();
    EXPECT_EQ(RunLoop("advance 1000\nframes 1\nadvance 0.5\nframes 10\n"), 0);
    // 1000 ms in one jump is one tick; the 11 idle steps each slept 1 ms.
    EXPECT_EQ(timerTicks, 1);
    // Exact equality works because the headless clock moves by what the script and the sleeps add,
    // 1000 + 0.5 + 11 ms, and not by real time.
    EXPECT_DOUBLE_EQ(NowHighResMs(), t0 + 1000.5 + 11);
}

TEST_F(Script, ErrorsEndTheRunWithCodeTwo) {
    // These lines all pass loading, which RunLoop checks, and fail when their turn comes. The
    // "close" after each one would show in the log if the script went on.
    const char* bad[] = {"bogus 1", "frames -1", "key NOSUCHKEY", "advance x", "click 1", "quit a"};
    for (const char* line : bad) {
        log.clear();
        EXPECT_EQ(RunLoop(std::string("frames 1\n") + line + "\nclose\n"), headless::kScriptFailureExitCode)
            << line;
        EXPECT_TRUE(log.empty()) << line;  // nothing after the error ran
        EXPECT_TRUE(headless::ScriptFinished());
    }
    std::string error;
    // An unclosed quote is different: it is found while the text is split, so loading fails and
    // gives a message.
    EXPECT_FALSE(headless::LoadScriptText("key \"RETURN\nframes 1\n", &error));
    EXPECT_NE(error.find("unterminated"), std::string::npos);
}

TEST_F(Script, QuitGivesItsCodeAndOtherModulesAddCommands) {
    std::vector<std::string> seen;
    // The handler holds a reference to the local vector, so it may run only while this test does.
    // It sees arguments with the quotes already removed: "b c" arrives as one argument.
    headless::RegisterScriptCommand("expect-test", [&](const headless::ScriptCall& c) {
        seen.insert(seen.end(), c.args.begin(), c.args.end());
        if (c.args.size() == 1 && c.args[0] == "fail") return headless::ScriptResult::Error("check failed");
        return headless::ScriptResult::WaitFrames(2);
    });
    EXPECT_TRUE(headless::HasScriptCommand("expect-test"));
    EXPECT_EQ(RunLoop("expect-test a \"b c\"\nquit 5\nclose\n"), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b c"}));
    // WaitFrames(2) holds back the "quit 5" for two idle steps. This is checked before the second
    // run, which would go on from the same counter.
    EXPECT_EQ(idleSteps, 2);
    EXPECT_TRUE(log.empty());  // the quit came before the close was posted... and the close never ran
    EXPECT_EQ(RunLoop("expect-test fail\n"), headless::kScriptFailureExitCode);
}

TEST_F(Script, InactiveLoopWaitsForTimersWithoutHanging) {
    // A loop that waits whenever it is idle, as the game's does while inactive.
    SetTimer(main, 1, 50);
    ASSERT_TRUE(headless::LoadScriptText("deactivate\nframes 4\n"));
    double t0 = NowHighResMs();
    Message m;
    int code = -1;
    // The loop is written out here because RunLoop sleeps when idle, and this test needs
    // WaitMessage instead. If waiting did not move time on to the next timer, the guard would run
    // out and code would stay -1.
    for (int guard = 0; guard < 1000; ++guard) {
        if (PeekMessage(&m)) {
            if (m.message == WM_QUIT) {
                code = static_cast<int>(m.wParam);
                break;
            }
            DispatchMessage(m);
        } else {
            WaitMessage();
        }
    }
    EXPECT_EQ(code, 0);
    // Three ticks of the 50 ms timer are the least that four idle waits must bring, hence the 150
    // ms below.
    EXPECT_GE(timerTicks, 3);
    EXPECT_GE(NowHighResMs() - t0, 150.0);
}

TEST(Threads, InlineHeadlessAndRealOtherwise) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    int runs = 0;
    ThreadHandle t = StartThread([&] { ++runs; });
    EXPECT_EQ(runs, 1);  // ran before StartThread returned
    EXPECT_TRUE(ThreadFinished(t));
    // Inline running has to be off first: the next function spins until flag is set, and that
    // happens after StartThread returns, so run inline it would never end.
    SetInlineThreads(false);
    std::atomic<int> flag{0};
    t = StartThread([&] {
        while (flag.load() == 0) {
        }
        flag = 2;
    });
    ASSERT_NE(t, nullptr);
    // This cannot race, since the thread is held in its spin until flag becomes 1 on the next
    // line.
    EXPECT_FALSE(ThreadFinished(t));
    flag = 1;
    JoinThread(t);
    EXPECT_TRUE(ThreadFinished(t));
    EXPECT_EQ(flag.load(), 2);
    Shutdown();
}

TEST(Executable, EndsWithCodeZeroWithoutTheDataArchive) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    // Nothing is put in it, so the program started there finds no data archive and no missing.zs.
    fs::path dir = fs::temp_directory_path() / ("zeph-exe-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string cmd = "cd '" + dir.string() + "' && '" + ZEPHRANT_PATH + "' --headless /0 > out.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    cmd = "cd '" + dir.string() + "' && '" + ZEPHRANT_PATH + "' --script missing.zs > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status and not an exit code, so it is taken apart with the wait
    // macros. The zero in the first run needs no such step.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    fs::remove_all(dir);
}

}  // namespace

namespace {

using SharedFixture = zeph_test::HeadlessPlatformTest;

TEST_F(SharedFixture, CloseRoadEndsTheLoopLikeTheGame) {
    // A window procedure shaped like the game's close road: WM_CLOSE posts
    // WM_DESTROY, whose answer posts the quit message.
    std::vector<uint32_t> seen;
    WindowId w = CreateMainWindow("TestClass", "test", 640, 480,
                                  [&](WindowId self, uint32_t msg, WParam, LParam) -> LResult {
                                      seen.push_back(msg);
                                      if (msg == WM_CLOSE) PostMessage(self, WM_DESTROY, 0, 0);
                                      if (msg == WM_DESTROY) PostQuitMessage(0);
                                      return 0;
                                  });
    ShowMainWindow();
    // The last "frames 1000" must not be played out. The quit message ends the loop first, so the
    // idle count stays at 5.
    zeph_test::LoadScript("frames 5\nclose\nframes 1000\n");
    int idle = 0;
    EXPECT_EQ(zeph_test::RunMessageLoop([&] {
                  // Returning false lets the loop go on; it is the quit message that ends it.
                  ++idle;
                  return false;
              }),
              0);
    EXPECT_EQ(idle, 5);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_CREATE, WM_ACTIVATEAPP, WM_PAINT, WM_CLOSE, WM_DESTROY}));
    // WM_DESTROY is an ordinary posted message here, so the window's record outlives it.
    EXPECT_TRUE(IsWindowRecord(w));
}

}  // namespace

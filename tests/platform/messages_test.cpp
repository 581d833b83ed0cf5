// The message queue: delivery order, sent messages, quit, timers on the
// virtual clock, accelerators.
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless/headless_input.h"
#include "platform/keys.h"
#include "platform/window.h"

using namespace plat;

namespace {

// Starts the platform headless and gives each test a window whose procedure writes what it
// receives into log as short words, such as user2 or timer1. The tests read the delivery order
// from that list.
class Queue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitWithArgs({"--headless"}));
        window = CreateWindowRecord([this](WindowId, uint32_t msg, WParam w, LParam) -> LResult {
            log.push_back(Name(msg, w));
            return 0;
        });
    }
    // Shutdown runs before the fixture is destroyed, while the this captured by the window
    // procedure still points to a live log.
    void TearDown() override { Shutdown(); }

    static std::string Name(uint32_t msg, WParam w) {
        switch (msg) {
            case WM_TIMER:
                return "timer" + std::to_string(w);
            case WM_PAINT:
                return "paint";
            case WM_USER:
                return "user" + std::to_string(w);
            case WM_COMMAND:
                return "command" + std::to_string(LowWord(w));
            default:
                return "msg" + std::to_string(msg);
        }
    }

    // Runs the loop until nothing is waiting; returns the quit code or -1.
    int Drain() {
        Message m;
        // PeekMessage takes the message off the queue by default. The loop stops at WM_QUIT, so
        // whatever ranks behind it stays waiting for the next call.
        while (PeekMessage(&m)) {
            if (m.message == WM_QUIT) {
                log.push_back("quit" + std::to_string(m.wParam));
                return static_cast<int>(m.wParam);
            }
            DispatchMessage(m);
        }
        return -1;
    }

    WindowId window = 0;
    std::vector<std::string> log;
};

TEST_F(Queue, PostedThenQuitThenPaintThenTimer) {
    // The timer is due and the window invalid before anything is posted, so the order seen later
    // comes from rank and not from time.
    SetTimer(window, 1, 50);
    headless::AdvanceMs(50);
    InvalidateWindow(window);
    InvalidateWindow(window);  // one paint however often invalidated
    PostMessage(window, WM_USER, 1, 0);
    PostMessage(window, WM_USER, 2, 0);
    PostQuitMessage(7);
    PostMessage(window, WM_USER, 3, 0);  // posted after the quit: still comes first
    EXPECT_EQ(Drain(), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"user1", "user2", "user3", "quit7"}));
    log.clear();
    EXPECT_EQ(Drain(), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"paint", "timer1"}));
}

TEST_F(Queue, SentMessageRunsInsideTheSender) {
    // While handling a posted message, the procedure sends another and posts
    // a third: the sent one runs before SendMessage returns, the posted one
    // only after the current message is done.
    WindowId target = CreateWindowRecord([&](WindowId self, uint32_t msg, WParam w, LParam) -> LResult {
        if (msg == WM_USER && w == 1) {
            log.push_back("begin1");
            // Posted first and yet run last: it waits in the queue until this call has returned to
            // the loop, whereas message 2 is handled on the spot.
            PostMessage(self, WM_USER, 3, 0);
            LResult r = SendMessage(self, WM_USER, 2, 0);
            log.push_back("sent returned " + std::to_string(r));
            log.push_back("end1");
        } else if (msg == WM_USER) {
            log.push_back("user" + std::to_string(w));
            // A value that depends on w shows that SendMessage hands back the answer of the
            // procedure it ran: 40 + 2 = 42.
            return 40 + static_cast<LResult>(w);
        }
        return 0;
    });
    PostMessage(target, WM_USER, 1, 0);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"begin1", "user2", "sent returned 42", "end1", "user3"}));
}

TEST_F(Queue, MessageSentFromAnotherThreadRunsOnTheLoopBeforePostedOnes) {
    // Written by the procedure, which has to run on the thread that works the loop and not on the
    // sender's. That is also why log needs no lock here.
    std::thread::id ranOn;
    WindowId target = CreateWindowRecord([&](WindowId, uint32_t msg, WParam w, LParam) -> LResult {
        if (msg == WM_USER) {
            ranOn = std::this_thread::get_id();
            log.push_back("user" + std::to_string(w));
        }
        return 99;
    });
    PostMessage(target, WM_USER, 1, 0);
    LResult answer = 0;
    // The sender blocks until this thread has run the procedure, so the queue must be looked at
    // before the join.
    std::thread sender([&] { answer = SendMessage(target, WM_USER, 2, 0); });
    // Looking at the queue runs what other threads sent; the posted message
    // stays where it is.
    for (int i = 0; i < 5000 && log.empty(); ++i) {
        Message m;
        // With false the posted message stays queued. The sent one runs inside this call, which
        // fills log and ends the loop; until then it tries up to 5000 times, 1 ms apart.
        PeekMessage(&m, false);
        if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    EXPECT_EQ(answer, 99);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"user2", "user1"}));
}

TEST_F(Queue, QuitEndsGetMessageLoop) {
    PostMessage(window, WM_USER, 1, 0);
    PostQuitMessage(3);
    Message m;
    int dispatched = 0;
    // GetMessage returns false for WM_QUIT but still fills in m, so the exit code can be read from
    // wParam after the loop.
    while (GetMessage(&m)) {
        DispatchMessage(m);
        ++dispatched;
    }
    EXPECT_EQ(dispatched, 1);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

int CountTimers(double totalMs, double stepMs, std::vector<std::string>& log, WindowId window) {
    // Setting timer 1 again restarts it, so each count begins with a full 50 ms period, whatever
    // the previous call left over.
    SetTimer(window, 1, 50);
    log.clear();
    // Each round advances the clock once and then empties the queue, so a step is one poll. 1000
    // ms in steps of 120 takes 9 rounds, the last beginning at t = 960.
    for (double t = 0; t < totalMs; t += stepMs) {
        headless::AdvanceMs(stepMs);
        Message m;
        while (PeekMessage(&m)) DispatchMessage(m);
    }
    int n = 0;
    for (const std::string& s : log) n += s == "timer1";
    return n;
}

TEST_F(Queue, TimerFiresOncePerPeriodAndCoalescesAJump) {
    EXPECT_EQ(CountTimers(1000, 50, log, window), 20);
    EXPECT_EQ(CountTimers(1000, 1000, log, window), 1);
    // Steps that do not divide the period: one message per period passed.
    EXPECT_EQ(CountTimers(1000, 10, log, window), 20);
    EXPECT_EQ(CountTimers(1000, 120, log, window), 9);  // 9 polls, each with at least one period due
    // A jump of thirty years past a 1 ms timer is still one message, at once.
    SetTimer(window, 2, 1);
    headless::AdvanceMs(1e12);
    log.clear();
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"timer2", "timer1"}));  // the one due first comes first
    // Both timers are set to a future time again; the missed periods are not made up.
    EXPECT_GT(MsUntilNextTimer(), 0.0);
}

TEST_F(Queue, TimerKeepsItsPhaseAndCanBeKilledOrRestarted) {
    SetTimer(window, 5, 50);
    headless::AdvanceMs(49);
    EXPECT_EQ(Drain(), -1);
    EXPECT_TRUE(log.empty());
    headless::AdvanceMs(1);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"timer5"}));
    // Restarting at 80 ms replaces the old period, which would have ended at 100. The new one ends
    // at 180, so at 179 nothing has come and 1 ms is left.
    headless::AdvanceMs(30);
    SetTimer(window, 5, 100);  // restarted: due 100 ms from now
    headless::AdvanceMs(99);
    log.clear();
    Drain();
    EXPECT_TRUE(log.empty());
    EXPECT_DOUBLE_EQ(MsUntilNextTimer(), 1.0);
    EXPECT_TRUE(KillTimer(window, 5));
    EXPECT_FALSE(KillTimer(window, 5));
    headless::AdvanceMs(1000);
    Drain();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(MsUntilNextTimer(), -1.0);
}

TEST_F(Queue, WaitMessageLetsVirtualTimePassToTheNextTimer) {
    SetTimer(window, 1, 50);
    double before = headless::TimeMs();
    // Nothing is queued, so the wait moves the virtual clock to the moment timer 1 is due. The
    // message itself is left for the loop to fetch.
    WaitMessage();
    EXPECT_DOUBLE_EQ(headless::TimeMs(), before + 50);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"timer1"}));
}

TEST_F(Queue, DestroyedWindowLosesItsMessagesAndTimers) {
    WindowId other = CreateWindowRecord([&](WindowId, uint32_t, WParam, LParam) -> LResult {
        log.push_back("other");
        return 0;
    });
    PostMessage(other, WM_USER, 1, 0);
    SetTimer(other, 1, 10);
    PostMessage(window, WM_USER, 2, 0);
    DestroyWindowRecord(other);
    EXPECT_FALSE(PostMessage(other, WM_USER, 3, 0));
    // The 0 alone would not prove much, as the procedure returns 0 too; that it did not run shows
    // in log, which must not contain other.
    EXPECT_EQ(SendMessage(other, WM_USER, 3, 0), 0);
    headless::AdvanceMs(100);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"user2"}));
}

TEST_F(Queue, SleepAdvancesTheVirtualClocks) {
    double t0 = NowHighResMs();
    uint32_t m0 = MultimediaTimeMs();
    EXPECT_DOUBLE_EQ(t0, kClockOriginMs);
    SleepMs(250);
    EXPECT_DOUBLE_EQ(NowHighResMs(), t0 + 250);
    EXPECT_EQ(MultimediaTimeMs(), m0 + 250);
    headless::SetTimeMs(t0);  // never backwards
    EXPECT_DOUBLE_EQ(NowHighResMs(), t0 + 250);
    // The multimedia clock counts whole milliseconds, so half a millisecond shows in the
    // high-resolution time alone.
    headless::AdvanceMs(0.5);
    EXPECT_DOUBLE_EQ(NowHighResMs(), t0 + 250.5);
    EXPECT_EQ(MultimediaTimeMs(), m0 + 250);
}

class Accelerators : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitWithArgs({"--headless"}));
        main = CreateMainWindow("TestClass", "test", 640, 480,
                                [this](WindowId, uint32_t msg, WParam w, LParam) -> LResult {
                                    if (msg == WM_COMMAND) commands.push_back(w);
                                    return 0;
                                });
        ShowMainWindow();
        Message m;
        while (PeekMessage(&m)) DispatchMessage(m);  // the first paint
    }
    void TearDown() override { Shutdown(); }

    // Runs the loop as the game does: accelerators first.
    int Loop() {
        const AcceleratorTable* table = LoadAcceleratorTable("ACCELERATORS_1");
        Message m;
        int translated = 0;
        while (PeekMessage(&m) && m.message != WM_QUIT) {
            // The accelerator table gets each message before dispatch; a translated one is
            // finished and must not be dispatched as well.
            if (TranslateAccelerator(main, table, m)) {
                ++translated;
                continue;
            }
            DispatchMessage(m);
        }
        return translated;
    }

    WindowId main = 0;
    std::vector<WParam> commands;
};

TEST_F(Accelerators, F1GivesCommand106OnlyWithoutModifiers) {
    ASSERT_NE(LoadAcceleratorTable("ACCELERATORS_1"), nullptr);
    EXPECT_EQ(LoadAcceleratorTable("OTHER"), nullptr);
    headless::KeyDown(SCAN_F1);
    headless::KeyUp(SCAN_F1);
    EXPECT_EQ(Loop(), 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LowWord(commands[0]), 106);
    EXPECT_EQ(HighWord(commands[0]), 1);

    commands.clear();
    // 29 and 56 are the left Ctrl and left Alt codes. Each modifier is held from before F1 goes
    // down until after it is released, so the key state seen with F1 includes it.
    for (uint8_t modifier : {SCAN_LSHIFT, uint8_t{29}, uint8_t{56}}) {
        headless::KeyDown(modifier);
        headless::KeyDown(SCAN_F1);
        headless::KeyUp(SCAN_F1);
        headless::KeyUp(modifier);
        Loop();
    }
    EXPECT_TRUE(commands.empty());
}

TEST_F(Accelerators, FirstActivationIsSentWhenTheWindowIsShown) {
    EXPECT_TRUE(ProgramIsActive());
    headless::SetActive(true);  // no change, nothing posted
    headless::SetActive(false);
    std::vector<std::pair<uint32_t, WParam>> seen;
    // The procedure is swapped after the calls above, so it sees the change only if that was
    // posted and not delivered at once.
    SetWindowProcedure(main, [&](WindowId, uint32_t msg, WParam w, LParam) -> LResult {
        seen.push_back({msg, w});
        return 0;
    });
    Message m;
    while (PeekMessage(&m) && m.message != WM_QUIT) DispatchMessage(m);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, WM_ACTIVATEAPP);
    EXPECT_EQ(seen[0].second, 0u);
}

TEST_F(Accelerators, MouseMovesCoalesceButClicksKeepTheirPlace) {
    std::vector<std::pair<uint32_t, LParam>> seen;
    std::vector<uint32_t> cursorAsks;
    SetWindowProcedure(main, [&](WindowId w, uint32_t msg, WParam wp, LParam l) -> LResult {
        // Cursor questions are kept apart so that seen holds the mouse messages alone. The low
        // word of l is the hit area, the high word the mouse message being asked about; returning
        // 1 means handled.
        if (msg == WM_SETCURSOR) {
            EXPECT_EQ(wp, static_cast<WParam>(w));
            EXPECT_EQ(LowWord(static_cast<uintptr_t>(l)), HTCLIENT);
            cursorAsks.push_back(HighWord(static_cast<uintptr_t>(l)));
            return 1;
        }
        seen.push_back({msg, l});
        return 0;
    });
    headless::MouseMove(1, 1);
    headless::MouseMove(2, 2);
    // A left button press at (3, 4). It also moves the pointer, which is why the merged move
    // before it reports (3, 4) and not (2, 2).
    headless::MouseButton(false, true, 3, 4);
    headless::MouseMove(5, 6);
    Message m;
    while (PeekMessage(&m) && m.message != WM_QUIT) DispatchMessage(m);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, WM_MOUSEMOVE);
    EXPECT_EQ(seen[0].second, MakeMouseLParam(3, 4));  // only the latest position
    EXPECT_EQ(seen[1].first, WM_LBUTTONDOWN);
    EXPECT_EQ(LowWord(static_cast<uintptr_t>(seen[1].second)), 3);
    EXPECT_EQ(HighWord(static_cast<uintptr_t>(seen[1].second)), 4);
    EXPECT_EQ(seen[2].first, WM_MOUSEMOVE);  // a move after the click is not merged into the one before
    EXPECT_EQ(seen[2].second, MakeMouseLParam(5, 6));
    // Each mouse message was preceded by the cursor question about it.
    EXPECT_EQ(cursorAsks, (std::vector<uint32_t>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE}));
}

}  // namespace

// Stands outside the fixtures because the start without focus has to be chosen before the window
// is shown, which Accelerators does in SetUp. It therefore starts and shuts down the platform
// itself.
TEST(HeadlessWindow, AWindowShownWithoutTheFocusStaysInactiveUntilItGetsIt) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    headless::SetStartsActive(false);
    std::vector<std::pair<uint32_t, WParam>> seen;
    const WindowId main = CreateMainWindow("TestClass", "test", 640, 480,
                                           [&](WindowId, uint32_t msg, WParam w, LParam) -> LResult {
                                               if (msg == WM_ACTIVATEAPP) seen.push_back({msg, w});
                                               return 0;
                                           });
    ASSERT_NE(main, 0);
    ShowMainWindow();
    Message m;
    while (PeekMessage(&m) && m.message != WM_QUIT) DispatchMessage(m);
    EXPECT_FALSE(ProgramIsActive());
    EXPECT_TRUE(seen.empty());
    uint8_t keys[256];
    EXPECT_FALSE(ReadKeyboardState(keys));  // the keyboard reads only for the active program

    // Gaining the focus queues a single activation with wParam 1, and after it the keyboard can be
    // read.
    headless::SetActive(true);
    while (PeekMessage(&m) && m.message != WM_QUIT) DispatchMessage(m);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 1u);
    EXPECT_TRUE(ReadKeyboardState(keys));
    Shutdown();
}

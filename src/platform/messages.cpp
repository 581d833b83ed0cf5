/*
 * Keeps the message queue, window records and timers under one mutex and delivers messages to
 * window procedures. PeekMessage pumps the backend, runs what other threads have sent, then takes
 * one item from the posted queue, the quit flag, the paint flags or the timers; GetMessage repeats
 * that with WaitMessage in between. Quit, paint and timer messages made here are not queued but
 * built from a flag or a due time when their turn comes. Procedures run with the mutex released,
 * so they can call back into these functions.
 */
#include "platform/messages.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/backend.h"
#include "platform/backend_internal.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/headless/script.h"
#include "platform/keys.h"
#include "platform/platform_internal.h"
#include "platform/window.h"

namespace plat {

namespace {

struct WindowRec {
    WindowProc proc;
    WindowId owner = 0;
    // A flag rather than a queued message, so repeated invalidations merge into one WM_PAINT.
    bool invalid = false;
};

struct Timer {
    WindowId window;
    uint32_t id;
    double periodMs;
    // An absolute time on the NowHighResMs clock, not a remaining delay.
    double dueMs;
};

// A message sent from another thread; its sender waits for done.
struct SentItem {
    Message msg;
    LResult result = 0;
    bool done = false;
};

std::mutex g_mutex;  // guards everything below
// Shared by all waiting senders: each notification wakes them all, and each checks its own item's
// done.
std::condition_variable g_sentDone;
std::map<WindowId, WindowRec> g_windows;
// Starts at 1 because 0 means no window. Ids are not reused until ResetQueue, so a stale id does
// not reach a newer window.
WindowId g_nextWindow = 1;
std::deque<Message> g_posted;
std::deque<SentItem*> g_sent;
bool g_quitPending = false;
int32_t g_quitCode = 0;
std::vector<Timer> g_timers;
// Holds the empty thread id until a thread is set or first polls.
std::thread::id g_uiThread;
// Key state as of the last key message taken from the queue, as a window
// procedure sees it (not the keyboard's state at this very moment).
uint8_t g_syncKeys[256] = {};

// The caller holds the lock. The key is taken from lParam rather than wParam, so left and right
// Shift are tracked separately. WM_CHAR needs its own exclusion because its number lies between
// the key messages.
void NoteKeyMessage(const Message& m) {
    if (m.message < WM_KEYDOWN || m.message > WM_SYSKEYUP || m.message == WM_CHAR) return;
    bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    g_syncKeys[ScanCodeFromKeyLParam(m.lParam)] = down ? 0x80 : 0;
}

WindowProc ProcOf(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    // Returns a copy, so a procedure can be called without the lock and stays alive even if it
    // replaces itself or destroys its window while running.
    return it == g_windows.end() ? WindowProc() : it->second.proc;
}

LResult CallProc(const Message& m) {
    WindowProc proc = ProcOf(m.window);
    if (!proc) return 0;
    return proc(m.window, m.message, m.wParam, m.lParam);
}

// Runs the messages other threads sent; user-interface thread only.
void RunSentMessages() {
    for (;;) {
        SentItem* item = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_sent.empty()) return;
            item = g_sent.front();
            // Unlinked before it runs, so a procedure that polls for messages itself does not run
            // the same item again.
            g_sent.pop_front();
        }
        LResult r = CallProc(item->msg);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // The answer and done are set under one lock, so a sender that sees done also sees the
            // result.
            item->result = r;
            item->done = true;
        }
        // The item must not be touched from here on: it lives on the sender's stack, and the
        // sender may already have returned.
        g_sentDone.notify_all();
    }
}

// The earliest due timer at time now, or g_timers.end(). Caller holds the lock.
std::vector<Timer>::iterator DueTimer(double now) {
    auto best = g_timers.end();
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
        // With equal due times the strict comparison keeps the timer nearer the front of the list.
        if (it->dueMs <= now && (best == g_timers.end() || it->dueMs < best->dueMs)) best = it;
    }
    return best;
}

// Takes the next queued, quit, paint or timer message.
bool TakeNext(Message* out, bool remove) {
    // With remove false nothing below is changed: the message, flag or due timer stays and can be
    // returned again.
    double now = NowHighResMs();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_posted.empty()) {
        *out = g_posted.front();
        if (remove) {
            g_posted.pop_front();
            NoteKeyMessage(*out);
        }
        return true;
    }
    // The code passes through uint32_t so that a negative one is not sign-extended in a 64-bit
    // wParam: -1 arrives as 0xFFFFFFFF.
    if (g_quitPending) {
        *out = Message{0, WM_QUIT, static_cast<WParam>(static_cast<uint32_t>(g_quitCode)), 0};
        if (remove) g_quitPending = false;
        return true;
    }
    for (auto& [id, w] : g_windows) {
        if (w.invalid) {
            *out = Message{id, WM_PAINT, 0, 0};
            // Cleared when the message is taken, not when painting ends, so an invalidation made
            // during painting brings another WM_PAINT.
            if (remove) w.invalid = false;
            return true;
        }
    }
    auto t = DueTimer(now);
    if (t != g_timers.end()) {
        *out = Message{t->window, WM_TIMER, t->id, 0};
        if (remove) {
            // One message however many periods passed; the phase is kept.
            double periods = std::floor((now - t->dueMs) / t->periodMs) + 1.0;
            // With a period of 10, due at 100 and taken at 135, floor(3.5) + 1 = 4 periods move
            // the due time to 140. Taken exactly at 100, it moves to 110.
            t->dueMs += periods * t->periodMs;
            if (t->dueMs <= now) t->dueMs = now + t->periodMs;  // rounding at huge times
        }
        return true;
    }
    return false;
}

bool AnythingWaiting() {
    double now = NowHighResMs();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Sent messages count although TakeNext does not return them: WaitMessage has to end so that
    // the next PeekMessage can run them and release their senders.
    if (!g_posted.empty() || g_quitPending || !g_sent.empty()) return true;
    for (auto& [id, w] : g_windows)
        if (w.invalid) return true;
    return DueTimer(now) != g_timers.end();
}

}  // namespace

namespace detail {

void SetUserInterfaceThread() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_uiThread = std::this_thread::get_id();
}

void PostInputMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_windows.count(window)) return;
    // Only the latest mouse position matters, as with any window system.
    if (message == WM_MOUSEMOVE && !g_posted.empty() && g_posted.back().message == WM_MOUSEMOVE &&
        g_posted.back().window == window) {
        // Merges only with the last queued message, so moves before and after a click stay apart
        // and keep their order.
        g_posted.back().wParam = wParam;
        g_posted.back().lParam = lParam;
        return;
    }
    g_posted.push_back(Message{window, message, wParam, lParam});
}

void ResetQueue() {
    // The user-interface thread is kept, while window ids start again at 1, so ids from before the
    // reset must not be used afterwards.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows.clear();
    g_nextWindow = 1;
    g_posted.clear();
    for (SentItem* item : g_sent) item->done = true;  // senders give up with 0
    g_sent.clear();
    g_sentDone.notify_all();
    g_quitPending = false;
    g_quitCode = 0;
    g_timers.clear();
    std::memset(g_syncKeys, 0, sizeof g_syncKeys);
}

bool KeyDownAtMessageTime(uint8_t scan) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_syncKeys[scan] != 0;
}

}  // namespace detail

WindowId CreateWindowRecord(WindowProc proc, WindowId owner) {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowId id = g_nextWindow++;
    g_windows[id] = WindowRec{std::move(proc), owner, false};
    return id;
}

void DestroyWindowRecord(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Items in g_sent are left alone: one for this window still runs, finds no procedure and
    // answers 0, which releases its sender.
    g_windows.erase(window);
    g_timers.erase(
        std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.window == window; }),
        g_timers.end());
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                  [&](const Message& m) { return m.window == window; }),
                   g_posted.end());
}

bool IsWindowRecord(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_windows.count(window) != 0;
}

void SetWindowProcedure(WindowId window, WindowProc proc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it != g_windows.end()) it->second.proc = std::move(proc);
}

WindowId WindowOwner(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    return it == g_windows.end() ? 0 : it->second.owner;
}

LResult DefaultWindowProc(WindowId window, uint32_t message, WParam wParam, LParam) {
    // The window's own cursor, the arrow, shows unless the procedure hid it.
    if (message == WM_SETCURSOR) ShowCursor(true);
    // Whatever covered the window is gone: the last presented picture shows again.
    if (message == WM_PAINT && window == MainWindow()) PresentScreen();
    if (message == WM_SYSCOMMAND) {
        // Masks off the low four bits before comparing: 0xF063 becomes 0xF060, SC_CLOSE.
        uint32_t cmd = static_cast<uint32_t>(wParam) & 0xFFF0;
        // Posted rather than sent, so messages already queued are handled before WM_CLOSE.
        if (cmd == SC_CLOSE) PostMessage(window, WM_CLOSE, 0, 0);
        if (cmd == SC_MINIMIZE && window == MainWindow()) MinimizeMainWindow();
        if (cmd == SC_RESTORE && window == MainWindow()) RestoreMainWindow();
    }
    return 0;
}

bool PostMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_windows.count(window)) return false;
        g_posted.push_back(Message{window, message, wParam, lParam});
    }
    // Must come after the block above has released the mutex, because OnUserInterfaceThread locks
    // it again and std::mutex is not recursive.
    if (!OnUserInterfaceThread()) detail::WakeUserInterfaceThread();
    return true;
}

LResult SendMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam) {
    Message m{window, message, wParam, lParam};
    if (OnUserInterfaceThread()) return CallProc(m);
    // g_sent holds a pointer to this local, which is valid only because the function does not
    // return until done is set.
    SentItem item;
    item.msg = m;
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_windows.count(window)) return 0;
    g_sent.push_back(&item);
    lock.unlock();
    detail::WakeUserInterfaceThread();
    lock.lock();
    // The condition is tested before sleeping, so an answer that came while the lock was free is
    // not missed.
    g_sentDone.wait(lock, [&] { return item.done; });
    return item.result;
}

void PostQuitMessage(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Only a flag and a code are kept, so a second call before the quit is taken just replaces
        // the code.
        g_quitPending = true;
        g_quitCode = code;
    }
    if (!OnUserInterfaceThread()) detail::WakeUserInterfaceThread();
}

bool PeekMessage(Message* out, bool remove) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The first thread to poll becomes the user-interface thread unless one was set earlier.
        if (g_uiThread == std::thread::id()) g_uiThread = std::this_thread::get_id();
    }
    Message m;
    if (!out) out = &m;
    detail::PumpBackend(false, 0);
    RunSentMessages();
    bool got = TakeNext(out, remove);
    if (!got) {
        // Idle: the headless script gets its turn.
        if (detail::PumpBackend(true, 0)) return false;
        // The idle pump may have brought in new messages, so both sources are tried once more, in
        // the same order.
        RunSentMessages();
        got = TakeNext(out, remove);
    }
    // As a mouse message is taken, the window is asked for its cursor first.
    if (got && remove && out->message >= WM_MOUSEMOVE && out->message <= WM_RBUTTONUP)
        SendMessage(out->window, WM_SETCURSOR, static_cast<WParam>(out->window),
                    static_cast<LParam>(HTCLIENT | (out->message << 16)));
    return got;
}

void WaitMessage() {
    for (;;) {
        if (AnythingWaiting()) return;
        // A true answer ends the wait without another check, so callers must accept that the next
        // PeekMessage may find nothing, as GetMessage's loop does.
        if (detail::Ops().waitForMessage(MsUntilNextTimer())) return;
    }
}

bool GetMessage(Message* out) {
    Message m;
    if (!out) out = &m;
    while (!PeekMessage(out, true)) WaitMessage();
    return out->message != WM_QUIT;
}

bool TranslateMessage(const Message&) { return false; }

LResult DispatchMessage(const Message& message) {
    if (message.message == WM_QUIT) return 0;
    return CallProc(message);
}

bool MessagePending() { return AnythingWaiting(); }

void InvalidateWindow(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it != g_windows.end()) it->second.invalid = true;
}

void ValidateWindow(WindowId window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it != g_windows.end()) it->second.invalid = false;
}

bool SetTimer(WindowId window, uint32_t id, uint32_t periodMs) {
    double now = NowHighResMs();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_windows.count(window)) return false;
    // A period of 0 is raised to 1, since TakeNext divides by it.
    double period = std::max<uint32_t>(periodMs, 1);
    for (Timer& t : g_timers) {
        if (t.window == window && t.id == id) {
            t.periodMs = period;
            // A restart counts a full new period from now and drops whatever was left of the old
            // one.
            t.dueMs = now + period;
            return true;
        }
    }
    g_timers.push_back(Timer{window, id, period, now + period});
    return true;
}

bool KillTimer(WindowId window, uint32_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find_if(g_timers.begin(), g_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == g_timers.end()) return false;
    // No queued WM_TIMER needs removing, because TakeNext builds one only while the timer exists.
    g_timers.erase(it);
    return true;
}

double MsUntilNextTimer() {
    double now = NowHighResMs();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_timers.empty()) return -1.0;
    double best = g_timers.front().dueMs;
    for (const Timer& t : g_timers) best = std::min(best, t.dueMs);
    // An overdue timer gives 0, never a negative number, so -1 can only mean that there is no
    // timer.
    return std::max(0.0, best - now);
}

bool OnUserInterfaceThread() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Until a thread has been recorded every thread passes, and SendMessage then runs the
    // procedure directly in the caller.
    return g_uiThread == std::thread::id() || g_uiThread == std::this_thread::get_id();
}

namespace {
const AcceleratorEntry kAccelerators1[] = {{VK_F1, 106}};
// The 1 is the number of entries and must grow with kAccelerators1, since TranslateAccelerator
// reads exactly that many.
const AcceleratorTable kAcceleratorTable1 = {kAccelerators1, 1};
}  // namespace

const AcceleratorTable* LoadAcceleratorTable(const char* name) {
    if (name && std::string(name) == "ACCELERATORS_1") return &kAcceleratorTable1;
    return nullptr;
}

bool TranslateAccelerator(WindowId window, const AcceleratorTable* table, const Message& message) {
    if (!table || !window) return false;
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (ShiftHeld() || ControlHeld() || AltHeld()) return false;
    for (int i = 0; i < table->count; ++i) {
        if (table->entries[i].virtualKey == message.wParam) {
            // Sent, not posted, so the command has been handled by the time this returns. For F1
            // the wParam is 0x1006A: command 106 (0x6A) with 1 in the high word.
            SendMessage(window, WM_COMMAND, MakeWParam(table->entries[i].command, 1), 0);
            return true;
        }
    }
    return false;
}

}  // namespace plat

// The headless table: a virtual clock, scripted input, the journal in place
// of everything a real system would show or start.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/backend.h"
#include "platform/backend_internal.h"
#include "platform/clock.h"
#include "platform/display_present.h"
#include "platform/headless/headless_input.h"
#include "platform/headless/script.h"
#include "platform/platform_internal.h"
#include "platform/window.h"

namespace plat {

namespace {

std::atomic<double> g_virtualMs{kClockOriginMs};
// The calendar of a headless run starts at a fixed moment, so installation
// ids and the like repeat from run to run.
std::atomic<int64_t> g_calendarAtOrigin{1000000000};

std::mutex g_journalMutex;
// The latest lines in order, for tests to read; a long run (a soak writes a
// controls line every frame) drops the oldest ones.
std::vector<std::string> g_journal;
// Every distinct line since the last clear: all that "expect journal" asks,
// and small even for a long run, whose lines repeat.
std::unordered_set<std::string> g_journalSeen;

// ZEPHRANT_JOURNAL=FILE: every journal line also goes to FILE as it comes, so
// a test outside the process sees the lines of the shut-down too (a restart).
std::FILE* JournalFile() {
    static std::FILE* file = [] {
        const char* path = std::getenv("ZEPHRANT_JOURNAL");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    return file;
}

}  // namespace

namespace headless {

double TimeMs() { return g_virtualMs.load(); }

void AdvanceMs(double ms) {
    if (!(ms > 0.0)) return;  // also refuses NaN
    double cur = g_virtualMs.load();
    while (!g_virtualMs.compare_exchange_weak(cur, cur + ms)) {
    }
}

void SetTimeMs(double ms) {
    double cur = g_virtualMs.load();
    while (ms > cur && !g_virtualMs.compare_exchange_weak(cur, ms)) {
    }
}

void SetCalendarSeconds(int64_t seconds) { g_calendarAtOrigin = seconds; }

const std::vector<std::string>& Journal() { return g_journal; }

bool JournalHolds(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    for (const std::string& line : g_journalSeen)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void ClearJournal() {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    g_journal.clear();
    g_journalSeen.clear();
}

void JournalLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    // The oldest go an eighth at a time: a line costs a few moves, and the
    // journal's memory stays level.
    if (g_journal.size() >= kJournalKeptLines + kJournalKeptLines / 8)
        g_journal.erase(g_journal.begin(), g_journal.begin() + kJournalKeptLines / 8);
    g_journal.push_back(line);
    g_journalSeen.insert(line);
    if (std::FILE* f = JournalFile()) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fflush(f);
    }
}

}  // namespace headless

namespace detail {

namespace {

bool CreateWindow(const char*, const char* title, int width, int height) {
    headless::JournalLine("window create " + std::to_string(width) + "x" + std::to_string(height) + " " +
                          title);
    return true;
}

void DestroyWindow() {}

bool ShowWindow() {
    headless::JournalLine("window show");
    return headless::StartsActive();
}

void MinimizeWindow() { headless::SetMinimized(true); }
void RestoreWindow() { headless::SetMinimized(false); }

void SetWindowSize(int width, int height) {
    headless::JournalLine("window size " + std::to_string(width) + "x" + std::to_string(height));
}

void BringToFront() {
    headless::SetMinimized(false);
    headless::SetActive(true);
}

void ShowCursor(bool) {}

// The headless screen is the window.
void PlaceOverScreen() {}

// Nothing shows an icon.
bool SetIcon(const uint32_t*, int) { return true; }

bool ReadKeyboard(uint8_t state[256]) {
    if (!headless::Active()) return false;
    HeadlessKeyboard(state);
    return true;
}

void SetTextInput(bool) {}

bool Pump(bool idle, int) { return idle ? headless::RunScriptWhenIdle() : false; }

void Wake() {}

bool WaitForMessage(double untilMs) {
    // Waiting lets virtual time pass up to the next timer.
    if (untilMs >= 0) {
        headless::AdvanceMs(untilMs);
        return true;
    }
    Pump(true, 0);
    return !headless::ScriptLoaded() || headless::ScriptFinished();
}

uint32_t TickCountMs() { return MultimediaTimeMs(); }

void SleepMs(uint32_t ms) { headless::AdvanceMs(ms); }

void YieldThread() {}

int64_t CalendarSeconds() {
    return g_calendarAtOrigin.load() + static_cast<int64_t>((headless::TimeMs() - kClockOriginMs) / 1000.0);
}

bool Record(const std::string& line) {
    headless::JournalLine(line);
    return true;
}

}  // namespace

const BackendOps& HeadlessBackend() {
    static const BackendOps ops = {
        .createWindow = CreateWindow,
        .destroyWindow = DestroyWindow,
        .showWindow = ShowWindow,
        .minimizeWindow = MinimizeWindow,
        .restoreWindow = RestoreWindow,
        .isMinimized = headless::Minimized,
        .setWindowSize = SetWindowSize,
        .bringToFront = BringToFront,
        .placeOverScreen = PlaceOverScreen,
        .setIcon = SetIcon,
        .cursorPosition = HeadlessCursor,
        .setCursorPosition = SetHeadlessCursor,
        .showCursor = ShowCursor,
        .primaryButtonHeld = HeadlessPrimaryButton,
        .readKeyboard = ReadKeyboard,
        .setTextInput = SetTextInput,
        .pump = Pump,
        .wake = Wake,
        .waitForMessage = WaitForMessage,
        .threadsRunInline = true,
        .joystickCount = HeadlessJoystickCount,
        .readJoystick = HeadlessReadJoystick,
        .nowMs = headless::TimeMs,
        .tickCountMs = TickCountMs,
        .sleepMs = SleepMs,
        .yieldThread = YieldThread,
        .calendarSeconds = CalendarSeconds,
        .present = headless::KeepDisplayFrame,
        .record = Record,
    };
    return ops;
}

void ResetHeadlessBackend() {
    g_virtualMs = kClockOriginMs;
    g_calendarAtOrigin = 1000000000;
    headless::ClearJournal();
}

}  // namespace detail

}  // namespace plat

// Backend choice, start-up and shut-down of the platform layer, and the
// headless backend's virtual clock.
//
// One binary, two backends: the SDL2 backend (a real window) and the headless
// backend (virtual clock, scripted input, nothing on screen). The choice is
// made once by Init: the switches --headless or --windowed, else the
// environment variable ZEPHRANT_BACKEND ("headless", "sdl" or "windowed"),
// else headless when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY is set), else SDL full screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class Backend { kHeadless, kSdl };

// Reads and removes the platform's own switches from the command line:
//   --headless            headless backend
//   --windowed            SDL backend in a window instead of full screen
//   --script FILE         headless script to run (implies --headless)
//   --trace[=A,B...]      trace texts go to the standard error stream (all
//                         of them, or only the categories named)
// (each also as --name=value where it takes a value). Returns the remaining
// arguments; GameCommandLine() gives them joined with single spaces, which is
// the text the game scans for its own "/0" and "/R". Returns true on success;
// false when the script cannot be read (the reason went to stderr).
bool Init(int argc, char** argv);
// The same for tests and tools: the arguments without the program name.
bool InitWithArgs(const std::vector<std::string>& args);
// Ends the platform: closes the window, releases SDL, the lock and the
// activation listener. Safe to call twice and without Init.
void Shutdown();
bool IsInitialized();

Backend ActiveBackend();
bool IsHeadless();
// SDL backend in a window (--windowed); false in full screen and headless.
bool WindowedRequested();

// The game's own arguments (platform switches removed) and them joined.
const std::vector<std::string>& GameArguments();
const std::string& GameCommandLine();
// The platform switches exactly as given, for a self-restart to pass on.
const std::vector<std::string>& PlatformSwitches();

// Trace hooks: texts go to stderr only when --trace was given (or
// ZEPHRANT_TRACE=1); headless also keeps them in the journal.
void Trace(const char* text);
bool TraceEnabled();
// Whether a category of trace texts is asked for: plain --trace asks for
// every category, --trace=phases,commands for those two.
bool TraceCategory(const char* category);
// Trace text of a category: written only when that category is asked for
// (headless keeps it in the journal either way, as "trace CATEGORY: text").
void Trace(const char* category, const char* text);

namespace headless {

// The virtual clock in milliseconds (starts at kClockOriginMs). Advancing it
// makes window timers due; they are delivered at the next message poll.
double TimeMs();
void AdvanceMs(double ms);
// Sets the clock; a value below the current one is ignored (the clock never
// runs backwards).
void SetTimeMs(double ms);
// The calendar seconds that CalendarSeconds() reports at virtual time origin.
void SetCalendarSeconds(int64_t seconds);

// Everything the headless backend did that a real system would show or start
// (restarts, documents and help opened, window changes, trace texts), one
// line each, in order. Tests read and clear it. It keeps at least the latest
// kJournalKeptLines lines (ZEPHRANT_JOURNAL=FILE gets them all);
// JournalHolds asks whether any line since the clear holds TEXT.
inline constexpr size_t kJournalKeptLines = 4096;
const std::vector<std::string>& Journal();
bool JournalHolds(const std::string& text);
void ClearJournal();
void JournalLine(const std::string& line);

}  // namespace headless

// Brings the whole platform back to its start state (queue, windows, timers,
// clock, journal, key state, script); for test fixtures. Keeps the backend.
void ResetForTests();

}  // namespace plat

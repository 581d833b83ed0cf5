// Clocks and sleep.
//
// Every millisecond clock of the game counts from program start plus a fixed
// origin of kClockOriginMs, so 32-bit counts never wrap during play and code
// that compares against a "last time" of 0 (the speech throttle, the spark
// debounce) behaves as it would on a machine that has been up for a while.
// On the headless backend all of them read the virtual clock, which moves
// only when the program sleeps or the test driver advances it.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr double kClockOriginMs = 10000.0;

// High-resolution clock in double milliseconds (stands in for the
// performance counter).
double NowHighResMs();
// Whether the high-resolution clock is available (always true here; the
// frame driver keeps its fallback path for the 1 ms clock).
bool HighResAvailable();
// The multimedia millisecond time, 32 bits, wrapping.
uint32_t MultimediaTimeMs();
// The tick count used for seeding. On the real backend this is the system's
// monotonic uptime in milliseconds (so seeds differ between runs); headless it
// is the virtual clock, so runs repeat.
uint32_t TickCountMs();
// Calendar time in seconds since 1970. Headless: a fixed calendar start plus
// the virtual seconds elapsed, settable through headless::SetCalendarSeconds.
int64_t CalendarSeconds();

// Sleeps ms milliseconds. Headless: advances the virtual clock and returns at
// once. SleepMs(0) yields the processor.
void SleepMs(uint32_t ms);
void YieldThread();

// The multimedia timer period (timeBeginPeriod/timeEndPeriod): nothing to do
// on Linux, kept so the start-up and shut-down order stays visible.
void BeginTimerPeriod(uint32_t ms);
void EndTimerPeriod(uint32_t ms);

}  // namespace plat

/*
 * Passes clock and sleep calls to the active backend, so callers follow real or virtual time
 * without knowing which; RealElapsedMs reads the steady clock whichever backend runs.
 */
#include "platform/clock.h"

#include <chrono>

#include "platform/backend_internal.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {
// Taken during static initialisation, so elapsed time counts from about program start.
const auto g_start = std::chrono::steady_clock::now();
}

namespace detail {
double RealElapsedMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
}
}  // namespace detail

double NowHighResMs() { return detail::Ops().nowMs(); }

bool HighResAvailable() { return true; }

uint32_t MultimediaTimeMs() {
    // Truncate in 64 bits, then wrap as a 32-bit count does.
    return static_cast<uint32_t>(static_cast<uint64_t>(NowHighResMs()));
}

uint32_t TickCountMs() { return detail::Ops().tickCountMs(); }

void SleepMs(uint32_t ms) { detail::Ops().sleepMs(ms); }

void YieldThread() { detail::Ops().yieldThread(); }

void BeginTimerPeriod(uint32_t) {}
void EndTimerPeriod(uint32_t) {}

}  // namespace plat

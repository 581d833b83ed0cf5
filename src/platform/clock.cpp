#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "platform/backend.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {
const auto g_start = std::chrono::steady_clock::now();
}

namespace detail {
double RealElapsedMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
}
}  // namespace detail

double NowHighResMs() {
    if (IsHeadless()) return headless::TimeMs();
    return kClockOriginMs + detail::RealElapsedMs();
}

bool HighResAvailable() { return true; }

uint32_t MultimediaTimeMs() {
    // Truncate in 64 bits, then wrap as a 32-bit count does.
    return static_cast<uint32_t>(static_cast<uint64_t>(NowHighResMs()));
}

uint32_t TickCountMs() {
    if (IsHeadless()) return MultimediaTimeMs();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    if (IsHeadless()) {
        headless::AdvanceMs(ms);
        return;
    }
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldThread() {
    if (!IsHeadless()) std::this_thread::yield();
}

void BeginTimerPeriod(uint32_t) {}
void EndTimerPeriod(uint32_t) {}

}  // namespace plat

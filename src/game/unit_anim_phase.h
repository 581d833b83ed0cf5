#pragma once
// The animation phase of the phase stepper, on its own so that the bosses'
// records, which the collision lookup reads, need nothing else of the units.

#include <cstdint>

// Frames FirstFrame..LastFrame of a sprite row, one per DelayMs (50 when 0 or
// less), forward or forward-and-back, Repeats + 1 times. A negative first or
// last frame ends the phase at once.
struct UnitAnimPhase {
    int32_t FirstFrame;
    int32_t LastFrame;
    int32_t DelayMs;
    int32_t PingPong;
    int32_t Repeats;
};
static_assert(sizeof(UnitAnimPhase) == 20);

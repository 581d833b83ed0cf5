#include "game/level_sequence.h"

#include <algorithm>

#include "game/level_script.h"
#include "resources/helpers.h"

float PathTime = 8.0f;
float RestoreTime = 2.0f;

// The interpreter comes later; until then no command runs.
void RunLevelSequence(uint32_t ms) { (void)ms; }

int32_t EstimateSequenceDuration() {
    // 64-bit sums: 256 waits of 2^31 ms over 1000 passes stay far inside.
    int64_t total = 0;
    int64_t loops = 1;
    int64_t pathMs = 1;
    const auto clamped = [&total] {
        return static_cast<int32_t>(std::clamp<int64_t>(total, 0, kUnlimitedLevelTime));
    };
    for (int32_t i = 0; i < kLevelCommandCount; ++i) {
        const SequenceCommand& c = CurrentLevel.Commands[i];
        switch (c.Opcode) {
            case kOpWait:
                total += (static_cast<int64_t>(TruncToInt(CommandFloat(c, 1) * 1000.0f)) + pathMs) * loops;
                break;
            case kOpPathTime:
                pathMs = TruncToInt(CommandFloat(c, 6) * 1000.0f);
                break;
            case kOpLoop:
                if (c.Args[0] > 1000u) return static_cast<int32_t>(kUnlimitedLevelTime);
                loops = CommandInt(c, 1);
                break;
            case kOpEndLevel:
            case kOpEndLoop:
                return clamped();
            default:
                break;
        }
    }
    return static_cast<int32_t>(kUnlimitedLevelTime);
}

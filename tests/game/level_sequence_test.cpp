#include "game/level_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "game/level_script.h"
#include "level_fixture.h"

class EstimateTest : public levelfix::LevelTest {};

TEST_F(EstimateTest, LevelTimeOfCommandLists) {
    struct Case {
        const char* commands;
        int32_t ms;
    } cases[] = {
        // Each WAIT counts its seconds plus one path time (1 ms before the first PATHTIME).
        {"WAIT 2\nPATHTIME 3\nWAIT 1\nENDLEVEL", 2001 + 4000},
        {"PATHTIME 0.5\nWAIT 0.25\nENDLEVEL", 750},
        {"PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 0\nWAIT 3 1\nWAIT 0 1\nWAIT 2\nENDLEVEL", 13000},
        // Up to the first ENDLOOP, the loop's waits once per planned pass.
        {"PATHTIME 1\nFIRE 1\nLOOP 3\nWAIT 1\nENDLOOP\nWAIT 50\nENDLEVEL", 6000},
        {"LOOP 0\nWAIT 5\nENDLOOP", 0},
        {"LOOP 1000\nWAIT 1\nENDLOOP", 1001000},
        {"WAIT 1\nENDLEVEL\nWAIT 7\nENDLEVEL", 1001},
        {"ENDLEVEL", 0},
        // No limit: more than 1000 passes (as unsigned).
        {"WAIT 1\nLOOP 1001\nWAIT 3\nENDLOOP", 100000000},
        {"LOOP -1\nWAIT 3\nENDLOOP", 100000000},
        // Slots the block does not fill hold opcode 0, an ENDLEVEL.
        {"WAIT 1\nFIRE 1", 1001},
        // Held to 0..100000000.
        {"LOOP 1000\nWAIT 4294967\nENDLOOP", 100000000},
        {"WAIT -5\nENDLEVEL", 0},
        {"PATHTIME 1E9\nWAIT 0\nENDLEVEL", 100000000},
        {"PATHTIME 1E30\nLOOP 1000\nWAIT 1E30\nWAIT 1E30\nENDLOOP", 100000000},
    };
    for (const Case& c : cases) {
        const LevelRecord& rec = CompileLevel(std::string("ACTIONS\n") + c.commands + "\n");
        CurrentLevel = rec;
        EXPECT_EQ(EstimateSequenceDuration(), c.ms) << c.commands;
    }
    // No end in all 256 commands: no limit.
    std::string full = "ACTIONS\n";
    for (int i = 0; i < 256; ++i) full += "WAIT 1\n";
    CurrentLevel = CompileLevel(full);
    EXPECT_EQ(EstimateSequenceDuration(), 100000000);
}

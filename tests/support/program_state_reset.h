// The whole program's state reset for tests of the game tier: the engine's
// part first, then table, game and shell.
#pragma once

namespace zeph_test {

// ResetEngineState(), then the table's values (ResetTableState), the game
// rules' and the shell's (flags and inputs, frame driver, start-up). Each game
// module adds its own reset here.
void ResetProgramState();

}  // namespace zeph_test

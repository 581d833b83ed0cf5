// The engine's part of the tests' state reset: every program-wide value of
// platform, resources, audio and graphics back to its start. Linked against
// the engine only, so engine tests can use it.
#pragma once

namespace zeph_test {

// Releases the display and its platform side, frees the colour tables,
// unmounts the archives, resets the score file, the tuning constants and the
// sound field. Each engine module adds its own reset here.
void ResetEngineState();

}  // namespace zeph_test

#pragma once
// The headless "check" command's invariants, tested after every frame and
// every physics step while on (soaks and long scripted runs):
//   check on | check off | check summary
// Resident memory may grow by at most 1 MB after the first 10^4 frames (read
// every 10^4 frames, after the allocator has given its free pages back; only
// reported under AddressSanitizer). A broken rule writes "check: frame F:
// what" to stderr and ends the run with the script's failure code. "check
// summary" prints the counts and a hash of the play's state on stdout, and
// the memory on stderr.

#include "platform/headless/script.h"

plat::headless::ScriptResult CheckCommand(const plat::headless::ScriptCall& c);
// After each physics step of a frame: the balls' stay on blocked pixels.
void RunStepChecks();
// After each frame the idle step ran.
void RunFrameChecks();
// Off, with its counts cleared (a new script).
void ResetFrameChecks();

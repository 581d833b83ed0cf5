#pragma once
// Calls of the game flow into modules that are not in yet. Each has a weak
// do-nothing definition in stand_ins.cpp, so the module's own definition
// replaces it at link time the day it lands; its declaration then moves to
// that module's header and leaves this one.

// The level sequence: back to the level start, and the level-end test.
void ResetLevelSequence();
int CheckLevelEnd();

#pragma once
// Argument helpers shared by the zdat commands that load engine files.

#include <string>

namespace zdat {

// The whole text as a number (strtod's forms); false on anything else.
bool ParseFloatArg(const char* text, float* out);

// The whole text as a decimal integer within lo..hi; false on anything else.
bool ParseLongArg(const char* text, long lo, long hi, long* out);

// The whole text as a finite number (strtod's forms); false on anything else.
bool ParseFiniteDoubleArg(const char* text, double* out);

// Whether FRAMES frames of DELTA_MS each keep the game clock (int32_t
// milliseconds) within its range: a run past it would overflow the clock.
bool ClockFits(long frames, long deltaMs);

// The engine's loaders open data names below the working directory: enters
// the folder of *path and leaves its file name there. False, with
// "zdat COMMAND: cannot enter DIR" on stderr, when the folder cannot be
// entered.
bool EnterFileFolder(const char* command, std::string* path);

}  // namespace zdat

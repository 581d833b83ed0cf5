#pragma once
// The loader thread: rebuilds the table pictures over a new backdrop while
// the user-interface thread waits. The game flow only asks for a load (it
// sets LoadingInProgress); the message loop's handlers start the thread once
// their turn has drawn its last picture, so nothing drawn later in the turn
// races it.

#include <cstdint>

#include "table/backdrop.h"

// A load is asked for and its thread not yet started.
extern int32_t BackdropLoadRequested;
// Loads started since the program began.
extern int64_t LoadsStarted;
// The multimedia clock when the latest load started.
extern uint32_t LastLoadStartMs;
// A load lasts at least this long, so the screen shown before it stays up.
constexpr uint32_t LoaderMinimumMs = 3000;

// Sets LoadingInProgress and records the request; never a second one while
// a load runs.
void RequestBackdropLoad();
// Starts the requested load's thread (the end of RunFrame, of a command and
// of the timer work); nothing without a request.
void StartRequestedLoad();
// The thread body; its last act clears LoadingInProgress.
void LoaderThread();
// Waits for the end of a started thread and lets it go (before a new load,
// and at shut-down).
void JoinLoaderThread();

// The table objects' image sets loaded again, each kept as it was when its
// load fails; 1 when all loaded.
int32_t ReloadTableObjectAnimations();

// Tests: runs inside every load once its pictures are rebuilt (a slow load
// on the virtual clock).
extern void (*LoaderTestStep)();

// No load requested or running, no backdrop, the counters at 0 (tests).
void ResetLoaderState();

// Single instance: the named lock and the search for a running instance.
#pragma once

namespace plat {

// Takes the named program-wide lock (an advisory lock on a file
// "<name>.lock" in the lock directory). Returns true when this process now
// holds it; false when another process holds it (*existed = true) or the
// lock file cannot be made (*existed = false). The lock directory is
// ZEPHRANT_LOCK_DIR when set; else $XDG_RUNTIME_DIR (or the system's
// temporary directory, with the user id in the file name). On the headless
// backend the file name there also carries a key of the working directory,
// so parallel test runs in their own folders never meet. The file is removed
// when the lock is released. Only *existed = true means another instance
// runs.
bool AcquireNamedLock(const char* name, bool* existed);
void ReleaseNamedLock();
bool HoldsNamedLock();

// Looks for a running instance's main window by its class name; when found
// asks it to come to the front (restoring it when minimised) and returns
// true. The main window of this process answers such requests once
// ListenAsInstance has been called (CreateMainWindow does so on the SDL
// backend). Headless: finds only what headless::SetRunningInstance says.
bool ActivateRunningInstance(const char* className);
bool ListenAsInstance(const char* className);
void StopListeningAsInstance();

namespace headless {
void SetRunningInstance(bool present);
}

}  // namespace plat

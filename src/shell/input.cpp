#include "shell/input.h"

// Start-up steps of the input devices; the bindings are not read yet, so the
// inputs keep what they were set to.
int32_t InitKeyboard(plat::WindowId window) { return window != 0 ? 1 : 0; }
void AcquireKeyboard(int32_t acquire) { (void)acquire; }
void ReleaseKeyboard() {}
void ReadControls() {}

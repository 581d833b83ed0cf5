#include "shell/input.h"

int32_t LeftFlipperInput = 0;
int32_t RightFlipperInput = 0;
int32_t NudgeLeftInput = 0;
int32_t NudgeUpInput = 0;
int32_t NudgeRightInput = 0;
int32_t StartInput = 0;

// Start-up steps of the input devices; the bindings are not read yet, so the
// inputs keep what they were set to.
int32_t InitKeyboard(plat::WindowId window) { return window != 0 ? 1 : 0; }
void AcquireKeyboard(int32_t acquire) { (void)acquire; }
void ReleaseKeyboard() {}
void ReadControls() {}

#pragma once
// The keyboard device and the control inputs evaluated once per frame.

#include <cstdint>

#include "platform/messages.h"

extern int32_t LeftFlipperInput;
extern int32_t RightFlipperInput;
extern int32_t NudgeLeftInput;
extern int32_t NudgeUpInput;
extern int32_t NudgeRightInput;
extern int32_t StartInput;

int32_t InitKeyboard(plat::WindowId window);
void AcquireKeyboard(int32_t acquire);
void ReleaseKeyboard();
void ReadControls();

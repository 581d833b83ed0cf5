#pragma once
// The keyboard device; it evaluates the control inputs
// (resources/program_state.h) once per frame.

#include <cstdint>

#include "platform/messages.h"
#include "resources/program_state.h"

int32_t InitKeyboard(plat::WindowId window);
void AcquireKeyboard(int32_t acquire);
void ReleaseKeyboard();
void ReadControls();

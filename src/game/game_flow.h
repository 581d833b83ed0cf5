#pragma once
#include <cstdint>

// Milliseconds left of the side gates and of the centre saver (the shield).
extern uint32_t LeftGateTime;
extern uint32_t RightGateTime;
extern uint32_t CentreSaverTime;

// Joysticks: the first two game devices, read as positions, buttons and the
// point-of-view hat.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint32_t kPovCentered = 0xFFFF;

struct JoystickPosition {
    uint32_t x = 0x8000;  // 0 to 65535, centre 0x8000
    uint32_t y = 0x8000;
    uint32_t buttons = 0;         // bit n: button n + 1 held (the first 32 buttons)
    uint32_t pov = kPovCentered;  // hundredths of a degree clockwise from up, or centred
};

// The number of joystick devices attached.
int JoystickCount();
// Reads joystick id (0 or 1). False when there is no such device.
bool ReadJoystick(int id, JoystickPosition* out);

namespace headless {
// Scripted joysticks: attach or update id, or remove it (which also ends
// its faults).
void SetJoystick(int id, const JoystickPosition& position);
void RemoveJoystick(int id);
// Faults of a scripted joystick: after goodReads more reads that work, every
// read of id fails while the device stays attached (a negative goodReads
// ends the fault); and each read of id takes ms of virtual time (0: none).
void FailJoystickReads(int id, int goodReads = 0);
void SetJoystickReadMs(int id, uint32_t ms);
// Reads of joystick id that reached the headless backend (failed ones
// included) since the platform was reset.
int64_t JoystickReadCount(int id);
}  // namespace headless

}  // namespace plat

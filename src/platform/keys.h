// Key codes: the game's scan codes (the DirectInput set, 0 to 255, extended
// keys 0x80 + scan), the virtual-key codes of key messages, and key names.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace plat {

// Virtual-key codes (wParam of WM_KEYDOWN and WM_KEYUP).
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_PAUSE = 0x13;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_SNAPSHOT = 0x2C;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
// '0' to '9' are 0x30 to 0x39, 'A' to 'Z' 0x41 to 0x5A.
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
inline constexpr uint32_t VK_APPS = 0x5D;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;  // to VK_NUMPAD9 = 0x69
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70;  // to VK_F12 = 0x7B
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_SCROLL = 0x91;
inline constexpr uint32_t VK_OEM_1 = 0xBA;  // ;
inline constexpr uint32_t VK_OEM_PLUS = 0xBB;
inline constexpr uint32_t VK_OEM_COMMA = 0xBC;
inline constexpr uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr uint32_t VK_OEM_PERIOD = 0xBE;
inline constexpr uint32_t VK_OEM_2 = 0xBF;  // /
inline constexpr uint32_t VK_OEM_3 = 0xC0;  // `
inline constexpr uint32_t VK_OEM_4 = 0xDB;  // [
inline constexpr uint32_t VK_OEM_5 = 0xDC;  // backslash
inline constexpr uint32_t VK_OEM_6 = 0xDD;  // ]
inline constexpr uint32_t VK_OEM_7 = 0xDE;  // '

// Scan codes the game names.
inline constexpr uint8_t SCAN_ESCAPE = 1;
inline constexpr uint8_t SCAN_RETURN = 28;
inline constexpr uint8_t SCAN_LSHIFT = 42;
inline constexpr uint8_t SCAN_Z = 44;
inline constexpr uint8_t SCAN_SLASH = 53;
inline constexpr uint8_t SCAN_RSHIFT = 54;
inline constexpr uint8_t SCAN_SPACE = 57;
inline constexpr uint8_t SCAN_F1 = 59;

// The virtual key of a scan code (0 when none).
uint32_t VirtualKeyFromScanCode(uint8_t scan);
// The lParam of a key message for a scan code: repeat count 1, the scan
// code's low 7 bits in bits 16 to 23, bit 24 for extended keys (0x80 and
// above), bit 30 the previous state, bit 31 set for a release.
LParam KeyMessageLParam(uint8_t scan, bool down, bool repeat);
// The scan code of a key message's lParam.
uint8_t ScanCodeFromKeyLParam(LParam lParam);

// The system's name of a key for a key message value (scan code in bits 16
// to 23, extended bit 24), written into buffer with at most size - 1
// characters and a terminating zero. Returns the number of characters, 0
// when the key has no name (the buffer is then empty).
int KeyNameText(LParam keyValue, char* buffer, int size);
// The same by scan code; nullptr when the key has no name.
const char* KeyName(uint8_t scan);
// The scan code named by a script or test name such as "RETURN", "LSHIFT",
// "F1", "A", "7", "UP", or "scan:NN"; -1 when unknown.
int ScanCodeFromName(const char* name);

}  // namespace plat

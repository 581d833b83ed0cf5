/*
 * Converts between scan codes, virtual keys, key message values and key names. Nearly all of it
 * reads one table indexed by scan code, built on first use and constant afterwards, so lookups
 * share no changing state. KeyMessageLParam packs a scan code into a message value and
 * ScanCodeFromKeyLParam recovers it, which is how a key is found again from a message alone.
 * Script names go through an alias list first and then fall back to the table's own names.
 */
#include "platform/keys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

namespace {

struct KeyInfo {
    const char* name;  // nullptr: no name
    uint32_t vk;
};

// The keyboard by scan code; extended keys at 0x80 + scan.
struct KeyTable {
    // One slot for each uint8_t value, so indexing by such a scan code needs no bounds check.
    // Slots the constructor leaves alone keep a null name and virtual key 0.
    KeyInfo keys[256] = {};
    KeyTable() {
        auto set = [&](int scan, const char* name, uint32_t vk) { keys[scan] = KeyInfo{name, vk}; };
        set(1, "Escape", VK_ESCAPE);
        static const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
        // The digit row ends with 0: i = 0 gives scan 2 the key '1', while i = 9 gives scan 11 the
        // key '0'.
        for (int i = 0; i < 10; ++i) set(2 + i, digits[i], i == 9 ? '0' : '1' + i);
        set(12, "Hyphen", VK_OEM_MINUS);
        set(13, "Equals", VK_OEM_PLUS);
        set(14, "Backspace", VK_BACK);
        set(15, "Tab", VK_TAB);
        static const char* row1[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
        // A letter's virtual key equals its capital's ASCII code, so the first character of the
        // name supplies it: "Q" at scan 16 gives 0x51.
        for (int i = 0; i < 10; ++i) set(16 + i, row1[i], static_cast<uint32_t>(row1[i][0]));
        set(26, "Left Bracket", VK_OEM_4);
        set(27, "Right Bracket", VK_OEM_6);
        set(28, "Enter", VK_RETURN);
        set(29, "Left Control", VK_CONTROL);
        static const char* row2[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
        for (int i = 0; i < 9; ++i) set(30 + i, row2[i], static_cast<uint32_t>(row2[i][0]));
        set(39, "Semicolon", VK_OEM_1);
        set(40, "Apostrophe", VK_OEM_7);
        set(41, "Accent Grave", VK_OEM_3);
        set(42, "Left Shift", VK_SHIFT);
        set(43, "Backslash", VK_OEM_5);
        static const char* row3[] = {"Z", "X", "C", "V", "B", "N", "M"};
        for (int i = 0; i < 7; ++i) set(44 + i, row3[i], static_cast<uint32_t>(row3[i][0]));
        set(51, "Comma", VK_OEM_COMMA);
        set(52, "Period", VK_OEM_PERIOD);
        set(53, "Slash", VK_OEM_2);
        set(54, "Right Shift", VK_SHIFT);
        set(55, "Numpad Multiply", VK_MULTIPLY);
        set(56, "Left Alt", VK_MENU);
        set(57, "Space", VK_SPACE);
        set(58, "Caps Lock", VK_CAPITAL);
        static const char* fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
        // Reaches scans 59 to 68 only; F11 and F12 do not follow on and are set separately at 87
        // and 88.
        for (int i = 0; i < 10; ++i) set(59 + i, fkeys[i], VK_F1 + i);
        set(69, "Num Lock", VK_NUMLOCK);
        set(70, "Scroll Lock", VK_SCROLL);
        set(71, "Numpad 7", VK_NUMPAD0 + 7);
        set(72, "Numpad 8", VK_NUMPAD0 + 8);
        set(73, "Numpad 9", VK_NUMPAD0 + 9);
        set(74, "Numpad Subtract", VK_SUBTRACT);
        set(75, "Numpad 4", VK_NUMPAD0 + 4);
        set(76, "Numpad 5", VK_NUMPAD0 + 5);
        set(77, "Numpad 6", VK_NUMPAD0 + 6);
        set(78, "Numpad Add", VK_ADD);
        set(79, "Numpad 1", VK_NUMPAD0 + 1);
        set(80, "Numpad 2", VK_NUMPAD0 + 2);
        set(81, "Numpad 3", VK_NUMPAD0 + 3);
        set(82, "Numpad 0", VK_NUMPAD0);
        set(83, "Numpad Decimal", VK_DECIMAL);
        set(86, "Angle Bracket", 0xE2);
        set(87, "F11", VK_F1 + 10);
        set(88, "F12", VK_F1 + 11);
        set(156, "Numpad Enter", VK_RETURN);
        set(157, "Right Control", VK_CONTROL);
        set(181, "Numpad Slash", VK_DIVIDE);
        set(183, "Print Screen", VK_SNAPSHOT);
        set(184, "Right Alt", VK_MENU);
        set(197, "Pause", VK_PAUSE);
        set(199, "Home", VK_HOME);
        set(200, "Up Arrow", VK_UP);
        set(201, "Page Up", VK_PRIOR);
        set(203, "Left Arrow", VK_LEFT);
        set(205, "Right Arrow", VK_RIGHT);
        set(207, "End", VK_END);
        set(208, "Down Arrow", VK_DOWN);
        set(209, "Page Down", VK_NEXT);
        set(210, "Insert", VK_INSERT);
        set(211, "Delete", VK_DELETE);
        set(219, "Left Windows", VK_LWIN);
        set(220, "Right Windows", VK_RWIN);
        set(221, "Application", VK_APPS);
    }
};

// A function-local static is built once, on the first call, even when several threads arrive
// together, and does not depend on the start-up order of other files' globals.
const KeyTable& Keys() {
    static const KeyTable table;
    return table;
}

struct NamedScan {
    const char* name;
    int scan;
};

// Short names for scripts, beside the key names themselves.
const NamedScan kScriptNames[] = {
    {"ESCAPE", 1},    {"ESC", 1},     {"RETURN", 28},    {"ENTER", 28},      {"SPACE", 57},
    {"LSHIFT", 42},   {"RSHIFT", 54}, {"SHIFT", 42},     {"LCTRL", 29},      {"LCONTROL", 29},
    {"CTRL", 29},     {"RCTRL", 157}, {"RCONTROL", 157}, {"LALT", 56},       {"ALT", 56},
    {"RALT", 184},    {"TAB", 15},    {"BACKSPACE", 14}, {"BACK", 14},       {"UP", 200},
    {"DOWN", 208},    {"LEFT", 203},  {"RIGHT", 205},    {"HOME", 199},      {"END", 207},
    {"PGUP", 201},    {"PRIOR", 201}, {"PGDN", 209},     {"NEXT", 209},      {"INSERT", 210},
    {"DELETE", 211},  {"PAUSE", 197}, {"MINUS", 12},     {"EQUALS", 13},     {"COMMA", 51},
    {"PERIOD", 52},   {"SLASH", 53},  {"BACKSLASH", 43}, {"SEMICOLON", 39},  {"CAPSLOCK", 58},
    {"KPENTER", 156}, {"KPPLUS", 78}, {"KPMINUS", 74},   {"KPMULTIPLY", 55}, {"KPDIVIDE", 181},
    {"KP0", 82},      {"KP1", 79},    {"KP2", 80},       {"KP3", 81},        {"KP4", 75},
    {"KP5", 76},      {"KP6", 77},    {"KP7", 71},       {"KP8", 72},        {"KP9", 73},
};

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    // At least one string has ended here, so they are equal only if both have: "ESC" does not
    // match "ESCAPE".
    return *a == *b;
}

}  // namespace

// Left and right keys can share a virtual key: scans 42 and 54 both give VK_SHIFT. Code that must
// tell them apart has to keep the scan code.
uint32_t VirtualKeyFromScanCode(uint8_t scan) { return Keys().keys[scan].vk; }

LParam KeyMessageLParam(uint8_t scan, bool down, bool repeat) {
    // For Right Arrow, scan 205 (0xCD), the low bits 0x4D give 0x004D0001; the extended bit makes
    // it 0x014D0001, and a release makes it 0xC14D0001.
    uint32_t v = 1u | (static_cast<uint32_t>(scan & 0x7F) << 16);
    if (scan & 0x80) v |= 1u << 24;
    // A release sets the previous-state bit too, since the key was down until then; only a first
    // press leaves it clear.
    if (!down || repeat) v |= 1u << 30;
    if (!down) v |= 1u << 31;
    return static_cast<LParam>(v);
}

uint8_t ScanCodeFromKeyLParam(LParam lParam) {
    uint32_t v = static_cast<uint32_t>(lParam);
    uint32_t scan = (v >> 16) & 0xFF;
    // Puts back the high bit that KeyMessageLParam moved to bit 24: 0x014D0001 yields 0x4D, then
    // 0xCD.
    if (v & (1u << 24)) scan |= 0x80;
    return static_cast<uint8_t>(scan);
}

const char* KeyName(uint8_t scan) { return Keys().keys[scan].name; }

int KeyNameText(LParam keyValue, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    const char* name = KeyName(ScanCodeFromKeyLParam(keyValue));
    if (!name) return 0;
    int n = 0;
    // Keeps one byte for the terminator: with size 4, "Escape" is cut to "Esc" and 3 is returned.
    while (name[n] && n < size - 1) {
        buffer[n] = name[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

int ScanCodeFromName(const char* name) {
    if (!name || !*name) return -1;
    // Unlike the names below, this prefix is matched in lower case only.
    if (std::strncmp(name, "scan:", 5) == 0) {
        char* end = nullptr;
        long v = std::strtol(name + 5, &end, 10);
        // Refuses a missing number, trailing characters and values outside 0 to 255, so "scan:",
        // "scan:12x" and "scan:256" all give -1. A number too large for long is clamped by strtol
        // and fails the range test as well.
        if (end == name + 5 || *end || v < 0 || v > 255) return -1;
        return static_cast<int>(v);
    }
    for (const NamedScan& n : kScriptNames)
        if (SameIgnoringCase(name, n.name)) return n.scan;
    // Slot 0 is never filled, so the search starts at 1. For example "f1" is not an alias and is
    // found here at 59.
    for (int scan = 1; scan < 256; ++scan) {
        const char* keyName = Keys().keys[scan].name;
        if (keyName && SameIgnoringCase(name, keyName)) return scan;
    }
    return -1;
}

}  // namespace plat

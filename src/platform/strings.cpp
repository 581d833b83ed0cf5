/*
 * Holds the program's texts in one map from number to string, built on the first lookup and
 * constant afterwards. StringResource gives direct access to a stored text, and LoadString copies
 * one into a caller's buffer by way of it. Key and joystick names sit at computed numbers, a base
 * plus the input code, so a caller can go from a code to its name by addition.
 */
#include "platform/strings.h"

#include <map>
#include <string>

namespace plat {

namespace {

// The lambda runs once, on the first call. The language makes that initialisation thread-safe, and
// the map is const afterwards, so concurrent lookups need no lock.
const std::map<uint32_t, std::string>& Table() {
    static const std::map<uint32_t, std::string> table = [] {
        std::map<uint32_t, std::string> t;
        t[100] = "Zephrant Pinball";
        t[110] = "Version 1.0";
        t[300] = "Player 1";
        t[301] = "Player 2";
        t[400] = "Press a new key or button for Left Flipper.";
        t[401] = "Press a new key or button for Right Flipper.";
        t[402] = "Press a new key or button for Nudge from Left.";
        t[403] = "Press a new key or button for Nudge Up.";
        t[404] = "Press a new key or button for Nudge from Right.";
        t[405] = "Press a new key or button for Start.";
        // The %s is stored as it stands; neither lookup function fills it in.
        t[900] = "Keyboard '%s'";
        t[901] = "Joypad 1 '%s'";
        t[902] = "Joypad 2 '%s'";
        // Key names for a Japanese user language, by scan code.
        static const std::pair<int, const char*> keys[] = {
            {2, "1"},
            {3, "2"},
            {4, "3"},
            {5, "4"},
            {6, "5"},
            {7, "6"},
            {8, "7"},
            {9, "8"},
            {10, "9"},
            {11, "0"},
            {12, "Hyphen"},
            {13, "Equals"},
            {14, "Backspace"},
            {15, "Tab"},
            {16, "Q"},
            {17, "W"},
            {18, "E"},
            {19, "R"},
            {20, "T"},
            {21, "Y"},
            {22, "U"},
            {23, "I"},
            {24, "O"},
            {25, "P"},
            {26, "Left Bracket"},
            {27, "Right Bracket"},
            {28, "Enter"},
            {29, "Left Control"},
            {30, "A"},
            {31, "S"},
            {32, "D"},
            {33, "F"},
            {34, "G"},
            {35, "H"},
            {36, "J"},
            {37, "K"},
            {38, "L"},
            {39, "Semicolon"},
            {40, "Apostrophe"},
            {41, "Accent Grave"},
            {42, "Left Shift"},
            {43, "Backslash"},
            {44, "Z"},
            {45, "X"},
            {46, "C"},
            {47, "V"},
            {48, "B"},
            {49, "N"},
            {50, "M"},
            {51, "Comma"},
            {52, "Period"},
            {53, "Slash"},
            {54, "Right Shift"},
            {55, "Numpad Multiply"},
            {57, "Space"},
            {71, "Numpad 7"},
            {72, "Numpad 8"},
            {73, "Numpad 9"},
            {74, "Numpad Subtract"},
            {75, "Numpad 4"},
            {76, "Numpad 5"},
            {77, "Numpad 6"},
            {78, "Numpad Add"},
            {79, "Numpad 1"},
            {80, "Numpad 2"},
            {81, "Numpad 3"},
            {82, "Numpad 0"},
            {83, "Numpad Decimal"},
            {156, "Numpad Enter"},
            {157, "Right Control"},
            {181, "Numpad Slash"},
            {199, "Home"},
            {200, "Up Arrow"},
            {201, "Page Up"},
            {203, "Left Arrow"},
            {205, "Right Arrow"},
            {207, "End"},
            {208, "Down Arrow"},
            {209, "Page Down"},
            {210, "Insert"},
            {211, "Delete"},
            {255, "Unknown"},
        };
        // Scan code 44 becomes string 1044, "Z". Codes absent from the list, such as 56, get no
        // entry, so their lookup returns nullptr and not "Unknown", which belongs to 1255.
        for (const auto& [scan, name] : keys) t[1000 + scan] = name;
        // Joystick codes.
        for (int i = 0; i < 32; ++i) t[2000 + i] = "Button " + std::to_string(i + 1);
        // The loop above filled 2000 to 2031, with names counted from 1: code 0 is "Button 1" and
        // code 31 is "Button 32". The directions start right after the buttons.
        t[2032] = "Left";
        t[2033] = "Right";
        t[2034] = "Up";
        t[2035] = "Down";
        t[2048] = "POV Left";
        t[2049] = "POV Right";
        t[2050] = "POV Up";
        t[2051] = "POV Down";
        t[2064] = "Unknown";
        return t;
    }();
    return table;
}

}  // namespace

// The pointer refers to text inside the static table, so it stays valid while the program runs and
// must not be freed.
const char* StringResource(uint32_t id) {
    auto it = Table().find(id);
    return it == Table().end() ? nullptr : it->second.c_str();
}

int LoadString(uint32_t id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied before the lookup, so an unknown id leaves an empty string and not old contents.
    buffer[0] = 0;
    const char* s = StringResource(id);
    if (!s) return 0;
    int n = 0;
    // Keeps one place for the terminator. With size 5, "Player 1" is cut to "Play" and 4 is
    // returned; with size 1 nothing is copied. The result alone does not show that a text was cut.
    while (s[n] && n < size - 1) {
        buffer[n] = s[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

}  // namespace plat

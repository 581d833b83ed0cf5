// Scan codes, key names and the string table.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdl/sdl_window.h"
#include "platform/strings.h"
#include "support/oracle.h"

using namespace plat;

namespace {

// The keyboard's base keys are numbered like the Linux input codes; the
// kernel's header is the reference.
std::map<std::string, int> KernelKeyCodes() {
    // Returns an empty map when the header cannot be opened, because the first getline fails at
    // once; the tests take that as the sign that the reference is absent.
    std::map<std::string, int> codes;
    std::ifstream in("/usr/include/linux/input-event-codes.h");
    // Takes decimal definitions alone. For a hexadecimal value \d+ can match just the 0, and \b
    // then fails before the x; a name defined through another KEY_ name has no digits there. So
    // KEY_ENTER with 28 gives codes["ENTER"] = 28.
    std::regex def(R"(^#define\s+KEY_([A-Z0-9_]+)\s+(\d+)\b)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, def)) codes[m[1]] = std::stoi(m[2]);
    return codes;
}

// Two separate numberings meet here: the code our name lookup gives and the number in the kernel's
// header. ENTER, for example, is looked up as RETURN and must still give 28.
TEST(Keys, BaseKeysMatchTheKernelCodes) {
    auto kernel = KernelKeyCodes();
    ZEPH_NEED_ORACLE(!kernel.empty(), "linux/input-event-codes.h");
    // Kernel name -> our script name, where they differ.
    std::map<std::string, std::string> ours = {
        {"ESC", "ESCAPE"},          {"ENTER", "RETURN"},    {"LEFTSHIFT", "LSHIFT"},
        {"RIGHTSHIFT", "RSHIFT"},   {"LEFTCTRL", "LCTRL"},  {"LEFTALT", "LALT"},
        {"EQUAL", "EQUALS"},        {"DOT", "PERIOD"},      {"KPASTERISK", "KPMULTIPLY"},
        {"BACKSPACE", "BACKSPACE"}, {"KPMINUS", "KPMINUS"}, {"KPPLUS", "KPPLUS"},
    };
    const char* names[] = {
        "ESC",        "1",         "2",         "3",         "4",       "5",         "6",     "7",
        "8",          "9",         "0",         "MINUS",     "EQUAL",   "BACKSPACE", "TAB",   "ENTER",
        "LEFTCTRL",   "SEMICOLON", "LEFTSHIFT", "BACKSLASH", "COMMA",   "DOT",       "SLASH", "RIGHTSHIFT",
        "KPASTERISK", "LEFTALT",   "SPACE",     "CAPSLOCK",  "KPMINUS", "KPPLUS",    "F1",    "F2",
        "F5",         "F10",       "F11",       "F12",       "KP0",     "KP5",       "KP9"};
    int checked = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string n(1, c);
        // Checked before the comparison because kernel[n] would insert a missing name with the
        // value 0 and compare against that.
        ASSERT_TRUE(kernel.count(n));
        EXPECT_EQ(ScanCodeFromName(n.c_str()), kernel[n]) << n;
        ++checked;
    }
    for (const char* n : names) {
        ASSERT_TRUE(kernel.count(n)) << n;
        std::string name = ours.count(n) ? ours[n] : n;
        EXPECT_EQ(ScanCodeFromName(name.c_str()), kernel[n]) << n;
        ++checked;
    }
    // 26 letters plus the 39 entries of names; the second number has to follow when that list
    // changes.
    EXPECT_EQ(checked, 26 + 39);
}

// The kernel's name (without KEY_) for every code it defines.
std::map<int, std::vector<std::string>> KernelNamesByCode() {
    std::map<int, std::vector<std::string>> names;
    for (const auto& [name, code] : KernelKeyCodes()) names[code].push_back(name);
    return names;
}

// The SDL scancode of each kernel key name of the base keys.
std::map<std::string, SDL_Scancode> SdlScancodesOfKernelNames() {
    // The table ends up with 86 entries: 26 letters, 9 digits and 9 keypad digits from the loop,
    // the two zeros, 12 function keys and the 28 pairs listed below. That is as many as the codes
    // the next test visits.
    std::map<std::string, SDL_Scancode> m;
    for (int i = 0; i < 26; ++i)
        m[std::string(1, static_cast<char>('A' + i))] = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
    for (int i = 1; i <= 9; ++i) {
        // SDL numbers these keys 1 to 9 and then 0, so i = 3 gives SDL_SCANCODE_1 + 2, the key 3.
        // The zeros do not fit the formula and are set after the loop.
        m[std::to_string(i)] = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i - 1);
        m["KP" + std::to_string(i)] = static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i - 1);
    }
    m["0"] = SDL_SCANCODE_0;
    m["KP0"] = SDL_SCANCODE_KP_0;
    for (int i = 1; i <= 12; ++i)
        m["F" + std::to_string(i)] = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i - 1);
    const std::pair<const char*, SDL_Scancode> others[] = {
        {"ESC", SDL_SCANCODE_ESCAPE},
        {"MINUS", SDL_SCANCODE_MINUS},
        {"EQUAL", SDL_SCANCODE_EQUALS},
        {"BACKSPACE", SDL_SCANCODE_BACKSPACE},
        {"TAB", SDL_SCANCODE_TAB},
        {"LEFTBRACE", SDL_SCANCODE_LEFTBRACKET},
        {"RIGHTBRACE", SDL_SCANCODE_RIGHTBRACKET},
        {"ENTER", SDL_SCANCODE_RETURN},
        {"LEFTCTRL", SDL_SCANCODE_LCTRL},
        {"SEMICOLON", SDL_SCANCODE_SEMICOLON},
        {"APOSTROPHE", SDL_SCANCODE_APOSTROPHE},
        {"GRAVE", SDL_SCANCODE_GRAVE},
        {"LEFTSHIFT", SDL_SCANCODE_LSHIFT},
        {"BACKSLASH", SDL_SCANCODE_BACKSLASH},
        {"COMMA", SDL_SCANCODE_COMMA},
        {"DOT", SDL_SCANCODE_PERIOD},
        {"SLASH", SDL_SCANCODE_SLASH},
        {"RIGHTSHIFT", SDL_SCANCODE_RSHIFT},
        {"KPASTERISK", SDL_SCANCODE_KP_MULTIPLY},
        {"LEFTALT", SDL_SCANCODE_LALT},
        {"SPACE", SDL_SCANCODE_SPACE},
        {"CAPSLOCK", SDL_SCANCODE_CAPSLOCK},
        {"NUMLOCK", SDL_SCANCODE_NUMLOCKCLEAR},
        {"SCROLLLOCK", SDL_SCANCODE_SCROLLLOCK},
        {"KPMINUS", SDL_SCANCODE_KP_MINUS},
        {"KPPLUS", SDL_SCANCODE_KP_PLUS},
        {"KPDOT", SDL_SCANCODE_KP_PERIOD},
        {"102ND", SDL_SCANCODE_NONUSBACKSLASH},
    };
    for (const auto& [name, sc] : others) m[name] = sc;
    return m;
}

TEST(Keys, EveryBaseKeyComesFromItsSdlScancodeUnderTheKernelCode) {
    const auto kernel = KernelNamesByCode();
    ZEPH_NEED_ORACLE(!kernel.empty(), "linux/input-event-codes.h");
    const auto sdlOf = SdlScancodesOfKernelNames();
    int checked = 0;
    for (int code = 1; code <= 88; ++code) {
        if (code == 84 || code == 85) continue;  // no key, and a Japanese one
        ASSERT_TRUE(kernel.count(code)) << code;
        const std::string* name = nullptr;
        // A code may have several kernel names; one that the SDL table knows is used, the last if
        // there are more.
        for (const std::string& n : kernel.at(code))
            if (sdlOf.count(n)) name = &n;
        ASSERT_NE(name, nullptr) << "no SDL key for kernel code " << code;
        EXPECT_EQ(sdl::ScanCodeFromSdl(sdlOf.at(*name)), code) << *name;
        ++checked;
    }
    EXPECT_EQ(checked, 86);
}

// Extended keys have codes from 128 up, where the kernel's numbers no longer apply, so SDL's own
// key names serve as the reference. Several are a base code plus 128: Keypad Enter is 28 + 128 =
// 156, Right Ctrl 29 + 128 = 157.
TEST(Keys, ExtendedKeysComeFromTheSdlScancodesOfTheirNames) {
    const std::pair<int, const char*> cases[] = {
        {156, "Keypad Enter"}, {157, "Right Ctrl"}, {181, "Keypad /"}, {184, "Right Alt"}, {199, "Home"},
        {200, "Up"},           {201, "PageUp"},     {203, "Left"},     {205, "Right"},     {207, "End"},
        {208, "Down"},         {209, "PageDown"},   {210, "Insert"},   {211, "Delete"},
    };
    for (const auto& [code, sdlName] : cases) {
        const SDL_Scancode sc = SDL_GetScancodeFromName(sdlName);
        ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << sdlName;
        EXPECT_EQ(sdl::ScanCodeFromSdl(sc), code) << sdlName;
        // Key names live in the string table at 1000 plus the scan code, so 156 is looked up as
        // 1156. Code 184, the right Alt key, is exempt from the check.
        if (code != 184) EXPECT_NE(StringResource(1000 + code), nullptr) << code << " has a name";
    }
}

TEST(Keys, SdlScancodesMapLikeTheirNames) {
    // SDL names its scancodes; the SDL mapping and the name table must agree.
    struct Case {
        SDL_Scancode sc;
        const char* ourName;
        // The virtual key does not tell twins apart: both Shift keys expect VK_SHIFT and both
        // Enter keys VK_RETURN, while their scan codes and names differ.
        uint32_t vk;
    };
    const Case cases[] = {
        {SDL_SCANCODE_Z, "Z", 'Z'},
        {SDL_SCANCODE_LSHIFT, "Left Shift", VK_SHIFT},
        {SDL_SCANCODE_RSHIFT, "Right Shift", VK_SHIFT},
        {SDL_SCANCODE_SPACE, "Space", VK_SPACE},
        {SDL_SCANCODE_SLASH, "Slash", VK_OEM_2},
        {SDL_SCANCODE_RETURN, "Enter", VK_RETURN},
        {SDL_SCANCODE_ESCAPE, "Escape", VK_ESCAPE},
        {SDL_SCANCODE_PAUSE, "Pause", VK_PAUSE},
        {SDL_SCANCODE_F1, "F1", VK_F1},
        {SDL_SCANCODE_UP, "Up Arrow", VK_UP},
        {SDL_SCANCODE_DOWN, "Down Arrow", VK_DOWN},
        {SDL_SCANCODE_TAB, "Tab", VK_TAB},
        {SDL_SCANCODE_KP_ENTER, "Numpad Enter", VK_RETURN},
        {SDL_SCANCODE_RCTRL, "Right Control", VK_CONTROL},
        {SDL_SCANCODE_KP_DIVIDE, "Numpad Slash", VK_DIVIDE},
        {SDL_SCANCODE_DELETE, "Delete", VK_DELETE},
    };
    for (const Case& c : cases) {
        uint8_t scan = sdl::ScanCodeFromSdl(c.sc);
        // 0 is the answer for a key without a mapping, so it must be ruled out before the code is
        // used to fetch a name.
        ASSERT_NE(scan, 0) << c.ourName;
        ASSERT_NE(KeyName(scan), nullptr) << c.ourName;
        EXPECT_STREQ(KeyName(scan), c.ourName);
        EXPECT_EQ(sdl::VirtualKeyFromSdl(c.sc), c.vk) << c.ourName;
    }
    // Every SDL key we map has a name and a distinct scan code.
    std::map<int, int> seen;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        uint8_t scan = sdl::ScanCodeFromSdl(static_cast<SDL_Scancode>(sc));
        if (!scan) continue;
        EXPECT_NE(KeyName(scan), nullptr) << sc;
        // This key may share its scan code with another one; it still needs a name.
        if (sc != SDL_SCANCODE_NONUSHASH) {
            EXPECT_EQ(seen[scan]++, 0) << "scan " << int(scan) << " twice";
        }
    }
}

TEST(Keys, KeyMessagesCarryTheScanCode) {
    for (int scan : {1, 28, 42, 57, 156, 200, 211}) {
        LParam down = KeyMessageLParam(static_cast<uint8_t>(scan), true, false);
        LParam up = KeyMessageLParam(static_cast<uint8_t>(scan), false, false);
        EXPECT_EQ(ScanCodeFromKeyLParam(down), scan);
        EXPECT_EQ(ScanCodeFromKeyLParam(up), scan);
        // Bit 24 marks an extended key: clear for 57, set for 156. The casts to uint32_t make the
        // shifts unsigned, so no sign bits are drawn in from the left.
        EXPECT_EQ((static_cast<uint32_t>(down) >> 24) & 1, scan >= 128 ? 1u : 0u);
        EXPECT_EQ(static_cast<uint32_t>(up) >> 30, 3u);  // previous state down, released
        EXPECT_EQ(static_cast<uint32_t>(down) & 0xFFFF, 1u);
    }
    // The third argument says that the key was already down and sets bit 30. With bit 31 clear for
    // a press, the top two bits read 01, as in an auto-repeat.
    EXPECT_EQ(static_cast<uint32_t>(KeyMessageLParam(30, true, true)) >> 30, 1u);
}

TEST(Keys, NamesForKeyValues) {
    char buf[64];
    struct Case {
        LParam value;
        const char* name;
    };
    const Case cases[] = {
        {42 << 16, "Left Shift"},
        {54 << 16, "Right Shift"},
        {44 << 16, "Z"},
        // Extended keys as the key dialog asks for them: the full code in
        // bits 16 to 23 and the extended bit set.
        {(200 << 16) | (1 << 24), "Up Arrow"},
        {(157 << 16) | (1 << 24), "Right Control"},
        // And as key messages carry them.
        {KeyMessageLParam(208, true, false), "Down Arrow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyNameText(c.value, buf, sizeof buf), static_cast<int>(std::strlen(c.name)));
        EXPECT_STREQ(buf, c.name);
    }
    std::strcpy(buf, "junk");
    EXPECT_EQ(KeyNameText(84 << 16, buf, sizeof buf), 0);  // no key there
    EXPECT_STREQ(buf, "");
    // The size includes the terminator: 5 bytes hold four characters, and Left Shift is cut to
    // Left. With size 0 there is no room even for the terminator and the result is 0.
    EXPECT_EQ(KeyNameText(42 << 16, buf, 5), 4);
    EXPECT_STREQ(buf, "Left");
    EXPECT_EQ(KeyNameText(42 << 16, buf, 0), 0);
    // Besides names, scan: followed by a number is accepted as long as it fits a byte. Lower case
    // works too, as do display names such as Left Arrow; -1 stands for not found.
    EXPECT_EQ(ScanCodeFromName("scan:255"), 255);
    EXPECT_EQ(ScanCodeFromName("scan:256"), -1);
    EXPECT_EQ(ScanCodeFromName("return"), 28);
    EXPECT_EQ(ScanCodeFromName("Left Arrow"), 203);
    EXPECT_EQ(ScanCodeFromName("nokey"), -1);
}

TEST(Strings, TheTableHoldsTheGamesTexts) {
    struct Case {
        // Ids come in blocks: 1000 plus a scan code for key names, 2000 plus a zero-based index
        // for buttons, so 2031 is Button 32, then four directions from 2032 and four POV
        // directions from 2048.
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {300, "Player 1"},
        {301, "Player 2"},
        {400, "Press a new key or button for Left Flipper."},
        {403, "Press a new key or button for Nudge Up."},
        {405, "Press a new key or button for Start."},
        {900, "Keyboard '%s'"},
        {901, "Joypad 1 '%s'"},
        {902, "Joypad 2 '%s'"},
        {1002, "1"},
        {1011, "0"},
        {1041, "Accent Grave"},
        {1042, "Left Shift"},
        {1057, "Space"},
        {1156, "Numpad Enter"},
        {1211, "Delete"},
        {1255, "Unknown"},
        {2000, "Button 1"},
        {2031, "Button 32"},
        {2032, "Left"},
        {2035, "Down"},
        {2048, "POV Left"},
        {2051, "POV Down"},
        {2064, "Unknown"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(StringResource(c.id), nullptr) << c.id;
        EXPECT_STREQ(StringResource(c.id), c.text) << c.id;
    }
    // Codes the game gives no name.
    for (uint32_t id : {1000u, 1001u, 1056u, 1058u, 1084u, 2036u, 2047u, 2052u, 2063u, 2065u, 99u})
        EXPECT_EQ(StringResource(id), nullptr) << id;
    ASSERT_NE(StringResource(100), nullptr);
    EXPECT_LE(std::strlen(StringResource(100)), 119u);  // the title buffer's limit
    ASSERT_NE(StringResource(110), nullptr);

    char buf[8];
    // 8 bytes leave room for 7 characters and the terminator, so the text of 400 is cut to Press
    // a.
    EXPECT_EQ(LoadString(400, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Press a");
    std::strcpy(buf, "junk");
    // An id without a text gives 0 and empties the buffer instead of leaving the old content.
    EXPECT_EQ(LoadString(2040, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace

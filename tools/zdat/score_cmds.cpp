// zdat score dump FILE: the score file's contents as text, with what the game
// makes of them. zdat score new FILE: a fresh file with the defaults.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "resources/helpers.h"
#include "resources/score_file.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zdat score dump FILE | new FILE\n");
    return 2;
}

// Reads a little-endian word whatever the host's byte order: 2c 01 00 00 gives 0x12c, or 300.
// There is no bounds check, so callers must make sure that at + 4 bytes exist. The bytes are
// widened to unsigned before the shift so that a high top byte cannot overflow a signed int.
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A fixed-size text field, with non-printing bytes escaped and the cut shown.
std::string Field(const uint8_t* p, size_t size) {
    std::string out = "\"";
    // The length stops at the field's size, so a field without a terminator is not read past its
    // end.
    size_t n = strnlen(reinterpret_cast<const char*>(p), size);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        // Quotes and backslashes are escaped too, so that a backslash in the output always starts
        // an escape.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // An escape needs four characters and the terminator, so eight bytes are enough; byte
            // 0x0a becomes \x0a.
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\"";
    if (n == size) out += " (no NUL)";
    return out;
}

const char* DeviceName(int32_t d) {
    switch (d) {
        case DeviceUnused:
            return "unused";
        case DeviceKeyboard:
            return "keyboard";
        case DeviceJoystick1:
            return "joystick1";
        case DeviceJoystick2:
            return "joystick2";
        default:
            return "invalid";
    }
}

// Works on two views of the same file: the raw bytes in b, read at fixed offsets, and the globals
// that the game's loader fills from them. A short or invalid file is still a successful dump with
// exit code 0; only a file that cannot be opened gives 1.
int Dump(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zdat score: cannot read '%s'\n", path);
        return 1;
    }
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("file %s: %zu bytes (a complete file has %d)\n", path, b.size(), ScoreFileSize);
    // Must run before the printing below, which reads KeyBindings and LoadedSavedGame as this call
    // leaves them.
    const int32_t result = LoadScoreFileFromBytes(b.data(), b.size());
    std::printf("load result: %d (%s)\n", result,
                result ? "block valid" : "missing or invalid: defaults used");
    // The fixed offsets up to the second id, which ends at byte 1612, are read without further
    // checks, so a shorter file has to stop here.
    if (b.size() < static_cast<size_t>(ScoreFileBlockSize + 16)) return 0;

    std::printf("id: %s\nword at 16: %d\n", Field(b.data(), 16).c_str(), I32(b, 16));
    static const char* kSettingNames[10] = {
        "resolution",     "colour depth",  "effects sound on", "game sound on", "game volume",
        "effects volume", "display nudge", "difficulty",       "reserved",      "installation id"};
    // Ten words of four bytes from offset 20 end at 60, where the key bindings start.
    for (int i = 0; i < 10; ++i)
        std::printf("settings[%d] %s: %d\n", i, kSettingNames[i], I32(b, 20 + 4 * i));
    for (int s = 0; s < KeyBindingSetCount; ++s) {
        for (int a = 0; a < KeyBindingsPerSet; ++a) {
            // A binding is two words, device then code, and the sets follow each other without a
            // gap. Action 2 of set 0 is at 60 + 8 * 2 = 76.
            size_t at = 60 + 8 * (KeyBindingsPerSet * s + a);
            int32_t dev = I32(b, at), code = I32(b, at + 4);
            // Empty bindings are left out only from action 6 on; the first six are printed even
            // when both words are 0.
            if (dev == 0 && code == 0 && a >= 6) continue;
            // Prints the file's binding beside the loaded one, so a value that the loader replaced
            // shows up as a difference.
            std::printf("binding set %d action %d: %s %d (loaded as %s %d)\n", s, a, DeviceName(dev), code,
                        DeviceName(KeyBindings[s][a].Device), KeyBindings[s][a].Code);
        }
    }
    for (int i = 0; i < PlayerNameCount; ++i)
        std::printf("player name %d: %s\n", i, Field(b.data() + 380 + 40 * i, 40).c_str());
    std::printf("title: %s\n", Field(b.data() + 540, 16).c_str());
    for (int i = 0; i < HighScoreCount; ++i) {
        // Entries are 104 bytes apart, so the second starts at 660 and its score is at 700. Within
        // an entry the name takes 40 bytes, then come the score at 40, the text at 44, the level
        // at 48 and the extra word at 52; the last four words start at 88.
        const uint8_t* e = b.data() + 556 + 104 * i;
        int32_t score = I32(b, 556 + 104 * i + 40);
        // A score of 0 marks a free place, so its name and check words are not looked at.
        if (score == 0) {
            std::printf("high score %d: empty\n", i + 1);
            continue;
        }
        // Value-initialised, so that a field not filled below is zero and not leftover stack data
        // when the entry is validated.
        HighScoreEntry entry{};
        std::memcpy(entry.Name, e, 40);
        entry.Score = score;
        entry.ReservedWord1 = I32(b, 556 + 104 * i + 88);
        entry.ReservedWord2 = I32(b, 556 + 104 * i + 92);
        entry.CheckWord1 = I32(b, 556 + 104 * i + 96);
        entry.CheckWord2 = I32(b, 556 + 104 * i + 100);
        std::printf("high score %d: %s %d text %s level %d extra %d check words %s\n", i + 1,
                    Field(e, 40).c_str(), score, Field(e + 44, 4).c_str(), I32(b, 556 + 104 * i + 48),
                    I32(b, 556 + 104 * i + 52), ValidateHighScoreEntry(entry) ? "valid" : "INVALID");
    }
    std::printf("second id: %s\n", Field(b.data() + 1596, 16).c_str());
    // The saved game and the third id are read only from a file of full size; a shorter one ends
    // the dump normally.
    if (b.size() < static_cast<size_t>(ScoreFileSize)) {
        std::printf("saved game: missing (file too short)\n");
        return 0;
    }
    static const char* kGameNames[9] = {"present", "version", "score",      "level counter", "lives",
                                        "world",   "mission", "difficulty", "backdrop"};
    for (int i = 0; i < 9; ++i) std::printf("saved game %s: %d\n", kGameNames[i], I32(b, 1612 + 4 * i));
    const uint32_t stored = static_cast<uint32_t>(I32(b, 1904));
    // The checksum covers the 292 bytes from 1612 to 1903, and the stored value follows directly
    // at 1904. Changing the saved game's size means moving both.
    const uint32_t actual = ComputeCrc32(b.data() + 1612, 292);
    std::printf("saved game crc: %08x (%s)\n", stored, stored == actual ? "matches" : "WRONG");
    std::printf("third id: %s\n", Field(b.data() + 1908, 16).c_str());
    // Reports the loader's own decision, taken from the global it filled, and not the checksum
    // comparison above. A loaded score of 0 is shown as dropped.
    std::printf("saved game on load: %s\n", LoadedSavedGame.Score != 0 ? "kept" : "dropped");
    return 0;
}

int New(const char* path) {
    // A file-size limit makes the save fail rather than kill the tool halfway.
    signal(SIGXFSZ, SIG_IGN);
    // SaveScoreFileAs is given only a path, so what it writes has to be set up in the globals
    // first: the defaults here, then a zeroed saved game.
    ResetScoreFile();
    std::memset(&SavedGameToWrite, 0, sizeof(SavedGameToWrite));
    // The game's own save: a kill or a full disk never leaves a broken file.
    if (!SaveScoreFileAs(path)) {
        std::fprintf(stderr, "zdat score: cannot write '%s'\n", path);
        return 1;
    }
    return 0;
}

// The count includes the command's own name, so both forms need exactly three arguments.
int Run(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "dump")) return Dump(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "new")) return New(argv[2]);
    return Usage();
}

}  // namespace

ZDAT_COMMAND("score", "dump FILE | new FILE: show a score file as text, or write a default one", Run);

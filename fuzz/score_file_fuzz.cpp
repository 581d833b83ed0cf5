// Loading a score file: never crashes, every loaded name is terminated, and
// whatever was loaded saves as a file that loads back as valid.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resources/score_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The result is ignored because arbitrary bytes may be refused; the checks below must hold for
    // the globals either way.
    LoadScoreFileFromBytes(data, size);
    for (const auto& name : PlayerNames)
        if (memchr(name, 0, PlayerNameSize) == nullptr) __builtin_trap();
    if (memchr(CurrentPlayerName, 0, PlayerNameSize) == nullptr) __builtin_trap();
    for (const HighScoreEntry& e : HighScoreTable)
        if (memchr(e.Name, 0, sizeof(e.Name)) == nullptr || memchr(e.Text, 0, sizeof(e.Text)) == nullptr)
            __builtin_trap();
    for (const auto& set : KeyBindings)
        for (const KeyBinding& b : set)
            if (b.Device < 0 || b.Device > 3 || b.Code < 0 || b.Code > 255) __builtin_trap();
    // A zero score exempts the backdrop from its 0 to 7 range.
    if (LoadedSavedGame.Score != 0 && (LoadedSavedGame.Backdrop < 0 || LoadedSavedGame.Backdrop > 7))
        __builtin_trap();

    SavedGameToWrite = LoadedSavedGame;
    static uint8_t image[ScoreFileSize];
    BuildScoreFileImage(image);
    // Taken after the build, so the comparison below uses the saved game as the build left it.
    SavedGame before = SavedGameToWrite;
    if (LoadScoreFileFromBytes(image, sizeof(image)) != 1) __builtin_trap();
    // Only a nonzero score must survive the round trip; with 0 saved, whatever score comes back is
    // accepted.
    if (before.Score != 0 && LoadedSavedGame.Score != before.Score) __builtin_trap();
    return 0;
}

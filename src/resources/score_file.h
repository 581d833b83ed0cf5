#pragma once
// The score file "CFPB_ZE.DAT": settings, key bindings, player names, the
// high-score table and one saved game, 1924 bytes, all integers little-endian.
// The copies below are the program's truth once the file is loaded.

#include <cstddef>
#include <cstdint>

constexpr int32_t ScoreFileSize = 1924;
constexpr int32_t ScoreFileBlockSize = 1596;
constexpr int32_t SavedGameSize = 296;
constexpr int32_t HighScoreEntrySize = 104;
constexpr int32_t HighScoreCount = 10;
constexpr int32_t PlayerNameCount = 4;
constexpr int32_t PlayerNameSize = 40;
constexpr int32_t KeyBindingSetCount = 2;
constexpr int32_t KeyBindingsPerSet = 16;
constexpr int32_t ProgramVersion = 150;

// Directory override for the score file; unset or empty means the working directory.
constexpr const char* ScoreDirEnvVar = "ZEPHRANT_SCORE_DIR";
constexpr const char* ScoreFileName = "CFPB_ZE.DAT";

// The ten settings words, in file order.
struct Settings {
    int32_t ResolutionSetting;        // 0 640x480, 1 800x600, 2 1024x768
    int32_t ColourDepthSetting;       // DisplayFormat 0..4
    int32_t EffectsSoundOn;           // 1 on, 0 off
    int32_t GameSoundOn;              // 1 on, 0 off
    int32_t GameSoundAttenuation;     // volume step 0..10
    int32_t EffectsSoundAttenuation;  // volume step 0..10
    int32_t DisplayNudge;             // the screen shakes with a nudge
    int32_t Difficulty;               // 0..2
    int32_t Reserved;
    int32_t InstallationId;
};

// Control actions, indexing a set of KeyBindings.
enum ControlAction : int32_t {
    ActionLeftFlipper = 0,
    ActionRightFlipper = 1,
    ActionNudgeLeft = 2,
    ActionNudgeUp = 3,
    ActionNudgeRight = 4,
    ActionStart = 5,
};

// Device types of a binding.
constexpr int32_t DeviceUnused = 0;
constexpr int32_t DeviceKeyboard = 1;   // codes 0..255 (scan codes)
constexpr int32_t DeviceJoystick1 = 2;  // codes 0..63
constexpr int32_t DeviceJoystick2 = 3;  // codes 0..63

struct KeyBinding {
    int32_t Device;
    int32_t Code;
};

struct HighScoreEntry {
    char Name[40];
    int32_t Score;  // 0 marks an empty entry
    char Text[4];   // at most 3 characters
    int32_t Level;
    int32_t Extra;
    uint8_t Reserved[32];
    int32_t ReservedWord1;  // offset 88
    int32_t ReservedWord2;  // offset 92
    int32_t CheckWord1;
    int32_t CheckWord2;
};

struct SavedGame {
    int32_t Present;
    int32_t Version;
    int32_t Score;
    int32_t LevelCounter;
    int32_t Lives;
    int32_t World;
    int32_t Mission;
    int32_t Difficulty;
    int32_t Backdrop;  // BackgroundIndex 0..7
    uint8_t Reserved[256];
    uint32_t Crc;  // CRC-32 of the first 292 bytes as stored
};

// Bounds a saved game must meet besides its CRC; no real game comes near them.
// The level counter has none above: play goes on past the last world.
constexpr int32_t SavedGameMaxWorld = 1000;
constexpr int32_t SavedGameMaxMission = 1000;
constexpr int32_t SavedGameMaxLives = 1000;

extern Settings CurrentSettings;
extern KeyBinding KeyBindings[KeyBindingSetCount][KeyBindingsPerSet];
extern const KeyBinding DefaultKeyBindings[KeyBindingSetCount][KeyBindingsPerSet];
extern char PlayerNames[PlayerNameCount][PlayerNameSize];
extern char CurrentPlayerName[PlayerNameSize];
extern HighScoreEntry HighScoreTable[HighScoreCount];
extern SavedGame LoadedSavedGame;
extern SavedGame SavedGameToWrite;
// The block as last read or reset; reserved fields survive from load to save.
extern uint8_t ScoreFileBlockImage[ScoreFileBlockSize];

void ResetScoreFile();
int32_t LoadScoreFile();
// 1 when the whole file reached the disk; callers may ignore it, but a reload
// right after a save should only follow a successful one.
int32_t SaveScoreFile();
// The same save to another path (the data tool's "score new").
int32_t SaveScoreFileAs(const char* path);
int32_t TouchScoreFile();
int32_t ValidateHighScoreEntry(const HighScoreEntry& entry);
int32_t MakeEntryCheckWord1(const HighScoreEntry& entry);
int32_t MakeEntryCheckWord2(const HighScoreEntry& entry);
int32_t FindHighScoreRank(int32_t score, int32_t* place);
int32_t InsertHighScore(int32_t score, const char* text, int32_t level, int32_t extra);
void ClearHighScores();

// The file's full path: $ZEPHRANT_SCORE_DIR/CFPB_ZE.DAT, or CFPB_ZE.DAT in the
// working directory.
const char* ScoreFilePath();

// Loads from bytes already read (as LoadScoreFile does with the file's first
// 1924 bytes). Same result and effects as LoadScoreFile.
int32_t LoadScoreFileFromBytes(const uint8_t* bytes, size_t size);
// The bytes SaveScoreFile writes: copies the program-wide records into the block
// image, stamps the saved game's version and CRC, and builds the file image.
void BuildScoreFileImage(uint8_t out[ScoreFileSize]);
// The saved game's CRC over its first 292 bytes in file form.
uint32_t ComputeSavedGameCrc(const SavedGame& game);

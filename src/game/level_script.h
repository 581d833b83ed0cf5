#pragma once
// Level script: the master script "RES\SA_LEVEL.SCC" names up to 128 level
// files; each holds a start position, paths, frame sequences and a command
// block. All of it is compiled once at start-up into the level records and
// the shared frame-sequence table; a level start copies one record.

#include <bit>
#include <cstdint>

#include "game/unit_paths.h"

struct ScriptReader;

constexpr int32_t kLevelCount = 128;
constexpr int32_t kLevelCommandCount = 256;
constexpr int32_t kLevelTextSize = 64;  // texts keep 63 characters
constexpr int32_t kMissionTextCount = 4;
constexpr int32_t kPointSetCount = 8;
constexpr int32_t kPointSetMaxPoints = 53;
constexpr int32_t kLevelPathCount = 16;
constexpr int32_t kEnemyTypeCount = 50;
constexpr int32_t kLevelSequenceNumbers = 32;
constexpr int32_t kFrameSequenceCount = 256;
constexpr int32_t kFrameSequenceBufferBytes = 64 * 1024;
constexpr int32_t kFrameSequenceMaxItems = 8191;
// Level time that means "no limit".
constexpr uint32_t kUnlimitedLevelTime = 100000000;

enum SequenceOpcode : int32_t {
    kOpEndLevel = 0,
    kOpLoop = 1,
    kOpEndLoop = 2,
    kOpAddUnit = 3,
    kOpHiddenAddUnit = 4,
    kOpMove = 5,
    kOpMovePath = 6,
    kOpMoveLevelPath = 7,
    kOpSetPassivePath = 8,
    kOpWait = 9,
    kOpFire = 10,
    kOpReturn = 11,
    kOpRestore = 12,
    kOpDelete = 13,
    kOpPathTime = 14,
    kOpRestoreTime = 15,
    kOpStartPos = 16,
    kOpSetFrameSequence = 17,
};

// One compiled command: an opcode and ten 32-bit arguments, numbered 1 to 10,
// each an int32 or a float as its command says.
struct SequenceCommand {
    int32_t Opcode;
    uint32_t Args[10];
};

static_assert(sizeof(SequenceCommand) == 44);

inline int32_t CommandInt(const SequenceCommand& c, int32_t k) { return static_cast<int32_t>(c.Args[k - 1]); }
inline float CommandFloat(const SequenceCommand& c, int32_t k) { return std::bit_cast<float>(c.Args[k - 1]); }
inline void SetCommandInt(SequenceCommand* c, int32_t k, int32_t v) {
    c->Args[k - 1] = static_cast<uint32_t>(v);
}
inline void SetCommandFloat(SequenceCommand* c, int32_t k, float v) {
    c->Args[k - 1] = std::bit_cast<uint32_t>(v);
}
// Which arguments of a compiled command hold floats, by its opcode; the rest
// hold int32s.
inline bool IsFloatArgument(int32_t opcode, int32_t k) {
    switch (opcode) {
        case kOpAddUnit:
            return k == 9;
        case kOpMovePath:
        case kOpSetPassivePath:
            return k == 6 || k == 7 || k == 9;
        case kOpWait:
            return k == 1;
        case kOpPathTime:
        case kOpRestoreTime:
            return k == 6;
        default:
            return false;
    }
}

struct PathOrigin {
    int32_t X;
    int32_t Y;
};

struct LevelRecord {
    char LevelName[kLevelTextSize];
    char FileName[kLevelTextSize];
    int32_t TimeLimitSeconds;
    int32_t EndTimeMs;
    int32_t Background;
    int32_t RestoreShield;
    char MissionText[kMissionTextCount][kLevelTextSize];
    float BonusesProb;
    int32_t StartPosX;
    int32_t StartPosY;
    SequenceCommand Commands[kLevelCommandCount];
    // Sequence state, run by the level sequence.
    uint32_t CommandIndex;
    int32_t WaitActive;
    uint32_t WaitMs;
    uint32_t LoopStart;
    uint32_t LoopExit;
    int32_t LoopLeft;
    int32_t LoopIteration;
    int32_t LoopCount;
    float EnemyAttack;
    float EnemyDefence;
    int32_t Valid;
    int32_t LoopSeen;
    int32_t EndLoopSeen;
    int32_t WaveCleared;
    int32_t EndLevelReached;
    uint32_t EndTimerMs;
    int32_t EscapedCount;
    int32_t EngagedEscapedCount;
    // Paths and maps of the level file and the master script.
    PathRecord PointSets[kPointSetCount];
    PathRecord LevelPaths[kLevelPathCount];
    PathOrigin PathOrigins[kLevelPathCount];
    int32_t EnemySubst[kEnemyTypeCount];
    int32_t SequenceMap[kLevelSequenceNumbers];
};

// kind 1 shows a frame, 2 is a fire mark, 0 closes the sequence.
struct FrameSequenceItem {
    uint8_t Kind;
    uint8_t Frame;  // 255: no new frame
    uint16_t LengthMs;
    float EndTimeMs;  // sum of the lengths up to and including this item
};
static_assert(sizeof(FrameSequenceItem) == 8);

// Free when ItemCount is 0 and Items is null.
struct FrameSequence {
    int32_t ItemCount;
    double TotalMs;
    FrameSequenceItem* Items;  // AllocZeroed, owned by the table
};

extern LevelRecord LevelRecords[kLevelCount];
extern LevelRecord CurrentLevel;
extern FrameSequence FrameSequences[kFrameSequenceCount];
// The work buffer that collects one CSEQUENCE block.
extern FrameSequenceItem* FrameSequenceBuffer;
extern int32_t FrameSequenceBufferCount;

// Copied from the level made current.
extern char CurrentLevelName[kLevelTextSize];
extern char MissionTexts[kMissionTextCount][kLevelTextSize];
// The level's TIME in ms, -1 for none.
extern int32_t LevelTimeLimit;

// Allocates and zeroes the 64 KB work buffer (once at start-up); 1 on success.
int32_t AllocFrameSequenceBuffer();
// Compiles the master script and its level files; 1 when the script opened.
int32_t LoadLevelScript();
void FreeFrameSequences();
void ClearLevelRecord(LevelRecord* record);
int32_t ParseMasterScript(ScriptReader* reader);
// 0 when the level file cannot be opened.
int32_t ParseLevelFile(LevelRecord* record);
// 0 ends the ACTIONS block.
int32_t CompileSequenceCommand(const ScriptReader* line, LevelRecord* record, SequenceCommand* commands,
                               int32_t* count);
// 0 closes the frame-sequence block.
int32_t ParseFrameSequenceLine(const ScriptReader* line);
// Adds a frame item to the work buffer; 0 when it is full.
int32_t AddFrameSequenceItem(int32_t frame, int32_t ms);
int32_t StoreFrameSequence(LevelRecord* record, int32_t n);
// Copies level n into CurrentLevel and sets the level's values; 0 when slot n
// holds no valid level.
int32_t MakeLevelCurrent(int32_t n);

// Frees the frame sequences and the work buffer and clears every record and
// copied value (the state before start-up; tests).
void ResetLevelScript();

// zdat level dump ARCHIVE|DIR [--level N] [--file LEVELFILE]: the level script
// compiled as the game compiles it, every valid slot in a stable text form.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "game/level_script.h"
#include "resources/file_layer.h"

namespace {

// Shortest text that reads back as the same float.
std::string FloatText(float v) {
    // The shortest form of a float fits well within 32 characters, so the error code is not looked
    // at. to_chars writes no terminating zero, hence the string is built from the end pointer;
    // 0.1f gives "0.1".
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// The table is indexed by opcode, so its order must follow the opcode numbers 0 to 17. Other
// values give "?", and PrintLevel prints the number beside the name to keep them apart.
const char* OpcodeName(int32_t opcode) {
    static const char* const kNames[] = {
        "ENDLEVEL", "LOOP",      "ENDLOOP",        "ADDUNIT",     "HIDDENADDCUNIT", "MOVE",
        "MOVEPATH", "MOVECPATH", "SETPASSIVEPATH", "WAIT",        "FIRE",           "RETURN",
        "RESTORE",  "DELETE",    "PATHTIME",       "RESTORETIME", "STARTPOS",       "SETCSEQ"};
    return opcode >= 0 && opcode <= 17 ? kNames[opcode] : "?";
}

// Point sets pass a null origin, which leaves the origin out of the line; level paths pass theirs.
void PrintPath(const char* what, int32_t i, const PathRecord& p, const PathOrigin* origin) {
    std::printf("  %s %d", what, i);
    if (origin) std::printf(" origin %d %d", origin->X, origin->Y);
    std::printf(" points %d fire", p.PointCount);
    for (int32_t f : p.FirePoints) {
        // An entry of -1 is an unused one. The loop goes on past it, so later fire points still
        // print.
        if (f != -1) std::printf(" %d", f);
    }
    std::printf(":");
    // The raw count is printed above whatever it is, but points are listed just for counts from 1
    // to kPathMaxPoints - 1, which keeps the loop inside Points.
    const int32_t n = p.PointCount > 0 && p.PointCount < kPathMaxPoints ? p.PointCount : 0;
    for (int32_t k = 0; k < n; ++k) {
        std::printf("%s %s %s", k ? "," : "", FloatText(p.Points[k].X).c_str(),
                    FloatText(p.Points[k].Y).c_str());
    }
    std::printf("\n");
}

void PrintLevel(int32_t slot, const LevelRecord& rec) {
    std::printf("level %d %s file \"%s\"\n", slot, rec.Valid ? "valid" : "invalid", rec.FileName);
    std::printf("  name \"%s\"\n", rec.LevelName);
    for (int32_t m = 0; m < kMissionTextCount; ++m) {
        if (rec.MissionText[m][0]) std::printf("  mission %d \"%s\"\n", m + 1, rec.MissionText[m]);
    }
    std::printf("  time %d endtime %d background %d restoreshield %d\n", rec.TimeLimitSeconds, rec.EndTimeMs,
                rec.Background, rec.RestoreShield);
    std::printf("  bonusesprob %s enemyattack %s enemydefence %s\n", FloatText(rec.BonusesProb).c_str(),
                FloatText(rec.EnemyAttack).c_str(), FloatText(rec.EnemyDefence).c_str());
    std::printf("  startpos %d %d\n", rec.StartPosX, rec.StartPosY);
    for (int32_t t = 0; t < kEnemyTypeCount; ++t) {
        // Types that stand for themselves are left out: 3 mapped to 3 prints nothing, 3 mapped to
        // 7 prints "enemysubst 3 7".
        if (rec.EnemySubst[t] != t) std::printf("  enemysubst %d %d\n", t, rec.EnemySubst[t]);
    }
    for (int32_t i = 0; i < kPointSetCount; ++i) {
        if (rec.PointSets[i].PointCount != 0) PrintPath("pointset", i, rec.PointSets[i], nullptr);
    }
    for (int32_t i = 0; i < kLevelPathCount; ++i) {
        if (rec.LevelPaths[i].PointCount != 0) PrintPath("path", i, rec.LevelPaths[i], &rec.PathOrigins[i]);
    }
    for (int32_t n = 0; n < kLevelSequenceNumbers; ++n) {
        // The level's own sequence number maps to a slot of the global FrameSequences. A value
        // outside that table is skipped before it can be used as an index.
        const int32_t slotIndex = rec.SequenceMap[n];
        if (slotIndex < 0 || slotIndex >= kFrameSequenceCount) continue;
        const FrameSequence& s = FrameSequences[slotIndex];
        std::printf("  csequence %d slot %d items %d total %s:", n, slotIndex, s.ItemCount,
                    FloatText(static_cast<float>(s.TotalMs)).c_str());
        // A null Items ends the loop at once, so such a sequence prints its counts and no items.
        for (int32_t k = 0; k < s.ItemCount && s.Items; ++k) {
            const FrameSequenceItem& it = s.Items[k];
            std::printf("%s %d %d %d %s", k ? "," : "", it.Kind, it.Frame, it.LengthMs,
                        FloatText(it.EndTimeMs).c_str());
        }
        std::printf("\n");
    }
    // Commands up to the last one the block filled (unfilled slots are all zero).
    int32_t used = kLevelCommandCount;
    // The scan runs backwards and stops at the last slot with a nonzero byte, so an empty slot
    // between filled ones still prints and the indices stay those of the table: with slots 0, 1
    // and 4 filled, used is 5.
    const SequenceCommand zero{};
    while (used > 0 && std::memcmp(&rec.Commands[used - 1], &zero, sizeof zero) == 0) --used;
    for (int32_t i = 0; i < used; ++i) {
        const SequenceCommand& c = rec.Commands[i];
        std::printf("  command %d %s %d:", i, OpcodeName(c.Opcode), c.Opcode);
        for (int32_t k = 1; k <= 10; ++k) {
            // Arguments count from 1. IsFloatArgument decides by opcode and position which
            // accessor reads the value.
            if (IsFloatArgument(c.Opcode, k)) {
                std::printf(" %s", FloatText(CommandFloat(c, k)).c_str());
            } else {
                std::printf(" %d", CommandInt(c, k));
            }
        }
        std::printf("\n");
    }
}

int Usage() {
    std::fprintf(stderr, "usage: zdat level dump ARCHIVE|DIR [--level N] [--file LEVELFILE]\n");
    return 2;
}

// Makes the data reachable, allocates the frame sequence buffer, then compiles either one level
// file or the whole script and prints it. Failures after the allocation go through rc, so the
// script and the archives are released on those paths too.
int Dump(int argc, char** argv) {
    if (argc < 2) return Usage();
    const char* data = argv[1];
    int32_t onlyLevel = -1;
    const char* levelFile = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--level") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // The call above has already advanced i, so argv[i] is the value here and end equal to
            // it means that no digit was read.
            if (end == argv[i] || *end != '\0' || v < 0 || v >= kLevelCount) return Usage();
            onlyLevel = static_cast<int32_t>(v);
        } else if (!std::strcmp(argv[i], "--file") && i + 1 < argc) {
            levelFile = argv[++i];
        } else {
            return Usage();
        }
    }

    // A folder is a loose tree, read as the game reads its working directory;
    // anything else must mount as an archive.
    std::error_code ec;
    // With the error code passed in, a path that does not exist gives false instead of an
    // exception, and MountArchive then reports it.
    if (std::filesystem::is_directory(data, ec)) {
        if (chdir(data) != 0) {
            std::fprintf(stderr, "zdat level: cannot enter %s\n", data);
            return 1;
        }
    } else {
        const char* why = nullptr;
        if (!MountArchive(data, &why)) {
            std::fprintf(stderr, "zdat level: cannot mount %s: %s\n", data, why ? why : "not an archive");
            return 1;
        }
    }
    if (!AllocFrameSequenceBuffer()) {
        std::fprintf(stderr, "zdat level: out of memory\n");
        return 1;
    }

    int rc = 0;
    if (levelFile) {
        // A static record takes no stack space, whatever the size of a level record.
        static LevelRecord rec;
        ClearLevelRecord(&rec);
        std::snprintf(rec.FileName, sizeof rec.FileName, "%s", levelFile);
        if (!ParseLevelFile(&rec)) {
            std::fprintf(stderr, "zdat level: cannot open the level file %s\n", rec.FileName);
            rc = 1;
        } else {
            // The slot number -1 tells a file compiled by itself from a slot of the script.
            PrintLevel(-1, rec);
        }
    } else if (!LoadLevelScript()) {
        std::fprintf(stderr, "zdat level: cannot open the level script RES\\SA_LEVEL.SCC\n");
        rc = 1;
    } else {
        for (int32_t i = 0; i < kLevelCount; ++i) {
            // A level asked for by number prints even when its slot is invalid, and the first line
            // then says so. Without --level the valid slots print.
            if (onlyLevel >= 0 ? i == onlyLevel : LevelRecords[i].Valid != 0) PrintLevel(i, LevelRecords[i]);
        }
    }
    ResetLevelScript();
    UnmountAllArchives();
    return rc;
}

}  // namespace

ZDAT_COMMAND("level dump", "ARCHIVE|DIR [--level N] [--file LEVELFILE]: the compiled level script as text",
             Dump);

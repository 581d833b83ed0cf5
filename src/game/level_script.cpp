/*
 * Turns the level scripts into records and makes one of them the level in play. LoadLevelScript
 * reads the master script; each LEVEL line there compiles a level file of its own into a scratch
 * record, which is copied to a slot, and the lines after it fill in that slot's settings.
 * MakeLevelCurrent later copies a slot into CurrentLevel and the globals beside it. Frame
 * sequences are gathered in one shared buffer and then stored in a table common to all levels, so
 * AllocFrameSequenceBuffer must have run before loading or no sequence is kept.
 */
#include "game/level_script.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "game/bonus_pickups.h"
#include "game/game_flow.h"
#include "game/level_sequence.h"
#include "resources/helpers.h"
#include "resources/script_reader.h"

LevelRecord LevelRecords[kLevelCount];
LevelRecord CurrentLevel;
FrameSequence FrameSequences[kFrameSequenceCount];
// Work space for the one sequence being read; StoreFrameSequence copies its contents out.
FrameSequenceItem* FrameSequenceBuffer = nullptr;
int32_t FrameSequenceBufferCount = 0;

char CurrentLevelName[kLevelTextSize];
char MissionTexts[kMissionTextCount][kLevelTextSize];
// Milliseconds, or -1 for a level without a limit.
int32_t LevelTimeLimit = -1;

namespace {

constexpr const char* kMasterScriptName = "RES\\SA_LEVEL.SCC";

// A level file is compiled into this record first and copied into its slot
// only when the file could be read.
LevelRecord g_scratch;

// A token that is not on the line reads as empty: 0 and not a number.
const char* Token(const ScriptReader* r, int32_t i) { return i < r->tokenCount ? r->tokens[i] : ""; }

// The match is exact, including upper and lower case.
bool IsKeyword(const char* token, const char* keyword) { return std::strcmp(token, keyword) == 0; }

// Cuts the text to leave room for the final zero. The target is cleared before the copy, so src
// must not point into dst.
void CopyText(char* dst, const char* src) {
    const size_t n = std::min(std::strlen(src), static_cast<size_t>(kLevelTextSize - 1));
    std::memset(dst, 0, kLevelTextSize);
    std::memcpy(dst, src, n);
}

// The value, or 0 when the token is not an integer.
int32_t IntOr0(const ScriptReader* r, int32_t i, bool* ok = nullptr) {
    int32_t v = 0;
    const bool parsed = ParseInt(Token(r, i), &v) == 1;
    if (ok) *ok = parsed;
    return parsed ? v : 0;
}

// The parse result decides, not the value, so a written 0 is kept and does not turn into the
// fallback.
int32_t IntOr(const ScriptReader* r, int32_t i, int32_t fallback) {
    bool ok = false;
    const int32_t v = IntOr0(r, i, &ok);
    return ok ? v : fallback;
}

float FloatOr(const ScriptReader* r, int32_t i, float fallback, bool* ok = nullptr) {
    float v = 0.0f;
    const bool parsed = ParseFloat(Token(r, i), &v) == 1;
    if (ok) *ok = parsed;
    return parsed ? v : fallback;
}

int32_t NonNegativeInt(const ScriptReader* r, int32_t i) {
    // Starts at 0 because the parser's result is not checked.
    int32_t v = 0;
    ParseNonNegativeInt(Token(r, i), &v);
    return v;
}

float ReducePhase(float phase) {
    // std::fmod keeps the sign, so negative phases need the extra 1: -0.25 becomes 0.75, while 2.5
    // becomes 0.5.
    phase = std::fmod(phase, 1.0f);
    if (phase < 0.0f) phase += 1.0f;
    return phase;
}

// Homes may lie anywhere a script puts them; the sum must not overflow.
int32_t AddSaturated(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

// Kind 1 shows or holds a frame, 2 fires and 0 ends the sequence. All checks come before the count
// moves, so a refused item leaves the buffer as it was.
int32_t AddItem(uint8_t kind, int32_t frame, int32_t ms) {
    if (FrameSequenceBuffer == nullptr || FrameSequenceBufferCount >= kFrameSequenceMaxItems) return 0;
    if (frame < 0 || frame > 255) return 0;
    FrameSequenceItem& item = FrameSequenceBuffer[FrameSequenceBufferCount++];
    item.Kind = kind;
    item.Frame = static_cast<uint8_t>(frame);
    // Lengths are 16-bit: longer ones hold at the longest.
    item.LengthMs = static_cast<uint16_t>(std::clamp(ms, 0, 65535));
    // Filled in by StoreFrameSequence, once the lengths of the items before it are known.
    item.EndTimeMs = 0.0f;
    return 1;
}

void ClearPath(PathRecord* path) {
    std::memset(path, 0, sizeof *path);
    // Fire points that no script line sets stay at -1.
    std::fill(std::begin(path->FirePoints), std::end(path->FirePoints), -1);
}

// Slot s is closed (made valid) when its command block does not start with
// ENDLEVEL; 1 when it was.
bool CloseLevelSlot(int32_t s) {
    LevelRecord& rec = LevelRecords[s];
    if (rec.Commands[0].Opcode == kOpEndLevel) return false;
    rec.Valid = 1;
    return true;
}

// One unreadable coordinate discards the pair: STARTPOS 100 abc gives (510, 200), not (100, 200).
void ReadStartPos(const ScriptReader* r, LevelRecord* rec) {
    bool okX = false, okY = false;
    const int32_t x = IntOr0(r, 1, &okX);
    const int32_t y = IntOr0(r, 2, &okY);
    if (okX && okY) {
        rec->StartPosX = x;
        rec->StartPosY = y;
    } else {
        rec->StartPosX = 510;
        rec->StartPosY = 200;
    }
}

// The line holds set, count, that many x y pairs, then fire points. With a count of 3 the pairs
// take tokens 3 to 8 and the fire points start at token 9. A bad set or count leaves the set as it
// was.
void ReadPointSet(const ScriptReader* r, LevelRecord* rec) {
    bool okSet = false, okCount = false;
    const int32_t set = IntOr0(r, 1, &okSet);
    const int32_t n = IntOr0(r, 2, &okCount);
    // A negative count would give negative point indices when sampled.
    if (!okSet || !okCount || set < 0 || set >= kPointSetCount || n < 0 || n > kPointSetMaxPoints) return;
    PathRecord* ps = &rec->PointSets[set];
    ClearPath(ps);
    ps->PointCount = n;
    int32_t tok = 3;
    // Runs to n and not to PointCount, because a bad coordinate sets PointCount to 0 and the
    // remaining pairs must still be stepped over to reach the fire points.
    for (int32_t i = 0; i < n; ++i, tok += 2) {
        bool okX = false, okY = false;
        ps->Points[i].X = FloatOr(r, tok, 0.0f, &okX);
        ps->Points[i].Y = FloatOr(r, tok + 1, 0.0f, &okY);
        if (!okX || !okY) ps->PointCount = 0;
    }
    int32_t f = 0;
    for (; tok < r->tokenCount && f < kPathFirePoints; ++tok) {
        int32_t v = 0;
        // Tokens that are not integers are skipped without leaving a gap in the list.
        if (ParseInt(r->tokens[tok], &v) == 1) ps->FirePoints[f++] = v;
    }
}

// Copies a point set into a path of the level and scales the copy. The CPATHPOINTS line must
// therefore come earlier in the file, and redefining the set afterwards does not change the path.
void ReadLevelPath(const ScriptReader* r, LevelRecord* rec) {
    bool ok[6] = {};
    const int32_t path = IntOr0(r, 1, &ok[0]);
    const int32_t set = IntOr0(r, 2, &ok[1]);
    const int32_t ox = IntOr0(r, 3, &ok[2]);
    const int32_t oy = IntOr0(r, 4, &ok[3]);
    const float sx = FloatOr(r, 5, 0.0f, &ok[4]);
    const float sy = FloatOr(r, 6, 0.0f, &ok[5]);
    // A single unreadable argument drops the whole line.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) return;
    if (path < 0 || path >= kLevelPathCount || set < 0 || set >= kPointSetCount) return;
    const PathRecord& ps = rec->PointSets[set];
    if (ps.PointCount < 1 || ps.PointCount >= kPathMaxPoints) return;
    PathRecord* lp = &rec->LevelPaths[path];
    *lp = ps;
    for (int32_t i = 0; i < lp->PointCount; ++i) {
        // Scaling affects the points only: (10, 20) with scales 2 and 0.5 becomes (20, 10), and
        // the origin is kept unscaled beside the path.
        lp->Points[i].X *= sx;
        lp->Points[i].Y *= sy;
    }
    rec->PathOrigins[path] = {ox, oy};
}

// The four arguments the unit-adding commands share: type, group, x, y.
void ReadUnit(const ScriptReader* r, SequenceCommand* c) {
    // The script order and the slot order differ: the first argument goes to slot 2 and the second
    // to slot 1.
    SetCommandInt(c, 2, IntOr0(r, 1));
    SetCommandInt(c, 1, IntOr0(r, 2));
    SetCommandInt(c, 4, IntOr0(r, 3));
    SetCommandInt(c, 5, IntOr0(r, 4));
}

void ReadPathMove(const ScriptReader* r, SequenceCommand* c) {
    SetCommandInt(c, 1, IntOr0(r, 1));
    SetCommandInt(c, 2, IntOr0(r, 2));
    // Absent scale factors fall back to 1, since 0 would collapse the path to a point.
    SetCommandFloat(c, 6, FloatOr(r, 3, 1.0f));
    SetCommandFloat(c, 7, FloatOr(r, 4, 1.0f));
    SetCommandInt(c, 8, IntOr(r, 5, 1));
    SetCommandFloat(c, 9, ReducePhase(FloatOr(r, 6, 0.0f)));
}

// ADDUNITPATH: the home is the built-in path's point at the phase, scaled,
// from (x, y); the phase itself is not kept.
bool ReadUnitOnPath(const ScriptReader* r, SequenceCommand* c) {
    const int32_t path = IntOr0(r, 3);
    if (path < 0 || path >= kGlobalPathCount) return false;
    const PathRecord* p = GlobalPaths[path];
    if (p == nullptr || p->PointCount < 2) return false;
    float px = 0.0f, py = 0.0f, pos = 0.0f;
    int32_t index = 0;
    // The command is not touched until sampling has succeeded; on false the caller drops the line.
    if (!SamplePath(p, 0.0f, 1, FloatOr(r, 8, 0.0f), &px, &py, &index, &pos)) return false;
    SetCommandInt(c, 2, IntOr0(r, 1));
    SetCommandInt(c, 1, IntOr0(r, 2));
    // A sampled x of 100, a factor of 1.5 and a script x of 200 give 350. An absent factor counts
    // as 0 and leaves the home at the script's own position.
    SetCommandInt(c, 4, AddSaturated(IntOr0(r, 4), TruncToInt(px * FloatOr(r, 6, 0.0f))));
    SetCommandInt(c, 5, AddSaturated(IntOr0(r, 5), TruncToInt(py * FloatOr(r, 7, 0.0f))));
    return true;
}

// ADDUNITCPATH: the home is the level path's point at the phase, from the
// path's origin.
bool ReadUnitOnLevelPath(const ScriptReader* r, const LevelRecord* rec, SequenceCommand* c) {
    const int32_t path = IntOr0(r, 3);
    if (path < 0 || path >= kLevelPathCount) return false;
    // Sees only the paths read so far, so the CPATH line must stand before the action that uses
    // it.
    const PathRecord* p = &rec->LevelPaths[path];
    if (p->PointCount < 2 || p->PointCount >= kPathMaxPoints) return false;
    const float phase = ReducePhase(FloatOr(r, 4, 0.0f));
    float px = 0.0f, py = 0.0f, pos = 0.0f;
    int32_t index = 0;
    if (!SamplePath(p, 0.0f, 1, phase, &px, &py, &index, &pos)) return false;
    SetCommandInt(c, 2, IntOr0(r, 1));
    SetCommandInt(c, 1, IntOr0(r, 2));
    // Path and phase are kept along with the computed home, unlike in ReadUnitOnPath, where slot
    // 10 stays at -1.
    SetCommandInt(c, 10, path);
    SetCommandFloat(c, 9, phase);
    // The points were scaled when the path was read, so only the origin is added: origin 300 and a
    // sampled 40 give 340.
    SetCommandInt(c, 4, AddSaturated(rec->PathOrigins[path].X, TruncToInt(px)));
    SetCommandInt(c, 5, AddSaturated(rec->PathOrigins[path].Y, TruncToInt(py)));
    return true;
}

}  // namespace

// ---- records ----------------------------------------------------------------

void ClearLevelRecord(LevelRecord* record) {
    // The zeroing must come first; the lines below set the fields whose neutral value is not zero.
    std::memset(record, 0, sizeof *record);
    record->TimeLimitSeconds = -1;
    record->EndTimeMs = 2000;
    // -1 lies outside the backdrop range, so such a level keeps the picture already shown.
    record->Background = -1;
    record->EnemyAttack = 1.0f;
    record->EnemyDefence = 1.0f;
    for (PathRecord& p : record->PointSets) ClearPath(&p);
    for (PathRecord& p : record->LevelPaths) ClearPath(&p);
    // Each type stands for itself until an ENEMYSUBST line says otherwise.
    for (int32_t i = 0; i < kEnemyTypeCount; ++i) record->EnemySubst[i] = i;
    // -1 marks a sequence number the level has not defined.
    std::fill(std::begin(record->SequenceMap), std::end(record->SequenceMap), -1);
}

// ---- frame sequences ----------------------------------------------------------

int32_t AllocFrameSequenceBuffer() {
    // May be called again: an existing buffer is cleared and reused instead of allocated anew.
    if (FrameSequenceBuffer == nullptr) {
        FrameSequenceBuffer = static_cast<FrameSequenceItem*>(AllocZeroed(kFrameSequenceBufferBytes));
        if (FrameSequenceBuffer == nullptr) return 0;
    } else {
        std::memset(FrameSequenceBuffer, 0, kFrameSequenceBufferBytes);
    }
    FrameSequenceBufferCount = 0;
    return 1;
}

void FreeFrameSequences() {
    // Each entry owns its item array. Level records still hold the freed slot numbers in
    // SequenceMap, so both callers here wipe the records as well.
    for (FrameSequence& s : FrameSequences) {
        FreeMemory(s.Items);
        s = FrameSequence{};
    }
}

int32_t AddFrameSequenceItem(int32_t frame, int32_t ms) { return AddItem(1, frame, ms); }

// Returns 1 to go on reading and 0 when the sequence is over, either by its end line or because
// the buffer is missing or full. Lines with unknown keywords are passed over.
int32_t ParseFrameSequenceLine(const ScriptReader* line) {
    if (FrameSequenceBuffer == nullptr || FrameSequenceBufferCount >= kFrameSequenceMaxItems) return 0;
    const char* kw = Token(line, 0);
    if (IsKeyword(kw, "SHOWFRAME")) {
        const int32_t frame = NonNegativeInt(line, 1);
        // 255 means "no new frame"; larger frames would not fit the item.
        if (frame > 254) return 1;
        AddFrameSequenceItem(frame, NonNegativeInt(line, 2));
    } else if (IsKeyword(kw, "DELAY")) {
        const float s = FloatOr(line, 1, 0.0f);
        // Seconds become milliseconds: 1.5 gives 1500. The upper bound of 64 seconds gives 64000,
        // which still fits the 16-bit length. Frame 255 keeps the current picture.
        if (s > 0.0f && s <= 64.0f) AddFrameSequenceItem(255, TruncToInt(s * 1000.0f));
    } else if (IsKeyword(kw, "FIRE")) {
        // Has no length, so it fires at the end time of the item before it and delays nothing.
        AddItem(2, 255, 0);
    } else if (IsKeyword(kw, "SHOWANIM")) {
        const int32_t a = NonNegativeInt(line, 1);
        const int32_t b = NonNegativeInt(line, 2);
        const int32_t ms = NonNegativeInt(line, 3);
        const int32_t count = NonNegativeInt(line, 4);
        if (a > 254 || b > 254) return 1;
        // Runs backwards when the second frame is lower: SHOWANIM 3 1 100 2 adds 3, 2, 1, 3, 2, 1
        // at 100 ms each.
        const int32_t step = b < a ? -1 : 1;
        // Stops at the first item that does not fit, so a huge count ends
        // with the buffer.
        for (int32_t n = 0; n < count; ++n) {
            for (int32_t f = a;; f += step) {
                if (!AddFrameSequenceItem(f, ms)) return 0;
                // Tested after adding, so both end frames are included and equal ends still give
                // one item per round.
                if (f == b) break;
            }
        }
    } else if (IsKeyword(kw, "ENDCSEQUENCE")) {
        AddItem(0, 0, 0);
        // The 0 tells ParseLevelFile to store what has been gathered.
        return 0;
    }
    return 1;
}

// Copies the buffer into a free table entry and maps the level's number n to it. On any failure 0
// is returned and the map keeps its earlier value.
int32_t StoreFrameSequence(LevelRecord* record, int32_t n) {
    if (n < 0 || n >= kLevelSequenceNumbers) return 0;
    const int32_t count = FrameSequenceBufferCount;
    if (FrameSequenceBuffer == nullptr || count <= 0 || count > kFrameSequenceMaxItems) return 0;
    int32_t slot = 0;
    // An entry is free only when both its count and its pointer are empty.
    while (slot < kFrameSequenceCount &&
           (FrameSequences[slot].ItemCount != 0 || FrameSequences[slot].Items != nullptr)) {
        ++slot;
    }
    if (slot == kFrameSequenceCount) return 0;
    auto* items = static_cast<FrameSequenceItem*>(AllocZeroed(sizeof(FrameSequenceItem) * count));
    if (items == nullptr) return 0;
    double total = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        items[i] = FrameSequenceBuffer[i];
        total += items[i].LengthMs;
        // End times run on from the start: lengths 100, 0 and 250 give 100, 100 and 350.
        items[i].EndTimeMs = static_cast<float>(total);
    }
    FrameSequences[slot] = {count, total, items};
    // A number defined twice in a level refers to the later sequence.
    record->SequenceMap[n] = slot;
    return 1;
}

// ---- commands ------------------------------------------------------------------

int32_t CompileSequenceCommand(const ScriptReader* line, LevelRecord* record, SequenceCommand* commands,
                               int32_t* count) {
    // With the table full the line is lost and the block ends.
    if (*count < 0 || *count >= kLevelCommandCount) return 0;
    const ScriptReader* r = line;
    const char* kw = Token(r, 0);
    SequenceCommand c{};
    // Slot 10 holds a level path for the unit-adding commands, where 0 is a real path, so none has
    // to be -1.
    SetCommandInt(&c, 10, -1);
    int32_t result = 1;
    if (IsKeyword(kw, "ENDLEVEL")) {
        c.Opcode = kOpEndLevel;
        result = 0;
    } else if (IsKeyword(kw, "LOOP")) {
        c.Opcode = kOpLoop;
        SetCommandInt(&c, 1, IntOr0(r, 1));
    } else if (IsKeyword(kw, "ENDLOOP")) {
        c.Opcode = kOpEndLoop;
    } else if (IsKeyword(kw, "ADDUNIT")) {
        c.Opcode = kOpAddUnit;
        ReadUnit(r, &c);
    } else if (IsKeyword(kw, "ADDCUNIT") || IsKeyword(kw, "HIDDENADDCUNIT")) {
        c.Opcode = IsKeyword(kw, "ADDCUNIT") ? kOpAddUnit : kOpHiddenAddUnit;
        ReadUnit(r, &c);
        // Replaces the -1 in every case: an absent or unreadable number stores path 0.
        SetCommandInt(&c, 10, IntOr0(r, 5));
    } else if (IsKeyword(kw, "ADDUNITPATH")) {
        c.Opcode = kOpAddUnit;
        if (!ReadUnitOnPath(r, &c)) return 1;
    } else if (IsKeyword(kw, "ADDUNITCPATH")) {
        c.Opcode = kOpAddUnit;
        if (!ReadUnitOnLevelPath(r, record, &c)) return 1;
    } else if (IsKeyword(kw, "MOVE")) {
        c.Opcode = kOpMove;
        SetCommandInt(&c, 1, IntOr0(r, 1));
        SetCommandInt(&c, 4, IntOr0(r, 2));
        SetCommandInt(&c, 5, IntOr0(r, 3));
    } else if (IsKeyword(kw, "MOVEPATH") || IsKeyword(kw, "SETPASSIVEPATH")) {
        c.Opcode = IsKeyword(kw, "MOVEPATH") ? kOpMovePath : kOpSetPassivePath;
        ReadPathMove(r, &c);
    } else if (IsKeyword(kw, "MOVECPATH")) {
        c.Opcode = kOpMoveLevelPath;
        SetCommandInt(&c, 1, IntOr0(r, 1));
    } else if (IsKeyword(kw, "WAIT")) {
        c.Opcode = kOpWait;
        SetCommandFloat(&c, 1, FloatOr(r, 1, 0.0f));
        SetCommandInt(&c, 2, IntOr0(r, 2));
    } else if (IsKeyword(kw, "FIRE") || IsKeyword(kw, "RETURN") || IsKeyword(kw, "DELETE")) {
        c.Opcode = IsKeyword(kw, "FIRE") ? kOpFire : IsKeyword(kw, "RETURN") ? kOpReturn : kOpDelete;
        SetCommandInt(&c, 1, IntOr0(r, 1));
    } else if (IsKeyword(kw, "RESTORE")) {
        c.Opcode = kOpRestore;
        SetCommandInt(&c, 1, IntOr0(r, 1));
        SetCommandInt(&c, 2, IntOr0(r, 2));
        // Only this argument defaults to -1; the others fall back to 0.
        SetCommandInt(&c, 3, IntOr(r, 3, -1));
        SetCommandInt(&c, 4, IntOr0(r, 4));
        SetCommandInt(&c, 5, IntOr0(r, 5));
    } else if (IsKeyword(kw, "DELETEALL")) {
        c.Opcode = kOpDelete;
        // Shares the DELETE opcode and is told apart by -1, while a DELETE without a number stores
        // 0.
        SetCommandInt(&c, 1, -1);
    } else if (IsKeyword(kw, "PATHTIME") || IsKeyword(kw, "RESTORETIME")) {
        c.Opcode = IsKeyword(kw, "PATHTIME") ? kOpPathTime : kOpRestoreTime;
        const float s = FloatOr(r, 1, 0.0f);
        // A negative time drops the line, so it leaves no command behind.
        if (s < 0.0f) return 1;
        SetCommandFloat(&c, 6, s);
    } else if (IsKeyword(kw, "STARTPOS")) {
        c.Opcode = kOpStartPos;
        SetCommandInt(&c, 4, IntOr0(r, 1));
        SetCommandInt(&c, 5, IntOr0(r, 2));
    } else if (IsKeyword(kw, "SETCSEQ") || IsKeyword(kw, "RESETCSEQ")) {
        c.Opcode = kOpSetFrameSequence;
        SetCommandInt(&c, 1, IntOr0(r, 1));
        // Both keywords share one opcode; -1 in place of a sequence number marks the reset.
        SetCommandInt(&c, 2, IsKeyword(kw, "SETCSEQ") ? IntOr0(r, 2) : -1);
    } else {
        return 1;
    }
    // The single place where a command is stored, so the early returns above leave no partial
    // entry. ENDLEVEL is stored too before its 0 closes the block.
    commands[(*count)++] = c;
    return result;
}

// ---- files ---------------------------------------------------------------------

int32_t ParseLevelFile(LevelRecord* record) {
    // The file read is the LEVEL name with its last character replaced by
    // 'C'; a LEVEL line without a name names no file.
    const size_t length = std::strlen(record->FileName);
    if (length == 0) return 0;
    record->FileName[length - 1] = 'C';
    // Static, so this function must not be entered twice at once. The master script has a reader
    // of its own and keeps its position while a level file is read.
    static ScriptReader reader;
    if (!OpenScriptReader(&reader, record->FileName)) return 0;

    // Comment blocks may nest, and they are handled before anything else, so they also work inside
    // sequences and actions. A surplus COMMENTEND is ignored.
    int32_t depth = 0;
    bool inSequence = false;
    int32_t sequenceNumber = 0;
    bool inActions = false;
    int32_t count = 0;
    while (ReadScriptLine(&reader, 1)) {
        SplitScriptLine(&reader);
        const char* kw = Token(&reader, 0);
        if (IsKeyword(kw, "COMMENTBEGIN")) {
            ++depth;
            continue;
        }
        if (IsKeyword(kw, "COMMENTEND")) {
            if (depth > 0) --depth;
            continue;
        }
        if (depth > 0) continue;
        if (inSequence) {
            // A full buffer ends the sequence just as ENDCSEQUENCE does, and what fitted is
            // stored. A sequence still open at the end of the file is not.
            if (!ParseFrameSequenceLine(&reader)) {
                StoreFrameSequence(record, sequenceNumber);
                inSequence = false;
            }
            continue;
        }
        // Tested before the action block, so a sequence may be defined between two actions and the
        // block then continues.
        if (IsKeyword(kw, "CSEQUENCE")) {
            bool ok = false;
            const int32_t n = IntOr0(&reader, 1, &ok);
            if (ok && n >= 0 && n < kLevelSequenceNumbers) {
                inSequence = true;
                sequenceNumber = n;
                FrameSequenceBufferCount = 0;
                if (FrameSequenceBuffer) std::memset(FrameSequenceBuffer, 0, kFrameSequenceBufferBytes);
            }
            continue;
        }
        if (inActions) {
            if (!CompileSequenceCommand(&reader, record, record->Commands, &count)) inActions = false;
            continue;
        }
        if (IsKeyword(kw, "ACTIONS")) {
            inActions = true;
            // A second ACTIONS block starts over at the first command and overwrites the earlier
            // ones.
            count = 0;
        } else if (IsKeyword(kw, "STARTPOS")) {
            ReadStartPos(&reader, record);
        } else if (IsKeyword(kw, "CPATHPOINTS")) {
            ReadPointSet(&reader, record);
        } else if (IsKeyword(kw, "CPATH")) {
            ReadLevelPath(&reader, record);
        }
    }
    CloseScriptReader(&reader);
    return 1;
}

int32_t ParseMasterScript(ScriptReader* reader) {
    int32_t s = 0;
    int32_t depth = 0;
    while (ReadScriptLine(reader, 1)) {
        SplitScriptLine(reader);
        const char* kw = Token(reader, 0);
        if (IsKeyword(kw, "COMMENTBEGIN")) {
            ++depth;
            continue;
        }
        if (IsKeyword(kw, "COMMENTEND")) {
            if (depth > 0) --depth;
            continue;
        }
        if (depth > 0) continue;

        if (IsKeyword(kw, "LEVEL")) {
            // The slot advances only if the current one could be closed; otherwise the new level
            // takes the same slot. With all slots used, the rest of the script is ignored.
            if (CloseLevelSlot(s) && ++s >= kLevelCount) return 1;
            ClearLevelRecord(&g_scratch);
            CopyText(g_scratch.FileName, Token(reader, 1));
            // An unreadable level file leaves the slot's contents alone, and the settings lines
            // that follow still go to that slot.
            if (ParseLevelFile(&g_scratch)) LevelRecords[s] = g_scratch;
            continue;
        }
        // Settings belong to the slot of the latest LEVEL line; values that
        // are not numbers leave a setting as it was.
        LevelRecord& rec = LevelRecords[s];
        bool ok = false;
        if (IsKeyword(kw, "NAME")) {
            CopyText(rec.LevelName, Token(reader, 1));
        } else if (IsKeyword(kw, "MISSION")) {
            const int32_t n = IntOr0(reader, 1, &ok);
            // Text numbers count from 1 in the script and from 0 in the array.
            if (ok && n >= 1 && n <= kMissionTextCount) CopyText(rec.MissionText[n - 1], Token(reader, 2));
        } else if (IsKeyword(kw, "TIME")) {
            const int32_t v = IntOr0(reader, 1, &ok);
            if (ok) rec.TimeLimitSeconds = v;
        } else if (IsKeyword(kw, "ENDTIME")) {
            const int32_t v = IntOr0(reader, 1, &ok);
            // Values outside 0 to 5000 are ignored, which leaves the default of 2000.
            if (ok && v >= 0 && v <= 5000) rec.EndTimeMs = v;
        } else if (IsKeyword(kw, "RESTORESHIELD")) {
            const int32_t v = IntOr0(reader, 1, &ok);
            if (ok) rec.RestoreShield = v;
        } else if (IsKeyword(kw, "BACKGROUND")) {
            const int32_t v = IntOr0(reader, 1, &ok);
            if (ok) rec.Background = v;
        } else if (IsKeyword(kw, "BONUSESPROB")) {
            const float v = FloatOr(reader, 1, 0.0f, &ok);
            if (ok) rec.BonusesProb = v;
        } else if (IsKeyword(kw, "ENEMYATTACK")) {
            // Negative shot damage would heal the flippers past full health.
            const float v = FloatOr(reader, 1, 0.0f, &ok);
            if (ok) rec.EnemyAttack = std::max(v, 0.0f);
        } else if (IsKeyword(kw, "ENEMYDEFENCE")) {
            const float v = FloatOr(reader, 1, 0.0f, &ok);
            if (ok) rec.EnemyDefence = v;
        } else if (IsKeyword(kw, "ENEMYSUBST")) {
            bool okB = false;
            const int32_t a = IntOr0(reader, 1, &ok);
            const int32_t b = IntOr0(reader, 2, &okB);
            // Besides the normal types, 1000 to 1009 are accepted, so a substitute must be checked
            // before it is used as an index into the unit types.
            const bool typeB = (b >= 0 && b < kEnemyTypeCount) || (b >= 1000 && b <= 1009);
            if (ok && okB && a >= 0 && a < kEnemyTypeCount && typeB) rec.EnemySubst[a] = b;
        }
    }
    // The last level has no LEVEL line after it to close its slot.
    if (s < kLevelCount) CloseLevelSlot(s);
    return 1;
}

int32_t LoadLevelScript() {
    // Sequences go first, since clearing the records forgets which entries they used. Both are
    // gone even if the script then cannot be opened, which leaves no valid level.
    FreeFrameSequences();
    for (LevelRecord& rec : LevelRecords) ClearLevelRecord(&rec);
    static ScriptReader reader;
    if (!OpenScriptReader(&reader, kMasterScriptName)) return 0;
    ParseMasterScript(&reader);
    CloseScriptReader(&reader);
    return 1;
}

// ---- level start -----------------------------------------------------------------

int32_t MakeLevelCurrent(int32_t n) {
    if (n < 0 || n >= kLevelCount) n = 0;
    // Set before the validity test, so a failed call also leaves the time unlimited, while
    // CurrentLevel keeps the previous level.
    LevelTimeLeft = kUnlimitedLevelTime;
    const LevelRecord& rec = LevelRecords[n];
    if (!rec.Valid) return 0;
    std::memcpy(CurrentLevelName, rec.LevelName, sizeof CurrentLevelName);
    std::memcpy(MissionTexts, rec.MissionText, sizeof MissionTexts);
    BonusChance = rec.BonusesProb;
    // Multiplied in 64 bits and capped: 90 seconds give 90000, and very large values stop at
    // INT32_MAX. Zero counts as no limit, like a negative value.
    LevelTimeLimit = rec.TimeLimitSeconds > 0
                         ? static_cast<int32_t>(std::min<int64_t>(
                               static_cast<int64_t>(rec.TimeLimitSeconds) * 1000, INT32_MAX))
                         : -1;
    // A full copy, so changes made during play, such as StartRestoredLevel setting Background, do
    // not reach the stored record.
    CurrentLevel = rec;
    CurrentLevel.CommandIndex = 0;
    CurrentLevel.WaitActive = 0;
    CurrentLevel.WaitMs = 0;
    // Takes no argument, so it is called only after CurrentLevel and LevelTimeLimit describe the
    // new level.
    LevelTimeLeft = static_cast<uint32_t>(EstimateSequenceDuration());
    return 1;
}

void ResetLevelScript() {
    FreeFrameSequences();
    FreeMemory(FrameSequenceBuffer);
    // The null pointer makes the next AllocFrameSequenceBuffer allocate a new buffer.
    FrameSequenceBuffer = nullptr;
    FrameSequenceBufferCount = 0;
    // Plain zeroing, without the defaults of ClearLevelRecord; LoadLevelScript sets those before
    // it reads.
    std::memset(LevelRecords, 0, sizeof LevelRecords);
    std::memset(&CurrentLevel, 0, sizeof CurrentLevel);
    std::memset(CurrentLevelName, 0, sizeof CurrentLevelName);
    std::memset(MissionTexts, 0, sizeof MissionTexts);
    LevelTimeLimit = -1;
}

// zdat verify --demo, the campaign's part: the shooter sprites loaded as the
// game loads them with the frame counts its tables ask for, boss 0's mask, the
// compressed sounds of the sound table, and the level script compiled by the
// game's code under the authors' rules.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "audio/sound_loading.h"
#include "audio/sound_slots.h"
#include "demo/demo.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "graphics/animation.h"
#include "graphics/byte_maps.h"
#include "graphics/sprite_loading.h"
#include "lib/shooter_fixtures.h"
#include "resources/container.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/script_reader.h"

namespace zdat::demo {

namespace {

// Counted in bytes without the line ending, so a line of 1022 passes and CheckScriptText reports
// one of 1023.
constexpr int32_t kMaxScriptLine = 1022;
// The one type the demo's W5M1 names on purpose without a sprite file: it
// arrives as the first loaded type.
constexpr int32_t kDeliberateMissingType = 7;
// Matched as a prefix of the level's file name without its folders, so the extension does not
// matter.
constexpr const char* kDeliberateMissingLevel = "W5M1";

// The attribute lets the compiler check the arguments against the format string as it does for
// printf.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The message is built in a fixed buffer, so anything past 255 characters is cut off rather than
// overflowing.
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A script text as the game reads it: from its container, else plain.
bool ReadScriptText(const std::string& name, Bytes* out) {
    // A container's block belongs to the caller: it is copied out and then given back with
    // FreeMemory. Only a null result leads on to the plain file, so an empty container still
    // counts as found, while an empty plain file counts as missing.
    int32_t size = 0;
    uint8_t* p = ReadCdataFile(name.c_str(), &size);
    if (p) {
        out->assign(p, p + size);
        FreeMemory(p);
        return true;
    }
    *out = ReadStoredFile(name.c_str());
    return !out->empty();
}

// ---- shooter sprites ----

// The frames each table asks of an animation slot (0 when none uses it).
struct Need {
    // Zero means that no table sets a count, and the frame check is then skipped unless the
    // fixture list supplies one.
    int32_t frames = 0;
    const char* table = nullptr;
};

// Several tables may use one slot, and the largest demand wins, since the file has to serve them
// all. On a tie the earlier table keeps the credit: demands of 8, 12 and 12 give 12, named after
// the table that asked for 12 first.
Need FramesNeeded(int32_t slot) {
    Need n;
    auto ask = [&](int32_t frames, const char* table) {
        if (n.frames == 0 || frames > n.frames) n = {frames, table};
    };
    for (const EnemyUnitType& t : EnemyUnitTypes)
        if (t.AnimationSlot == slot) ask(t.FramesPerRow * t.DepthRows, "EnemyUnitTypes");
    for (const EffectType& t : EffectTypes)
        if (t.AnimationSlot == slot) ask(t.FramesPerRow * t.DepthRows, "EffectTypes");
    for (const EnemyShotType& t : EnemyShotTypes)
        if (t.AnimationSlot == slot) ask(kShotFrames, "EnemyShotTypes");
    // LastFrame is an index counted from zero, hence the + 1: phases that end at 11, 17 and 5 need
    // 18 frames.
    for (const BossRecord& b : Bosses)
        if (b.AnimationSlot == slot)
            ask(std::max({b.IdlePhase.LastFrame, b.FirePhase.LastFrame, b.StartPhase.LastFrame}) + 1,
                "Bosses");
    return n;
}

// Loads the sprites through the game's own loader and leaves them loaded on return;
// FreeShooterSprites has to follow once nothing needs them any more.
void CheckShooterSprites(std::vector<std::string>* out) {
    LoadShooterSprites();
    InitEnemyUnits();
    for (const ShooterSpriteFile& f : ShooterSpriteFiles) {
        if (f.Path[0] == '\0') continue;
        if (!f.Loaded) {
            out->push_back(std::string(f.Path) + ": the sprite loader refused it");
            continue;
        }
        const SpriteAnimation& a = SpriteAnimations[f.AnimationSlot];
        Need need = FramesNeeded(f.AnimationSlot);
        // The pickups' capsules turn through whatever frames they hold: the
        // demo's own list gives their count.
        bool pickup = false;
        for (const PickupKind& k : PickupKinds) pickup = pickup || k.AnimationSlot == f.AnimationSlot;
        if (need.frames == 0 || pickup) {
            // Found by exact path. A pickup's count from this list replaces whatever the tables
            // asked; if the path is not listed, the need stays as it was.
            for (const ShooterFixture& fx : ShooterFixtureList())
                if (!std::strcmp(fx.name.c_str(), f.Path))
                    need = {fx.frames, pickup ? "PickupKinds" : "the list"};
        }
        if (need.frames > 0 && a.FrameCount != need.frames)
            out->push_back(
                Format("%s: %d frames, not %d (%s)", f.Path, a.FrameCount, need.frames, need.table));
    }
}

// The slot is tested against the array's bounds before it is used as an index, so entries without
// a usable slot are passed over.
void FreeShooterSprites() {
    for (const ShooterSpriteFile& f : ShooterSpriteFiles)
        if (f.AnimationSlot >= 0 && f.AnimationSlot < SpriteAnimationCount)
            FreeAnimation(&SpriteAnimations[f.AnimationSlot]);
    ResetBossState();
    ResetEnemyUnitState();
}

// Boss 0's collision mask: one frame per three animation frames, the size of
// its hit rectangle, and only the boss's own codes (no flipper code 11, no
// layer bits).
void CheckBossMask(std::vector<std::string>* out) {
    // The mask goes into a local animation, apart from the shared slots, so this function frees it
    // itself.
    const BossRecord& boss = Bosses[0];
    SpriteAnimation a{};
    if (!LoadSpriteAnimation(&a, boss.MaskFile)) {
        out->push_back(std::string(boss.MaskFile) + ": the sprite loader refused it");
        return;
    }
    // With a last frame of 17 and a divisor of 3 this gives 18 / 3 = 6 mask frames. The max keeps
    // a divisor of zero from dividing by zero.
    const int32_t frames = (boss.IdlePhase.LastFrame + 1) / std::max(1, boss.MaskFrameDivisor);
    if (a.FrameCount != frames)
        out->push_back(Format("%s: %d frames, not %d (Bosses)", boss.MaskFile, a.FrameCount, frames));
    // Bounded by both counts, so a file with too few frames, already reported above, is not read
    // past its end. The loop stops at the first bad frame to keep one fault from filling the
    // report.
    for (int32_t f = 0; f < a.FrameCount && f < frames; ++f) {
        if (a.Frames[f].Width != boss.HitRectWidth || a.Frames[f].Height != boss.HitRectHeight) {
            out->push_back(Format("%s: frame %d is %d x %d, not %d x %d (the hit rectangle)", boss.MaskFile,
                                  f, a.Frames[f].Width, a.Frames[f].Height, boss.HitRectWidth,
                                  boss.HitRectHeight));
            break;
        }
        // The frame has to be expanded before its pixels can be read one byte each; one that does
        // not expand is skipped.
        if (!ExpandCurrentFrame(&a, f)) continue;
        const uint8_t* p = FramePixelsToDraw(&a, f);
        if (!p) continue;
        const int64_t count = a.Frames[f].PixelCount;
        // Values from 64 up are those with either of the top two bits set. The position follows
        // from the offset: at a width of 80, offset 165 is column 5 of row 2.
        const uint8_t* bad = std::find_if(p, p + count, [](uint8_t v) { return v == 11 || v >= 64; });
        if (bad != p + count) {
            out->push_back(Format("%s: frame %d holds code %d at (%d, %d)", boss.MaskFile, f, *bad,
                                  static_cast<int32_t>((bad - p) % a.Frames[f].Width),
                                  static_cast<int32_t>((bad - p) / a.Frames[f].Width)));
            break;
        }
    }
    FreeAnimation(&a);
}

// The two side masks: 64 x 64 through the game's mask reader, the first
// stored raw, the second as one RDC block.
void CheckSideMasks(std::vector<std::string>* out) {
    const char* const names[2] = {"RES\\IMMASK\\R_MASK_1.IMS", "RES\\IMMASK\\R_MASK_2.IMS"};
    for (int32_t k = 0; k < 2; ++k) {
        // Starts zeroed because FreeByteMask below runs on every path, after a refused load too.
        ByteMask mask{};
        if (!LoadByteMask(&mask, names[k]) || mask.width != 64 || mask.height != 64) {
            // The size test comes first because the scan in the next branch reads exactly 64 * 64
            // pixels.
            out->push_back(Format("%s: not a 64 x 64 mask the reader takes", names[k]));
        } else if (std::all_of(mask.pixels, mask.pixels + 64 * 64, [](uint8_t v) { return v == 0; })) {
            out->push_back(Format("%s: an empty mask", names[k]));
        }
        FreeByteMask(&mask);
        // Reads the stored bytes again without decoding, since the loaded mask no longer shows how
        // it was stored. Byte 24 must equal the index: 0 for the first file, 1 for the second.
        const Bytes raw = ReadStoredFile(names[k]);
        if (raw.size() >= 28 && raw[24] != k)
            out->push_back(Format("%s: stored %s, not %s", names[k], raw[24] ? "compressed" : "raw",
                                  k ? "compressed" : "raw"));
    }
}

// ---- sounds ----

void CheckSounds(std::vector<std::string>* out) {
    std::set<std::string> seen;
    for (const SoundTableEntry& e : SoundTable) {
        // The insert stands last, so only compressed entries with a path are remembered, and a
        // sound shared by several entries is checked once.
        if (e.path[0] == '\0' || !e.compressed || !seen.insert(e.path).second) continue;
        Bytes b = ReadStoredFile(e.path);
        if (b.empty()) {
            out->push_back(std::string(e.path) + ": missing");
            continue;
        }
        // Undoes the scrambling in this local copy for ScanWac; DecodeCompressedSound below works
        // from the path instead.
        for (uint8_t& v : b) v ^= SoundScrambleByte;
        const WacScan scan = ScanWac(b);
        if (!scan.broken.empty()) {
            out->push_back(std::string(e.path) + ": " + scan.broken);
            continue;
        }
        // The block the game allocates from its duration estimate must hold
        // every decoded sample.
        PcmSoundDesc desc{};
        const int32_t decoded = DecodeCompressedSound(e.path, &desc);
        // Capacity is counted in samples per channel at two bytes each: 176400 bytes in stereo
        // hold 44100. Without channels it is 0, which the test below always reports.
        const int64_t capacity = desc.channels > 0 ? desc.pcmLength / (2 * desc.channels) : 0;
        // The total takes the first frame's sample count for every frame, so 10 frames of 1152
        // make 11520.
        const int64_t samples = static_cast<int64_t>(scan.frames.size()) * scan.frames[0].samples;
        FreeMemory(desc.pcm);
        // The samples must stay below the capacity: a block that would be filled exactly is
        // reported as well.
        if (!decoded || samples >= capacity)
            out->push_back(Format("%s: %lld samples decoded, the block holds %lld", e.path,
                                  static_cast<long long>(samples), static_cast<long long>(capacity)));
    }
}

// ---- level script ----

void CheckScriptText(const std::string& name, const Bytes& text, std::vector<std::string>* out) {
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
        out->push_back(name + ": starts with a byte-order mark");
    if (std::find(text.begin(), text.end(), 0) != text.end()) out->push_back(name + ": holds a NUL");
    int32_t line = 1, length = 0;
    for (uint8_t c : text) {
        if (c == '\n') {
            ++line;
            length = 0;
            continue;
        }
        // Carriage returns do not count, so CRLF and LF texts are measured alike.
        if (c == '\r') continue;
        // Testing for equality instead of "greater than" reports a long line once, not once for
        // each further byte.
        if (++length == kMaxScriptLine + 1)
            out->push_back(
                Format("%s: line %d is longer than %d characters", name.c_str(), line, kMaxScriptLine));
    }
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The LEVEL names of the master script outside its comment blocks, as the
// game's compiler reads them.
std::vector<std::string> LevelNames(const Bytes& text) {
    // Comment blocks nest, so a LEVEL counts only at depth 0: after two COMMENTBEGIN lines, one
    // COMMENTEND still leaves it hidden. A stray COMMENTEND is ignored and cannot push the depth
    // below zero.
    std::vector<std::string> names;
    ScriptReader r;
    if (!OpenScriptReaderText(&r, text.data(), static_cast<uint32_t>(text.size()))) return names;
    int32_t depth = 0;
    while (ReadScriptLine(&r, 1)) {
        SplitScriptLine(&r);
        if (r.tokenCount == 0) continue;
        const std::string kw = r.tokens[0];
        if (kw == "COMMENTBEGIN") {
            ++depth;
        } else if (kw == "COMMENTEND") {
            if (depth > 0) --depth;
        } else if (depth == 0 && kw == "LEVEL") {
            // A LEVEL without a name yields an empty string, which the caller skips.
            names.push_back(r.tokenCount > 1 ? r.tokens[1] : "");
        }
    }
    CloseScriptReader(&r);
    return names;
}

// Works in two passes: first the raw texts of the master and of each level it names, then the
// records the game's compiler makes of them. A missing master ends the check, while a missing
// level does not.
void CheckLevelScript(std::vector<std::string>* out) {
    const std::string master = "RES\\SA_LEVEL.SCC";
    Bytes text;
    if (!ReadScriptText(master, &text)) {
        out->push_back(master + ": missing");
        return;
    }
    CheckScriptText(master, text, out);
    for (const std::string& name : LevelNames(text)) {
        if (name.empty()) continue;
        // The script names the source file, but the member holds the compiled form, which differs
        // in the last letter: W5M1.SCT becomes W5M1.SCC. The empty name is skipped above because
        // back() needs at least one character.
        std::string compiled = name;
        compiled.back() = 'C';
        Bytes level;
        if (!ReadScriptText(compiled, &level)) {
            // NOFILE is the campaign's deliberate missing level.
            if (BaseName(name) != "NOFILE.SCT") out->push_back("LEVEL " + name + ": no member " + compiled);
            continue;
        }
        CheckScriptText(compiled, level, out);
    }

    // The compiled levels: each ends within its 256 commands and names only
    // loaded types, bosses included.
    if (!AllocFrameSequenceBuffer() || !LoadLevelScript()) {
        out->push_back(master + ": the game's compiler refused it");
        // A failed load may have got part of the way, so the level state is reset here too.
        ResetLevelScript();
        return;
    }
    for (int32_t n = 0; n < kLevelCount; ++n) {
        const LevelRecord& rec = LevelRecords[n];
        if (!rec.Valid) continue;
        const std::string level = Format("level %d (%s)", n, rec.FileName);
        const bool ends = std::any_of(std::begin(rec.Commands), std::end(rec.Commands),
                                      [](const SequenceCommand& c) { return c.Opcode == kOpEndLevel; });
        if (!ends)
            out->push_back(level + ": no ENDLEVEL within " + std::to_string(kLevelCommandCount) +
                           " commands");
        const bool deliberate = BaseName(rec.FileName).rfind(kDeliberateMissingLevel, 0) == 0;
        for (const SequenceCommand& c : rec.Commands) {
            if (c.Opcode != kOpAddUnit && c.Opcode != kOpHiddenAddUnit) continue;
            const int32_t t = CommandInt(c, 2);
            int32_t s = t;
            // The level can swap one enemy type for another, so the loaded test applies to the
            // type that really appears. A number outside the table stays as it is.
            if (t >= 0 && t < kEnemyTypeCount) s = rec.EnemySubst[t];
            bool loaded = false;
            if (s >= 0 && s < kEnemyUnitTypeCount) loaded = EnemyUnitTypes[s].Loaded != 0;
            // Boss types have their own number range and their own Loaded field, which overrides
            // the result above.
            if (s >= kFirstBossUnitType && s < kFirstBossUnitType + kBossCount)
                loaded = Bosses[s - kFirstBossUnitType].Loaded != 0;
            // The exemption looks at the type as written in the script, before the swap, and holds
            // for that one level only.
            if (!loaded && !(deliberate && t == kDeliberateMissingType))
                out->push_back(level + Format(": type %d (as %d) is not loaded", t, s));
        }
    }
    ResetLevelScript();
}

}  // namespace

// An empty result means that every check passed. The sprites come first and are freed last,
// because the level script check in between reads the Loaded fields of the enemy types and bosses.
// Without `full` only the sprites are checked.
std::vector<std::string> CheckCampaign(bool full) {
    std::vector<std::string> out;
    CheckShooterSprites(&out);
    if (full) {
        CheckBossMask(&out);
        CheckSideMasks(&out);
        CheckLevelScript(&out);
        CheckSounds(&out);
    }
    FreeShooterSprites();
    return out;
}

}  // namespace zdat::demo

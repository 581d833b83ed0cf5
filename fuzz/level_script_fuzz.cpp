// The level script over arbitrary text: the input is a master script and
// level files, split at lines "--"; each level file's first line is its
// member name (a leading '!' stores it in a data container, and a first line
// "!" does so for the master script). They are served through an archive in
// memory and compiled as at start-up; every level is then made current and its
// records checked, and one level's sequence (the input's hash picks which) is
// run for 600 frames with the units on in-memory sprites. One sequence per
// input, not every level's: the fuzzer runs many times as many inputs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "input_hash.h"
#include "lib/archive_writer.h"
#include "lib/level_script_writer.h"
#include "lib/shooter_fixtures.h"
#include "resources/file_layer.h"
#include "resources/program_state.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckPath(const PathRecord& p, int32_t maxPoints) {
    Check(p.PointCount >= 0 && p.PointCount <= maxPoints);
    for (float phase : {0.0f, 0.3f, 0.99f}) {
        float x = 0, y = 0, pos = 0;
        int32_t index = -1;
        if (SamplePath(&p, phase, 3, 0.5f, &x, &y, &index, &pos)) Check(index >= 0 && index < p.PointCount);
    }
}

constexpr int32_t kSequenceFrames = 600;
constexpr int32_t kFixtureFrames = 4096;

// Every shooter sprite slot filled with small frames, and the demo camera,
// so that the level commands make real units.
void SetUpShooterSprites() {
    static std::vector<AnimationFrame> frames;
    static uint8_t pixels[16];
    if (!frames.empty()) return;
    frames.assign(kFixtureFrames, AnimationFrame{});
    for (AnimationFrame& f : frames) {
        f.Width = f.Height = 4;
        f.PixelCount = f.StoredSize = 16;
        f.Pixels = pixels;
    }
    for (ShooterSpriteFile& f : ShooterSpriteFiles) {
        SpriteAnimation& a = SpriteAnimations[f.AnimationSlot];
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a.FrameCount = kFixtureFrames;
        a.Frames = frames.data();
        a.CachedFrame = -1;
        f.Loaded = 1;
    }
    TableDepthMap.camera = zdat::DemoTableCamera();
    InitEnemyUnits();
}

// Every call stays inside the command budget and the index inside the table.
int32_t g_callCommands = 0;
void CountCommands(int32_t kind, uint32_t, const SequenceCommand*) {
    if (kind == kTraceCommand) ++g_callCommands;
}

void RunSequence() {
    ResetLevelSequence();
    // Each input's clock starts at zero: carried over from the inputs before,
    // it would pass INT32_MAX after some 220,000 sequences in one process.
    NowMs = 0;
    FrameDelta = 16.0;
    FrameDeltaMs = 16;
    SequenceTrace = CountCommands;
    for (int32_t f = 0; f < kSequenceFrames; ++f) {
        g_callCommands = 0;
        NowMs += FrameDeltaMs;
        UpdateEnemyUnits();
        CheckLevelEnd();
        Check(g_callCommands <= kSequenceCommandBudget);
        Check(CurrentLevel.CommandIndex <= static_cast<uint32_t>(kLevelCommandCount));
    }
    SequenceTrace = nullptr;
    ResetEnemyUnits(1);
}

void CheckRecords(uint32_t pick) {
    int32_t playable[kLevelCount];
    int32_t playableCount = 0;
    for (int32_t s = 0; s < kFrameSequenceCount; ++s) {
        const FrameSequence& f = FrameSequences[s];
        Check(f.ItemCount >= 0 && f.ItemCount <= kFrameSequenceMaxItems);
        Check((f.ItemCount == 0) == (f.Items == nullptr));
        float last = 0.0f;
        for (int32_t i = 0; i < f.ItemCount; ++i) {
            Check(f.Items[i].Kind <= 2 && f.Items[i].EndTimeMs >= last);
            last = f.Items[i].EndTimeMs;
        }
    }
    for (int32_t n = 0; n < kLevelCount; ++n) {
        const LevelRecord& rec = LevelRecords[n];
        Check(rec.EndTimeMs >= 0 && rec.EndTimeMs <= 5000);
        Check(rec.EnemyAttack >= 0.0f && std::isfinite(rec.EnemyAttack));
        Check(std::memchr(rec.LevelName, 0, sizeof rec.LevelName) &&
              std::memchr(rec.FileName, 0, sizeof rec.FileName));
        for (int32_t t = 0; t < kEnemyTypeCount; ++t) {
            const int32_t b = rec.EnemySubst[t];
            Check((b >= 0 && b < kEnemyTypeCount) || (b >= 1000 && b <= 1009));
        }
        for (int32_t m : rec.SequenceMap) Check(m >= -1 && m < kFrameSequenceCount);
        for (const PathRecord& p : rec.PointSets) CheckPath(p, kPointSetMaxPoints);
        for (const PathRecord& p : rec.LevelPaths) CheckPath(p, kPointSetMaxPoints);
        if (MakeLevelCurrent(n)) {
            Check(LevelTimeLeft <= kUnlimitedLevelTime);
            playable[playableCount++] = n;
        }
    }
    if (playableCount > 0 && MakeLevelCurrent(playable[pick % static_cast<uint32_t>(playableCount)]))
        RunSequence();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t cut = input.find("\n--\n", start);
        parts.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 4;
    }

    // A master script that starts with a line "!" is stored in a container too.
    const bool wrapMaster = parts[0].rfind("!\n", 0) == 0;
    if (wrapMaster) parts[0].erase(0, 2);
    zdat::ArchiveWriter archive;
    archive.Add("RES\\SA_LEVEL.SCC", zdat::ScriptFileBytes({"RES\\SA_LEVEL.SCC", parts[0]}, wrapMaster));
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t eol = parts[i].find('\n');
        std::string name = parts[i].substr(0, eol);
        const std::string text = eol == std::string::npos ? std::string() : parts[i].substr(eol + 1);
        const bool wrap = !name.empty() && name[0] == '!';
        if (wrap) name.erase(0, 1);
        archive.Add(name, zdat::ScriptFileBytes({name, text}, wrap));  // bad names are left out
    }
    std::vector<uint8_t> bytes = archive.Build();
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (stream && MountArchiveStream(stream, "FUZZ.DAT")) {
        SetUpShooterSprites();
        if (AllocFrameSequenceBuffer()) {
            LoadLevelScript();
            CheckRecords(FuzzInputHash(data, size) >> 8);
        }
    }
    ResetLevelScript();
    UnmountAllArchives();
    return 0;
}

// Compiling the level script at start-up: the demo campaign (goal: under
// 10 ms) and a generated script of 128 levels (goal: under 50 ms), both
// served from a mounted archive as the game reads them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/level_script.h"
#include "lib/archive_writer.h"
#include "lib/level_script_writer.h"
#include "resources/file_layer.h"

namespace {

namespace fs = std::filesystem;

// Each regular file at any depth below the demo directory becomes one script file, named from its
// path relative to that directory. The directory walk has no specified order, so neither has the
// returned vector.
std::vector<zdat::ScriptFile> DemoCampaign() {
    const fs::path dir = fs::path(ZEPH_SOURCE_DIR) / "tests/data/levels/demo";
    std::vector<zdat::ScriptFile> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::vector<uint8_t> bytes;
        zdat::ReadBytesFromFile(e.path().string(), &bytes);
        files.push_back({zdat::MemberNameForPath(fs::relative(e.path(), dir).generic_string()),
                         std::string(bytes.begin(), bytes.end())});
    }
    return files;
}

// The archive is built and mounted before the timed loop, so only LoadLevelScript is measured.
// validLevels counts from 1 and must be at least 1: 10 makes the final check look at
// LevelRecords[9].
void CompileFrom(benchmark::State& state, const std::vector<zdat::ScriptFile>& files, int32_t validLevels) {
    zdat::ArchiveWriter archive;
    zdat::AddScriptFiles(&archive, files, true);
    std::string path = (fs::temp_directory_path() / "zeph_level_bench_XXXXXX").string();
    // mkstemp overwrites the six X's in place, so path then holds the name of a real, unique file.
    // The descriptor is closed at once because the writer takes the path.
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    if (fd < 0 || !archive.WriteFile(path)) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    UnmountAllArchives();
    if (!MountArchive(path.c_str())) {
        state.SkipWithError("cannot mount the archive");
        return;
    }
    AllocFrameSequenceBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadLevelScript());
    }
    // Checked once after the loop, which keeps the test out of the timing, and before
    // ResetLevelScript.
    if (!LevelRecords[validLevels - 1].Valid) state.SkipWithError("the script did not compile");
    ResetLevelScript();
    UnmountAllArchives();
    fs::remove(path);
}

void BM_CompileDemoCampaign(benchmark::State& state) { CompileFrom(state, DemoCampaign(), 10); }
// The script is generated once per call, ahead of the timed loop.
void BM_CompileGenerated128Levels(benchmark::State& state) {
    CompileFrom(state, zdat::GenerateLevelScript(128), 128);
}

}  // namespace

BENCHMARK(BM_CompileDemoCampaign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileGenerated128Levels)->Unit(benchmark::kMillisecond);

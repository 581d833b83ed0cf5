/*
 * Turns level scripts held in memory into files, either loose in a folder or as archive members.
 * Both writers pass each script through ScriptFileBytes, which decides between plain text and a
 * container, and stop at the first failure without undoing what was already written or added.
 * GenerateLevelScript makes a set that either writer can take.
 */
#include "lib/level_script_writer.h"

#include <cstdio>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "resources/file_layer.h"

namespace zdat {

std::vector<uint8_t> ScriptFileBytes(const ScriptFile& file, bool wrap) {
    if (!wrap) return std::vector<uint8_t>(file.text.begin(), file.text.end());
    if (file.text.empty()) return {};
    return BuildCdataContainer(file.text, static_cast<uint32_t>(HashResourceName(file.name.c_str())));
}

bool WriteScriptTree(const std::string& dir, const std::vector<ScriptFile>& files, bool wrap,
                     std::string* error) {
    for (const ScriptFile& f : files) {
        if (!WriteFileBelow(dir, f.name, ScriptFileBytes(f, wrap), error)) return false;
    }
    return true;
}

bool AddScriptFiles(ArchiveWriter* archive, const std::vector<ScriptFile>& files, bool wrap,
                    std::string* error) {
    for (const ScriptFile& f : files) {
        if (!archive->Add(f.name, ScriptFileBytes(f, wrap), error)) return false;
    }
    return true;
}

std::vector<ScriptFile> GenerateLevelScript(int32_t levels) {
    // The master script takes slot 0 at once and is reached by index in the loop, because
    // push_back may move the elements and would break a held reference.
    std::vector<ScriptFile> files(1);
    files[0].name = "RES\\SA_LEVEL.SCC";
    char buffer[160];
    for (int32_t i = 0; i < levels; ++i) {
        std::snprintf(buffer, sizeof buffer, "RES\\LEVELS\\G%04d.SC", i);
        // Copied out because the next snprintf reuses the buffer. The stem ends in ".SC": level 3
        // is listed as G0003.SCT but stored as G0003.SCC.
        const std::string stem = buffer;
        std::snprintf(buffer, sizeof buffer, "LEVEL %sT\nNAME \"LEVEL %d\"\n", stem.c_str(), i);
        files[0].text += buffer;
        std::snprintf(buffer, sizeof buffer, "ACTIONS\nADDUNIT %d 1 %d %d\nWAIT %d\nENDLEVEL\n", i % 50, i, i,
                      i % 7 + 1);
        files.push_back({stem + "C", buffer});
    }
    return files;
}

}  // namespace zdat

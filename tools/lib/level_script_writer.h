#pragma once
// Writer of level-script sets: the master script and its level files as a
// loose tree or archive members, plain or in data containers, and generated
// scripts of many levels. Used by the tests' fixtures, the fuzzer and the
// demo data.

#include <cstdint>
#include <string>
#include <vector>

namespace zdat {

class ArchiveWriter;

// One text file of a set under its program name, e.g. "RES\SA_LEVEL.SCC".
struct ScriptFile {
    std::string name;
    std::string text;
};

// The file's bytes: the text as it stands, or a data container keyed by the
// hash of its name. An empty text stays empty (a container holds 1 byte or more).
std::vector<uint8_t> ScriptFileBytes(const ScriptFile& file, bool wrap);

// Writes every file below dir at its program name ('\' separates folders,
// folders made as needed); false with a reason on the first failure.
bool WriteScriptTree(const std::string& dir, const std::vector<ScriptFile>& files, bool wrap,
                     std::string* error = nullptr);
// Adds every file as an archive member; false with a reason on the first failure.
bool AddScriptFiles(ArchiveWriter* archive, const std::vector<ScriptFile>& files, bool wrap,
                    std::string* error = nullptr);

// A master script of `levels` LEVEL lines and one level file for each: level
// i is "RES\LEVELS\Gnnnn.SCT" (read as ".SCC") named "LEVEL i", whose commands
// are ADDUNIT i%50 1 i i, WAIT (i % 7) + 1 and ENDLEVEL. Files: the master
// script first, then the levels in order.
std::vector<ScriptFile> GenerateLevelScript(int32_t levels);

}  // namespace zdat

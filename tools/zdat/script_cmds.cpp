// zdat script tokens [--upper] FILE: the tokens the script reader sees, one a
// line (FILE may be plain text or a data container).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands.h"
#include "resources/container.h"
#include "resources/helpers.h"
#include "resources/script_reader.h"

namespace {

int RunScript(int argc, char** argv) {
    const bool upper = argc == 4 && !std::strcmp(argv[2], "--upper");
    if (argc < 3 || std::strcmp(argv[1], "tokens") || (argc == 4 && !upper) || argc > 4) {
        std::fprintf(stderr, "usage: zdat script tokens [--upper] FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zdat script: cannot read %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // A container first, else the plain bytes, as the game reads scripts.
    int32_t size = 0;
    uint8_t* plain = DecodeCdataBytes(bytes.data(), bytes.size(), &size);
    static ScriptReader reader;
    const int32_t opened =
        plain ? OpenScriptReaderText(&reader, plain, static_cast<uint32_t>(size))
              : OpenScriptReaderText(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
    FreeMemory(plain);
    if (!opened) {
        std::fprintf(stderr, "zdat script: cannot load %s\n", path);
        return 1;
    }
    while (ReadScriptLine(&reader, upper ? 1 : 0)) {
        SplitScriptLine(&reader);
        for (int32_t i = 0; i < reader.tokenCount; ++i) std::printf("%s\n", reader.tokens[i]);
    }
    CloseScriptReader(&reader);
    return 0;
}

}  // namespace

ZDAT_COMMAND("script", "tokens [--upper] FILE   print the script reader's tokens, one a line", RunScript);

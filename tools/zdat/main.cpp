// zdat: the project's data tool (archives, containers, codecs, data files, demo data).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace zdat {
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}
}  // namespace zdat

static void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zdat COMMAND [ARGS...]\n\ncommands:\n");
    auto commands = zdat::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const zdat::Command& a, const zdat::Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands) std::fprintf(out, "  %-16s %s\n", c.name, c.usage);
}

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : zdat::Commands()) {
        if (!std::strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "zdat: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}

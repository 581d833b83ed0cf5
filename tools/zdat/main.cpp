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
    // A two-word name ("level dump") is a subcommand in a file of its own;
    // it gets its arguments from the second word on.
    for (const auto& c : zdat::Commands()) {
        const char* space = std::strchr(c.name, ' ');
        if (space == nullptr || argc < 3) continue;
        const size_t first = static_cast<size_t>(space - c.name);
        if (std::strlen(argv[1]) == first && !std::strncmp(c.name, argv[1], first) &&
            !std::strcmp(space + 1, argv[2])) {
            return c.run(argc - 2, argv + 2);
        }
    }
    for (const auto& c : zdat::Commands()) {
        if (!std::strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "zdat: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}

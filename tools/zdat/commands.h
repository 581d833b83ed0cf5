#pragma once
// Subcommand registry of the zdat tool. Each command lives in its own file and
// registers itself with ZDAT_COMMAND, so commands never edit a shared file.

#include <string>
#include <vector>

namespace zdat {

// argv[0] is the command's own name; the return value is the exit code.
using CommandFn = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* usage;  // one line: arguments and what the command does
    CommandFn run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, CommandFn fn) {
        Commands().push_back({name, usage, fn});
    }
};

}  // namespace zdat

#define ZDAT_CONCAT_INNER(a, b) a##b
#define ZDAT_CONCAT(a, b) ZDAT_CONCAT_INNER(a, b)
#define ZDAT_COMMAND(name, usage, fn) \
    static ::zdat::CommandRegistrar ZDAT_CONCAT(zdat_registrar_, __LINE__)(name, usage, fn)

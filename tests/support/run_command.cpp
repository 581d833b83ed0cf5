#include "support/run_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace zeph_test {

std::string RunCommand(const std::string& command, int* exitCode) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *exitCode = -1;
        return out;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    const int status = pclose(p);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace zeph_test

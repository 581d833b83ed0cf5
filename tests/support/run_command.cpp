/*
 * Runs command lines in a child shell and collects what they print. RunCommandWithInput redirects
 * a temporary file into the command and relies on RunCommand for the output and exit code.
 */
#include "support/run_command.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace zeph_test {

std::string RunCommand(const std::string& command, int* exitCode) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *exitCode = -1;
        return out;
    }
    // A line over 511 characters arrives in several pieces, which join up unchanged.
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    const int status = pclose(p);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool RunCommandWithInput(const std::string& command, const std::string& input,
                         std::vector<std::string>* lines) {
    char path[] = "/tmp/zeph_input_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "w");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    int code = -1;
    const std::string out = RunCommand(command + " < '" + path + "'", &code);
    // Removed before the exit code is judged, so neither result leaves the file behind.
    std::remove(path);
    if (code != 0) return false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines->push_back(line);
    return true;
}

}  // namespace zeph_test

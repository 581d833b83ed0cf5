// Runs a shell command line for the tests of the tools: what it prints on its
// standard output, and its exit code.
#pragma once

#include <string>
#include <vector>

namespace zeph_test {

// The command's standard output; *exitCode its exit code, -1 when it could
// not run or did not exit.
std::string RunCommand(const std::string& command, int* exitCode);

// Runs the command line with input on its standard input (through a temporary
// file); false when it could not run or exited with other than 0, else its
// output lines appended to *lines.
bool RunCommandWithInput(const std::string& command, const std::string& input,
                         std::vector<std::string>* lines);

}  // namespace zeph_test

// Runs a shell command line for the tests of the tools: what it prints on its
// standard output, and its exit code.
#pragma once

#include <string>

namespace zeph_test {

// The command's standard output; *exitCode its exit code, -1 when it could
// not run or did not exit.
std::string RunCommand(const std::string& command, int* exitCode);

}  // namespace zeph_test

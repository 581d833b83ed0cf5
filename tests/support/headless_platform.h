// The headless platform for tests: a fixture that starts it for each test
// and ends it afterwards, and a message loop like the game's.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zeph_test {

class HeadlessPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Runs PeekMessage/DispatchMessage until the quit message and returns its
// code; onIdle runs whenever the queue is empty (return true to wait for the
// next message, as the game's idle step does while inactive). Fails the test
// and returns -1 after maxIterations loop turns.
int RunMessageLoop(const std::function<bool()>& onIdle = {}, long maxIterations = 10000000);

// Loads a headless script from text; fails the test on a syntax error.
void LoadScript(const std::string& text);

}  // namespace zeph_test

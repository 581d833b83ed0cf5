// The test harness itself: the tools the other tests start are built and runnable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(BuildSanity, ToolsAreBuilt) {
    EXPECT_EQ(std::system((std::string(ZDAT_PATH) + " help > /dev/null").c_str()), 0);
}

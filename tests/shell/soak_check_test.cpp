// The check's memory rule: resident memory may grow by at most 1 MB after the
// first 10^4 frames; more is a violation that ends the run (but in the
// AddressSanitizer build, where resident memory holds the sanitizer's own, it
// is only reported).
#include "shell/soak_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kJudged = false;
#else
constexpr bool kJudged = true;
#endif
#else
constexpr bool kJudged = true;
#endif

class SoakCheck : public zeph_test::ShellTest {
  protected:
    void TearDown() override {
        ResetFrameChecks();
        zeph_test::ShellTest::TearDown();
    }
    static void Check(const char* what) {
        plat::headless::ScriptCall c;
        c.name = "check";
        c.args = {what};
        ASSERT_EQ(CheckCommand(c).kind, plat::headless::ScriptResult::Kind::kContinue);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) RunFrameChecks();
    }
};

TEST_F(SoakCheck, MemoryHeldAfterTheFirstTenThousandFramesIsJudgedAgainstAMegabyte) {
    struct Case {
        size_t heldKb;
        bool violation;
    };
    const Case cases[] = {{256, false}, {3072, kJudged}};
    for (const Case& c : cases) {
        ResetFrameChecks();
        Check("on");
        Frames(10000);  // the base is taken here
        std::vector<char> held(c.heldKb * 1024);
        std::memset(held.data(), 1, held.size());  // resident, not only reserved
        testing::internal::CaptureStderr();
        Frames(20000);
        Check("summary");
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("resident memory grew by") != std::string::npos, c.violation)
            << c.heldKb << " kB held: " << errors;
        if (c.violation) {
            EXPECT_NE(errors.find("since frame 10000 (at most 1024 kB)"), std::string::npos) << errors;
        }
        EXPECT_NE(errors.find("check memory peak-kb"), std::string::npos) << errors;
        EXPECT_EQ(held[held.size() / 2], 1);
    }
}

}  // namespace

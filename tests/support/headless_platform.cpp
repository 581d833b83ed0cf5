/*
 * Starts and shuts down the headless platform around each test, and pumps its message queue until
 * a quit message arrives or the turn limit runs out.
 */
#include "support/headless_platform.h"

#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/messages.h"

namespace zeph_test {

void HeadlessPlatformTest::SetUp() { ASSERT_TRUE(plat::InitWithArgs({"--headless"})); }

void HeadlessPlatformTest::TearDown() { plat::Shutdown(); }

int RunMessageLoop(const std::function<bool()>& onIdle, long maxIterations) {
    plat::Message m;
    // A dispatched message and an idle call each use up one turn.
    for (long i = 0; i < maxIterations; ++i) {
        if (plat::PeekMessage(&m)) {
            if (m.message == plat::WM_QUIT) return static_cast<int>(m.wParam);
            plat::DispatchMessage(m);
        } else if (onIdle && onIdle()) {
            // Blocks only when onIdle asks for it; without a callback the loop keeps polling.
            plat::WaitMessage();
        }
    }
    ADD_FAILURE() << "the message loop did not end";
    return -1;
}

void LoadScript(const std::string& text) {
    std::string error;
    EXPECT_TRUE(plat::headless::LoadScriptText(text, &error)) << error;
}

}  // namespace zeph_test

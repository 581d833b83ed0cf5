// The headless driver's script over arbitrary text, run against a main window
// and a message loop shaped like the game's: a script error or its end stops the
// loop, and a long wait ("frames" with a large count) is cut off by the loop's
// own bound, so only crashes and hangs in the driver count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat;
    if (!InitWithArgs({"--headless"})) __builtin_trap();
    CreateMainWindow("FuzzClass", "fuzz", 640, 480,
                     [](WindowId, uint32_t, WParam, LParam) -> LResult { return 0; });
    ShowMainWindow();
    if (headless::LoadScriptText(std::string(reinterpret_cast<const char*>(data), size))) {
        Message m;
        for (int turn = 0; turn < 2000; ++turn) {
            if (PeekMessage(&m)) {
                if (m.message == WM_QUIT) break;
                DispatchMessage(m);
            } else {
                SleepMs(1);
            }
        }
    }
    Shutdown();
    return 0;
}

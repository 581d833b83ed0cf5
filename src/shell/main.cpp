// Entry point of the game.
#include <signal.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/headless/script.h"
#include "shell/shell_script.h"
#include "shell/startup.h"

namespace {

constexpr int32_t kShowNormal = 1;

#if defined(__SANITIZE_ADDRESS__)
#define ZEPH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPH_SANITIZED 1
#endif
#endif

// A processor fault ends the program with code 1 and without the shut-down
// steps. Sanitizer builds keep their own reports.
[[maybe_unused]] void OnFault(int) { _exit(1); }

void InstallFaultHandlers() {
#ifndef ZEPH_SANITIZED
    struct sigaction sa {};
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write fails (the score file's save then keeps the old file)
    // instead of killing the program.
    signal(SIGXFSZ, SIG_IGN);
    if (!plat::Init(argc, argv)) return 2;
    // A headless run without a script ends as soon as it is idle.
    if (plat::IsHeadless() && !plat::headless::ScriptLoaded()) plat::headless::LoadScriptText("");
    RegisterShellScriptCommands();
    InstallFaultHandlers();
    const int32_t code = WinMain(1, 0, plat::GameCommandLine().c_str(), kShowNormal);
    plat::Shutdown();
    return code;
}

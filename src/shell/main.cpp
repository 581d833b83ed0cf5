// Entry point of the game.
#include <sys/stat.h>

#include "platform/backend.h"
#include "platform/headless/script.h"

namespace {

bool DataArchivePresent() {
    struct stat st {};
    return stat("ZEPHRANT.DAT", &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (!plat::Init(argc, argv)) return 2;
    // A headless run without a script ends as soon as it is idle.
    if (plat::IsHeadless() && !plat::headless::ScriptLoaded()) plat::headless::LoadScriptText("");
    int code = 0;
    // Until the start-up sequence exists, a run without the data archive ends
    // here, as the game does; with it there is nothing more to do yet either.
    if (!DataArchivePresent()) code = 0;
    plat::Shutdown();
    return code;
}

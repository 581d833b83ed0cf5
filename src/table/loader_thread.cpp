#include "table/loader_thread.h"

#include "graphics/display.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "resources/program_state.h"
#include "shell/shell_calls.h"
#include "table/backdrop.h"
#include "table/flippers.h"

int32_t BackdropLoadRequested = 0;
int64_t LoadsStarted = 0;

namespace {

plat::ThreadHandle g_loader;

}  // namespace

// Until the backdrop blends bring their own: weak, so theirs replaces it.
__attribute__((weak)) int32_t ReloadTableObjectAnimations() { return 1; }

void RequestBackdropLoad() {
    if (IsLoading()) return;
    SetLoading(1);
    BackdropLoadRequested = 1;
}

void JoinLoaderThread() {
    if (!g_loader) return;
    plat::JoinThread(g_loader);
    g_loader.reset();
}

void StartRequestedLoad() {
    if (!BackdropLoadRequested) return;
    BackdropLoadRequested = 0;
    JoinLoaderThread();
    ++LoadsStarted;
    g_loader = plat::StartThread(LoaderThread);
    // Without a thread the load runs here: the flag must not stay set.
    if (!g_loader) LoaderThread();
}

void LoaderThread() {
    const uint32_t t0 = plat::MultimediaTimeMs();
    LoadBackground(BackgroundIndex);
    // A fresh playfield: the blends of the earlier backdrop go with the old one.
    LoadPlayfieldPicture();
    ReloadTableObjectAnimations();
    ReloadFlipperAnimations();
    ComposeBackdrop();
    CopyPictureToBackBuffers(&PlayfieldPicture);
    UpdateFlipperFrames(1);
    FullRedrawsPending = 3;
    const uint32_t elapsed = plat::MultimediaTimeMs() - t0;
    if (elapsed > 0 && elapsed < LoaderMinimumMs) plat::SleepMs(LoaderMinimumMs - elapsed);
    SetLoading(0);
}

void ResetLoaderState() {
    JoinLoaderThread();
    BackdropLoadRequested = 0;
    LoadsStarted = 0;
}

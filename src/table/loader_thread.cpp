#include "table/loader_thread.h"

#include <cstdio>

#include "game/game_calls.h"
#include "graphics/display.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "resources/program_state.h"
#include "shell/shell_calls.h"
#include "table/backdrop.h"
#include "table/flippers.h"
#include "table/table_objects.h"

int32_t BackdropLoadRequested = 0;
int64_t LoadsStarted = 0;
uint32_t LastLoadStartMs = 0;
void (*LoaderTestStep)() = nullptr;

namespace {

plat::ThreadHandle g_loader;

}  // namespace

int32_t ReloadTableObjectAnimations() {
    int32_t ok = 1;
    for (const TableObject& o : TableObjectDefinitions) {
        if (o.ImageSlot < 0 || o.ImageSlot >= kTrueColorSpriteSlots || !o.ImageFile[0]) continue;
        if (!ReloadTrueColorSpriteKeepingOld(o.ImageSlot, o.ImageFile, o.ImageMaskFile)) ok = 0;
    }
    return ok;
}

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
    LastLoadStartMs = plat::MultimediaTimeMs();
    g_loader = plat::StartThread(LoaderThread);
    // Without a thread the load runs here: the flag must not stay set.
    if (!g_loader) LoaderThread();
}

void LoaderThread() {
    const uint32_t t0 = plat::MultimediaTimeMs();
    const int32_t index = BackgroundIndex;
    const int32_t loaded = LoadBackground(index);
    // A fresh playfield: the blends of the earlier backdrop go with the old one.
    LoadPlayfieldPicture();
    ReloadTableObjectAnimations();
    ReloadFlipperAnimations();
    ComposeBackdrop();
    CopyPictureToBackBuffers(&PlayfieldPicture);
    UpdateFlipperFrames(1);
    // What the turn drew before the load now lies under the new playfield.
    for (int32_t i = 0; i < TableObjectCount && TableObjects[i].ObjectType != 0; ++i)
        RefreshTableObject(i, 1);
    FullRedrawsPending = 3;
    if (LoaderTestStep) LoaderTestStep();
    // Unsigned, so a clock that did not move still gets the whole minimum.
    const uint32_t elapsed = plat::MultimediaTimeMs() - t0;
    const uint32_t hold = elapsed < LoaderMinimumMs ? LoaderMinimumMs - elapsed : 0;
    if (hold) plat::SleepMs(hold);
    char text[96];
    std::snprintf(text, sizeof text, "backdrop %d %s in %u ms, held %u ms", index,
                  loaded ? "loaded" : "not loaded", elapsed, hold);
    plat::Trace("loader", text);
    SetLoading(0);
}

void ResetLoaderState() {
    JoinLoaderThread();
    ResetBackdropState();
    LoaderTestStep = nullptr;
    BackdropLoadRequested = 0;
    LoadsStarted = 0;
    LastLoadStartMs = 0;
}

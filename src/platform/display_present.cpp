/*
 * Shown frames go through the backend's operation table, while the presentation size, the
 * presenter's release and the window capture call the SDL functions directly, without consulting
 * that table.
 */
#include "platform/display_present.h"

#include "platform/backend_internal.h"
#include "platform/display.h"

namespace plat {
namespace detail {

void PresentToBackend(int32_t width, int32_t height, FramePixels pixels) {
    Ops().present(width, height, pixels);
}

void SetBackendPresentationSize(int32_t width, int32_t height) {
    sdl::SetDisplayPresentationSize(width, height);
}

void ReleaseBackendPresenter() { sdl::ReleaseDisplayPresenter(); }

}  // namespace detail

bool CaptureWindowPng(const char* path) { return sdl::CaptureDisplayWindowPng(path); }

}  // namespace plat

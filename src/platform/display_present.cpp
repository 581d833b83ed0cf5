#include "platform/display_present.h"

#include "platform/backend_internal.h"
#include "platform/display.h"

namespace plat {
namespace detail {

void PresentToBackend(const uint32_t* pixels, int32_t width, int32_t height) {
    Ops().present(pixels, width, height);
}

void SetBackendPresentationSize(int32_t width, int32_t height) {
    sdl::SetDisplayPresentationSize(width, height);
}

void ReleaseBackendPresenter() { sdl::ReleaseDisplayPresenter(); }

}  // namespace detail

bool CaptureWindowPng(const char* path) { return sdl::CaptureDisplayWindowPng(path); }

}  // namespace plat

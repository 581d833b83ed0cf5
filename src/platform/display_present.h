#pragma once
// Between the display and the backends: where a scanned-out frame goes.

#include <cstdint>

namespace plat {
namespace detail {
void PresentToBackend(const uint32_t* pixels, int32_t width, int32_t height);
void SetBackendPresentationSize(int32_t width, int32_t height);
void ReleaseBackendPresenter();
}  // namespace detail

namespace sdl {
// False when there is no window to show the frame in.
bool PresentDisplayFrame(const uint32_t* pixels, int32_t width, int32_t height);
void SetDisplayPresentationSize(int32_t width, int32_t height);
void ReleaseDisplayPresenter();
bool CaptureDisplayWindowPng(const char* path);
}  // namespace sdl

namespace headless {
void KeepDisplayFrame(const uint32_t* pixels, int32_t width, int32_t height);
}  // namespace headless
}  // namespace plat

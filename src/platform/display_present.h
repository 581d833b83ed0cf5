#pragma once
// Between the display and the backends: where a scanned-out frame goes.

#include <cstdint>

namespace plat {
namespace detail {
// A shown frame of width x height; pixels() gives its 0xFFRRGGBB picture and
// scans it out on first call, so a backend calls it only when it needs it.
using FramePixels = const uint32_t* (*)();
void PresentToBackend(int32_t width, int32_t height, FramePixels pixels);
void SetBackendPresentationSize(int32_t width, int32_t height);
void ReleaseBackendPresenter();
}  // namespace detail

namespace sdl {
// False when there is no window to show the frame in.
bool PresentDisplayFrame(int32_t width, int32_t height, detail::FramePixels pixels);
void SetDisplayPresentationSize(int32_t width, int32_t height);
void ReleaseDisplayPresenter();
bool CaptureDisplayWindowPng(const char* path);
}  // namespace sdl

namespace headless {
void KeepDisplayFrame(int32_t width, int32_t height, detail::FramePixels pixels);
}  // namespace headless
}  // namespace plat

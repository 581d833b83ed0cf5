#include "graphics/gdi.h"

#include "platform/window.h"

DeviceContext MainWindowDc = nullptr;

namespace {
DeviceContextRecord MainWindowContext{0, 0};
}  // namespace

void GetMainWindowDc(int32_t paint) {
    MainWindowContext.Window = plat::MainWindow();
    MainWindowContext.Painting = paint ? 1 : 0;
    // Beginning a paint takes the window's pending paint request.
    if (paint) plat::ValidateWindow(MainWindowContext.Window);
    MainWindowDc = &MainWindowContext;
}

void ReleaseMainWindowDc(int32_t) {
    MainWindowContext.Painting = 0;
    MainWindowDc = nullptr;
}

int32_t BlitBitmap(DeviceContext dc, const plat::ScreenBitmap* bitmap, int32_t x, int32_t y) {
    if (!bitmap) return 0;
    // Only the main window has pixels of its own: the screen picture.
    if (dc && dc->Window != 0 && dc->Window == plat::MainWindow()) plat::DrawBitmapToScreen(bitmap, x, y);
    return 1;
}

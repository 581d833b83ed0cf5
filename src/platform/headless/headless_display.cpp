// Headless presentation: the display keeps the scanned-out frame itself; here a
// run can ask for every Nth presented frame as a PNG file
// (ZEPHRANT_CAPTURE_DIR, ZEPHRANT_CAPTURE_EVERY).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display_present.h"
#include "platform/png_capture.h"

namespace plat::headless {

namespace {

struct CaptureSettings {
    std::string dir;
    long every = 0;
    long counter = 0;
};

CaptureSettings& Settings() {
    static CaptureSettings settings = [] {
        CaptureSettings s;
        const char* dir = std::getenv("ZEPHRANT_CAPTURE_DIR");
        const char* every = std::getenv("ZEPHRANT_CAPTURE_EVERY");
        if (dir && *dir) {
            s.dir = dir;
            s.every = every ? std::strtol(every, nullptr, 10) : 1;
            if (s.every < 1) s.every = 1;
        }
        return s;
    }();
    return settings;
}

}  // namespace

void KeepDisplayFrame(int32_t width, int32_t height, detail::FramePixels pixels) {
    CaptureSettings& s = Settings();
    if (s.dir.empty()) return;
    const long n = s.counter++;
    if (n % s.every != 0) return;
    char name[32];
    std::snprintf(name, sizeof(name), "/frame_%06ld.png", n);
    WritePngRgb((s.dir + name).c_str(), pixels(), width, height, width);
}

}  // namespace plat::headless

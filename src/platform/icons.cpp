/*
 * Draws the program's icon from formulas and hands it to the window system. IconNamed draws both
 * sizes once, at its first call, and keeps them for the life of the program; SetMainWindowIcon
 * picks the largest and passes its pixels to the backend. For each pixel, MainIcon averages 16
 * samples and Argb packs the result.
 */
#include "platform/icons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/backend_internal.h"
#include "platform/window.h"

namespace plat {

namespace {

uint32_t Argb(double a, double r, double g, double b) {
    auto c = [](double v) {
        // Written as a negated test so that NaN gives 0 too. Values above 1 are cut to 255, and
        // the rest are rounded: 0.5 gives 128.
        if (!(v > 0.0)) return 0u;
        if (v >= 1.0) return 255u;
        return static_cast<uint32_t>(v * 255.0 + 0.5);
    };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// The main icon: a steel ball lit from the upper left inside a blue ring,
// with an amber spark where a ship's shot meets it. Drawn from its geometry
// at each size, each pixel sampled 4 x 4 times for smooth edges.
IconPicture MainIcon(int32_t size) {
    IconPicture icon;
    icon.size = size;
    icon.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size));
    const double s = size;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            double a = 0.0, r = 0.0, g = 0.0, b = 0.0;
            for (int32_t sy = 0; sy < 4; ++sy) {
                for (int32_t sx = 0; sx < 4; ++sx) {
                    // Sample centres lie at 1/8, 3/8, 5/8 and 7/8 of the pixel. u and v run from
                    // -0.5 to 0.5 with the icon's centre at 0, and v grows downwards.
                    const double u = (x + (sx + 0.5) / 4.0) / s - 0.5;
                    const double v = (y + (sy + 0.5) / 4.0) / s - 0.5;
                    const double d = std::sqrt(u * u + v * v);
                    double pa = 0.0, pr = 0.0, pg = 0.0, pb = 0.0;
                    if (d < 0.36) {
                        // Lambert shading of a sphere plus a highlight.
                        const double z = std::sqrt(std::max(0.0, 0.36 * 0.36 - d * d)) / 0.36;
                        const double nx = u / 0.36, ny = v / 0.36;
                        const double light = std::max(0.0, (-0.5 * nx - 0.6 * ny + 0.62 * z));
                        // The high power keeps the highlight small: light 0.62 at the ball's
                        // centre adds almost nothing, while the peak near 0.997 adds about 0.93.
                        // Channels may pass 1 here; Argb cuts them off.
                        const double highlight = std::pow(std::max(0.0, light), 24.0);
                        pa = 1.0;
                        pr = 0.25 + 0.6 * light + highlight;
                        pg = 0.27 + 0.6 * light + highlight;
                        pb = 0.32 + 0.62 * light + highlight;
                    } else if (d < 0.48) {
                        pa = 1.0;
                        pr = 0.10;
                        pg = 0.35 + 0.4 * (0.48 - d) / 0.12;
                        pb = 0.85;
                    }
                    // The spark at the lower right of the ring.
                    const double du = u - 0.30, dv = v - 0.30;
                    // The product limit makes a four-pointed star: its arms reach 0.2 along the
                    // axes, but on a diagonal it ends at about 0.035 each way. Tested last, it
                    // covers ball and ring and may stick out past them.
                    const double spark =
                        std::fabs(du) * std::fabs(dv) < 0.0012 && std::fabs(du) + std::fabs(dv) < 0.2;
                    if (spark) {
                        pa = 1.0;
                        pr = 1.0;
                        pg = 0.78;
                        pb = 0.25;
                    }
                    a += pa;
                    r += pr * pa;
                    g += pg * pa;
                    b += pb * pa;
                }
            }
            const double n = 16.0;
            const double alpha = a / n;
            // Colour is divided by the covered samples, not by 16, so edges fade without
            // darkening: 4 of 16 covered gives alpha 64 at full colour. An uncovered pixel skips
            // the division by zero.
            icon.pixels[static_cast<size_t>(y) * size + x] = a > 0.0 ? Argb(alpha, r / a, g / a, b / a) : 0u;
        }
    }
    return icon;
}

}  // namespace

const std::vector<IconPicture>& IconNamed(const char* name) {
    static const std::vector<IconPicture> none;
    static const std::vector<IconPicture> main = {MainIcon(32), MainIcon(64)};
    if (name && std::strcmp(name, "MAINICON") == 0) return main;
    return none;
}

bool SetMainWindowIcon(const char* name) {
    const std::vector<IconPicture>& sizes = IconNamed(name);
    if (sizes.empty() || !MainWindow()) return false;
    // The list runs from smallest to largest, so the last one is the largest; back() needs the
    // empty test above.
    const IconPicture& largest = sizes.back();
    return detail::Ops().setIcon(largest.pixels.data(), largest.size);
}

}  // namespace plat

// The pictures group: the splash, the quick tips' background, the three
// captions and the six backdrops of the worlds. Stars and nebulae are seeded
// from the member names; captions are set in DejaVu Sans Bold.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo.h"
#include "lib/jpeg_writer.h"

namespace zdat::demo {

namespace {

constexpr int32_t kW = 1024, kH = 768;

struct Rgb {
    double r, g, b;
};

// Light is summed in doubles with no upper limit and is brought into 0..255 only in Encode(). At()
// does not check its arguments, so callers must keep x below kW and y below kH.
struct Image {
    std::vector<Rgb> px = std::vector<Rgb>(static_cast<size_t>(kW) * kH, Rgb{0, 0, 0});
    Rgb& At(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * kW + x]; }
};

// Lattice value noise from a seed, smooth between the lattice points.
double Lattice(uint32_t seed, int32_t x, int32_t y) {
    // Mixes seed and coordinates in unsigned arithmetic, where wrapping is defined, and negative
    // coordinates work too. The low 24 bits divided by their largest value give 0 to 1, both ends
    // included.
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return (h & 0xFFFFFF) / 16777215.0;
}
double ValueNoise(uint32_t seed, double x, double y) {
    // floor, unlike a plain cast, rounds down below zero as well: -0.25 lies in cell -1 at
    // fraction 0.75, so the noise has no break at 0.
    const int32_t x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // Eases the fraction so that the slope is zero at the lattice points and no creases show at
    // cell borders: 0.25 becomes 0.15625, and 0.5 stays 0.5.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Lattice(seed, x0, y0), b = Lattice(seed, x0 + 1, y0);
    const double c = Lattice(seed, x0, y0 + 1), d = Lattice(seed, x0 + 1, y0 + 1);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}
// Adds five layers of noise, each twice as fine and half as strong as the last. The weights sum to
// 0.96875, which bounds the result. Each layer has its own seed, so the layers are not scaled
// copies of one lattice.
double Fbm(uint32_t seed, double x, double y) {
    double sum = 0, amp = 0.5, f = 1.0;
    for (int o = 0; o < 5; ++o) {
        sum += amp * ValueNoise(seed + static_cast<uint32_t>(o) * 977u, x * f, y * f);
        amp *= 0.5;
        f *= 2.0;
    }
    return sum;
}

// Stars: `count` points seeded by name, brightness up to `peak`, none inside `keepOut`.
void Stars(Image* img, const std::string& name, int32_t count, double peak,
           const int32_t* keepOut = nullptr) {
    // The suffix gives the stars a random sequence apart from the nebula, which uses the seed of
    // the bare name.
    Rng rng(NameSeed(name + "#stars"));
    for (int32_t i = 0; i < count; ++i) {
        // Uniform() has to stay below 1 here, or the position would fall outside the picture.
        const int32_t x = static_cast<int32_t>(rng.Uniform() * kW),
                      y = static_cast<int32_t>(rng.Uniform() * kH);
        // Cubing makes dim stars far more common than bright ones: a draw of 0.5 with a peak of
        // 240 gives only 30.
        const double v = peak * std::pow(rng.Uniform(), 3.0);
        const double tint = rng.Uniform();
        // The rectangle is x from, x to, y from, y to, with the upper ends left out. The test
        // comes after all four draws, so a skipped star does not shift the ones that follow.
        if (keepOut && x >= keepOut[0] && x < keepOut[1] && y >= keepOut[2] && y < keepOut[3]) continue;
        Rgb& p = img->At(x, y);
        p.r += v * (0.85 + 0.15 * tint);
        p.g += v * 0.9;
        p.b += v * (1.0 - 0.15 * tint);
        // A star above half the peak also lights its right and lower neighbours. The edge tests
        // keep these inside the picture, but the kept-out rectangle is not tested again, so a star
        // at its left or upper border can spill into it.
        if (v > peak * 0.5 && x + 1 < kW && y + 1 < kH) {
            for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                Rgb& q = img->At(x + dx, y + dy);
                q.r += v * 0.4;
                q.g += v * 0.4;
                q.b += v * 0.45;
            }
        }
    }
}

// A caption's coverage laid over the picture in a colour with a dark rim.
bool Caption(Image* img, const std::string& text, int32_t pixelHeight, int32_t y0, int32_t boxH, Rgb colour) {
    std::vector<uint8_t> cov;
    // The coverage buffer is kW wide and boxH high, one byte per pixel. The caller must choose y0
    // so that y0 + boxH does not exceed kH.
    if (!RenderLabel(text, pixelHeight, kW, boxH, &cov)) return false;
    for (int32_t y = 0; y < boxH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const double a = cov[static_cast<size_t>(y) * kW + x] / 255.0;
            if (a <= 0) continue;
            Rgb& p = img->At(x, y0 + y);
            // Darkens the colour down the box, from 1.0 in its first row towards 0.75 at the
            // bottom; in a box of 180 rows, row 90 has 0.875.
            const double shade = 0.75 + 0.25 * (1.0 - static_cast<double>(y) / boxH);
            p.r = p.r * (1 - a) + colour.r * shade * a;
            p.g = p.g * (1 - a) + colour.g * shade * a;
            p.b = p.b * (1 - a) + colour.b * shade * a;
        }
    return true;
}

Bytes Encode(const Image& img, const JpegWriteOptions& options, std::string* error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (size_t i = 0; i < img.px.size(); ++i) {
        // The cast cuts off the fraction, so 0.5 is added to round: 99.6 becomes 100.1 and is
        // stored as 100. Clamping first is needed because stars and glows can add up to more than
        // 255.
        rgb[3 * i] = static_cast<uint8_t>(std::min(255.0, std::clamp(img.px[i].r, 0.0, 255.0) + 0.5));
        rgb[3 * i + 1] = static_cast<uint8_t>(std::min(255.0, std::clamp(img.px[i].g, 0.0, 255.0) + 0.5));
        rgb[3 * i + 2] = static_cast<uint8_t>(std::min(255.0, std::clamp(img.px[i].b, 0.0, 255.0) + 0.5));
    }
    Bytes out;
    // An empty result stands for failure, with the reason in *error; PicturesGroup tests for it.
    if (!WriteJpeg(kW, kH, rgb.data(), options, &out, error)) return {};
    return out;
}

// A backdrop: stars, an fBm nebula in its tint, one feature; scaled down to a
// mean luma of at most 36 so the table's glass floor stays dark over it.
Image Backdrop(const std::string& name, int32_t kind, int32_t jobs) {
    Image img;
    const uint32_t seed = NameSeed(name);
    static const Rgb kTint[6] = {{30, 60, 150}, {110, 40, 140}, {40, 80, 110},
                                 {140, 40, 25}, {70, 60, 55},   {150, 110, 30}};
    // kind indexes a table of six and is not checked, so it must be 0 to 5.
    const Rgb tint = kTint[kind];
    // Each call writes only its own row, and a pixel depends only on the seed, the kind and its
    // position, so the number of jobs does not change the picture.
    ParallelFor(jobs, kH, [&](int32_t y) {
        for (int32_t x = 0; x < kW; ++x) {
            double n = Fbm(seed, x / 220.0, y / 220.0);
            // Noise up to 0.35 becomes black sky, leaving gaps between the clouds. The largest
            // possible value gives (0.96875 - 0.35) * 1.6 = 0.99, so the nebula stays just below
            // its full tint.
            n = std::max(0.0, n - 0.35) * 1.6;
            Rgb p{tint.r * n, tint.g * n, tint.b * n};
            const double fx = x / static_cast<double>(kW), fy = y / static_cast<double>(kH);
            switch (kind) {
                case 0: {  // a bright blue core in the nebula
                    const double d = std::hypot(fx - 0.3, fy - 0.4);
                    const double g = std::exp(-d * d * 18.0) * 70.0;
                    p.r += g * 0.3, p.g += g * 0.55, p.b += g;
                    break;
                }
                case 1: {  // violet filaments
                    // The eighth power leaves only the crests of the sine as thin lines: 0.9
                    // becomes 0.43, but 0.5 only 0.004. The noise inside the sine bends the lines.
                    const double f =
                        std::pow(std::fabs(std::sin((fx * 3.0 + Fbm(seed + 5, fx * 3, fy * 3)) * 3.1)), 8.0);
                    p.r += f * 40, p.g += f * 10, p.b += f * 55;
                    break;
                }
                case 2: {  // an ice moon's limb at the lower right
                    // The centre lies beyond the lower right corner, so only an arc of the disc is
                    // seen. The disc replaces the nebula, while the halo is added to it and fades
                    // from full at 0.55 to nothing at 0.6.
                    const double d = std::hypot(fx - 1.05, (fy - 1.25) * 0.75);
                    if (d < 0.55) {
                        // Brightness rises from the rim inwards and is full 0.125 inside it, then
                        // is weakened towards the bottom of the picture.
                        const double lit = std::clamp((0.55 - d) * 8.0, 0.0, 1.0) * (0.4 + 0.6 * (1.0 - fy));
                        p = {60 + 90 * lit, 80 + 110 * lit, 100 + 120 * lit};
                    } else if (d < 0.6) {
                        const double halo = (0.6 - d) / 0.05;
                        p.r += 40 * halo, p.g += 60 * halo, p.b += 90 * halo;
                    }
                    break;
                }
                case 3: {  // a red giant rising at the upper left
                    // The centre lies above the top edge, so only the lower part of the disc
                    // shows. Inside 0.35 the disc covers the nebula; outside, a glow that starts
                    // at 90 in red is added and fades with distance.
                    const double d = std::hypot(fx - 0.05, fy + 0.1);
                    if (d < 0.35)
                        p = {200 - 200 * d, 60 - 100 * d, 20};
                    else
                        p.r += std::exp(-(d - 0.35) * 9.0) * 90, p.g += std::exp(-(d - 0.35) * 9.0) * 25;
                    break;
                }
                case 4: {  // an asteroid belt across the picture
                    // Vertical distance from a slanted line that runs from 0.35 of the height at
                    // the left edge to 0.65 at the right.
                    const double band = std::fabs(fy - 0.35 - 0.3 * fx);
                    if (band < 0.12) {
                        const double rock = Fbm(seed + 11, x / 9.0, y / 9.0);
                        // Only the peaks of the fine noise become rocks, and they dim towards the
                        // belt's edge: noise of 0.68 gives 50 on the middle line and 25 at a
                        // distance of 0.06.
                        if (rock > 0.58) {
                            const double v = (rock - 0.58) * 500.0 * (1.0 - band / 0.12);
                            p = {v * 0.9, v * 0.8, v * 0.7};
                        }
                    }
                    break;
                }
                default: {  // a golden core in the middle
                    const double d = std::hypot(fx - 0.5, (fy - 0.45) * 0.8);
                    const double g = std::exp(-d * 7.0) * 110.0;
                    p.r += g, p.g += g * 0.75, p.b += g * 0.2;
                    break;
                }
            }
            img.At(x, y) = p;
        }
    });
    // Done after the parallel rows, since the stars come from one random sequence and can light a
    // pixel in the next row. They also have to be there before the brightness is measured.
    Stars(&img, name, 2600, 230);
    // Channels are capped at 255 as in Encode(), so an overbright star counts only as much as it
    // would show. A mean of 68 halves the picture. The scaling uses the uncapped values, so the
    // mean that is encoded can end slightly above 34.
    double luma = 0;
    for (const Rgb& p : img.px)
        luma += 0.299 * std::min(255.0, p.r) + 0.587 * std::min(255.0, p.g) + 0.114 * std::min(255.0, p.b);
    luma /= static_cast<double>(img.px.size());
    if (luma > 34.0)
        for (Rgb& p : img.px) p = {p.r * 34.0 / luma, p.g * 34.0 / luma, p.b * 34.0 / luma};
    return img;
}

}  // namespace

// Builds the members one after another and returns an empty list as soon as one caption or picture
// fails, so a caller never gets part of the group.
std::vector<Member> PicturesGroup(const Context& ctx) {
    std::vector<Member> members;
    std::string error;
    JpegWriteOptions base;
    base.quality = 92;
    base.fullChroma = true;
    // Encodes one picture and appends it, or prints the reason and returns false. The callers must
    // then return at once.
    auto add = [&](const std::string& name, const Image& img, const JpegWriteOptions& options) {
        Bytes b = Encode(img, options, &error);
        if (b.empty()) {
            std::fprintf(stderr, "zdat make-demo: pictures: %s: %s\n", name.c_str(), error.c_str());
            return false;
        }
        members.push_back({name, std::move(b), "pictures"});
        return true;
    };
    // The splash: the title over stars; the loading sprite's rect (and a
    // margin for the decoder's ringing) stays one plain colour.
    {
        Image img;
        const int32_t keepOut[4] = {392, 632, 684, 756};
        Stars(&img, "RES\\TGA\\FS_0000.JPG", 2600, 240, keepOut);
        if (!Caption(&img, "ZEPHRANT", 150, 200, 220, {120, 220, 255}) ||
            !Caption(&img, "a pinball table under attack", 36, 430, 60, {255, 160, 230}))
            return {};
        // Blackens the rectangle again after the stars and captions, because a bright star just
        // outside it may have lit its first row or column. The bounds must match keepOut above.
        for (int32_t y = 684; y < 756; ++y)
            for (int32_t x = 392; x < 632; ++x) img.At(x, y) = {0, 0, 0};
        if (!add("RES\\TGA\\FS_0000.JPG", img, base)) return {};
    }
    {
        Image img;
        Stars(&img, "RES\\TGA\\F_0000.JPG", 1800, 110);
        if (!add("RES\\TGA\\F_0000.JPG", img, base)) return {};
    }
    struct CaptionPicture {
        const char* name;
        const char* text;
        Rgb colour;
        bool progressive;
        int32_t restartRows;
    };
    // The three captions are written with different JPEG settings: the second is progressive and
    // the third sets restartRows to 4. Quality and chroma come from base for all of them.
    const CaptionPicture captions[3] = {
        {"RES\\TGA\\MISSIONC.JPG", "MISSION COMPLETE", {120, 255, 160}, false, 0},
        {"RES\\TGA\\GAMEOVER.JPG", "GAME OVER", {255, 90, 70}, true, 0},
        {"RES\\TGA\\YOUWON.JPG", "YOU WON", {255, 220, 90}, false, 4},
    };
    for (const CaptionPicture& c : captions) {
        Image img;
        Stars(&img, c.name, 2200, 200);
        if (!Caption(&img, c.text, 110, 290, 180, c.colour)) return {};
        JpegWriteOptions o = base;
        o.progressive = c.progressive;
        o.restartRows = c.restartRows;
        if (!add(c.name, img, o)) return {};
    }
    const char* const backdrops[6] = {"RES\\TGA\\BG_0001.JPG", "RES\\TGA\\BG_0002.JPG",
                                      "RES\\TGA\\BG_0004.JPG", "RES\\TGA\\BG_0005.JPG",
                                      "RES\\TGA\\BG_0006.JPG", "RES\\TGA\\BG_0007.JPG"};
    // The position in the list is also the kind, which picks the tint and the feature, so
    // reordering the names changes the pictures. The name itself seeds the noise and the stars.
    for (int32_t k = 0; k < 6; ++k)
        if (!add(backdrops[k], Backdrop(backdrops[k], k, ctx.jobs), base)) return {};
    return members;
}

}  // namespace zdat::demo

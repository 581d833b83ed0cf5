/*
 * Checks that JPEG pictures decode to the same bytes djpeg produces, and that 32-bit pictures
 * convert correctly to a display's size and pixel format. The decoding tests write generated JPEG
 * files to a scratch directory, load them with LoadJpegImage and compare against djpeg, which must
 * be on the command path. The conversion tests skip JPEG: they build an image in memory, pass it
 * with a display descriptor to ConvertImageToScreen and compare with values worked out here. The
 * mounted archives, the allocation failure count and InverseColourMap are shared by the whole
 * process, so a test that changes one puts it back at its end.
 */
#include "graphics/jpeg_images.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/palette.h"
#include "lib/jpeg_writer.h"
#include "raster_test_util.h"
#include "resources/file_layer.h"

namespace {

// Smooth gradients with some noise, so every decoder stage matters.
std::vector<uint8_t> Picture(int w, int h, int components, unsigned seed) {
    // A fixed seed makes the picture the same on every run, because the standard defines the
    // output of mt19937 exactly.
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * components);
    // Each component gets its own slope plus noise from 0 to 23, and the sum wraps at 256. At x =
    // 10, y = 5 the first component is 10 + 15 + noise, so 25 to 48.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k)
                p[(static_cast<size_t>(y) * w + x) * components + k] =
                    static_cast<uint8_t>((x * (k + 1) + y * (3 - k) + (rng() % 24)) & 0xFF);
    return p;
}

zdat::Bytes Jpeg(int w, int h, const zdat::JpegWriteOptions& o, unsigned seed = 1) {
    zdat::Bytes out;
    std::string why;
    const auto pixels = Picture(w, h, o.components, seed);
    // EXPECT is used because ASSERT cannot return from a function that yields a value; a failed
    // write is reported and the caller still gets whatever is in out.
    EXPECT_TRUE(zdat::WriteJpeg(w, h, pixels.data(), o, &out, &why)) << why;
    return out;
}

// djpeg's float-IDCT RGB output of a file, run here: never stored, since
// SIMD and plain library builds differ.
bool Djpeg(const std::string& file, int* w, int* h, std::vector<uint8_t>* rgb) {
    const std::string ppm = file + ".ppm";
    if (std::system(("djpeg -dct float -rgb -outfile '" + ppm + "' '" + file + "'").c_str()) != 0)
        return false;
    zdat::Bytes bytes;
    if (!zdat::ReadBytesFromFile(ppm, &bytes)) return false;
    int maxval = 0, used = 0;
    // %n stores the characters read so far and does not count towards the result, hence 3. For the
    // header "P6", "200 150", "255" on separate lines, used is 14; the + 1 below skips the single
    // whitespace byte after 255, so the pixels start at byte 15.
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", w, h, &maxval, &used) != 3)
        return false;
    rgb->assign(bytes.begin() + used + 1, bytes.end());
    // The size test rejects short or overlong output: 200 by 150 must leave exactly 90000 bytes.
    return maxval == 255 && rgb->size() == static_cast<size_t>(*w) * *h * 3;
}

// Unpacks pixels held as 0x00RRGGBB into the red, green, blue byte order of a PPM file. The top
// byte is ignored.
std::vector<uint8_t> ImageRgb(const TrueColorImage& image) {
    std::vector<uint8_t> rgb;
    const auto* p = reinterpret_cast<const uint32_t*>(image.pixels);
    for (int i = 0; i < image.width * image.height; ++i) {
        rgb.push_back(static_cast<uint8_t>(p[i] >> 16));
        rgb.push_back(static_cast<uint8_t>(p[i] >> 8));
        rgb.push_back(static_cast<uint8_t>(p[i]));
    }
    return rgb;
}

DisplayDescriptor MakeDisplay(int width, DisplayFormat format) {
    DisplayDescriptor d;
    d.width = width;
    d.height = width * 3 / 4;
    d.format = format;
    // The size and format have to be set before this call. The tests later read bytesPerPixel and
    // the channel masks and shifts from the descriptor without setting them by hand.
    SetupDisplayDescriptor(&d);
    return d;
}

TrueColorImage MakeImage(int w, int h, const std::vector<uint32_t>& pixels) {
    TrueColorImage image;
    image.width = w;
    image.height = h;
    image.format = kDisplayFormat32Bit;
    // The image owns this block, and the tests release it through FreeTrueColorImage, so it comes
    // from the program's allocator and not from a vector.
    image.pixels = static_cast<uint8_t*>(AllocZeroed(pixels.size() * 4));
    std::memcpy(image.pixels, pixels.data(), pixels.size() * 4);
    return image;
}

std::vector<uint32_t> NoisePixels(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    // Clearing the top byte lets a source pixel be compared directly with a value put together
    // from three colour bytes.
    for (auto& v : p) v = rng() & 0xFFFFFF;
    return p;
}

struct JpegCase {
    const char* what;
    int w, h;
    zdat::JpegWriteOptions options;
};

std::vector<JpegCase> DecodeCases() {
    zdat::JpegWriteOptions base;
    zdat::JpegWriteOptions full = base;
    full.fullChroma = true;
    zdat::JpegWriteOptions progressive = base;
    progressive.progressive = true;
    zdat::JpegWriteOptions restarts = base;
    restarts.restartRows = 2;
    zdat::JpegWriteOptions grey = base;
    grey.components = 1;
    // Each entry changes at most one option from the base. Every height leaves a partly filled
    // last row of 8 by 8 blocks (150 = 18 * 8 + 6, 149 = 18 * 8 + 5, 767 = 95 * 8 + 7, 90 = 11 * 8
    // + 2), so cropping at the bottom edge is covered as well.
    return {{"4:2:0", 200, 150, base},
            {"4:4:4", 200, 150, full},
            {"progressive", 203, 149, progressive},
            {"restarts", 200, 150, restarts},
            {"1023 x 767", 1023, 767, base},
            {"greyscale", 120, 90, grey}};
}

TEST(JpegImage, DecodesExactlyAsDjpegLooseAndAsArchiveMember) {
    ScratchDir dir;
    zdat::ArchiveWriter archive;
    const auto cases = DecodeCases();
    for (const auto& c : cases) {
        // The name comes from the element's position in cases, giving P0.JPG, P1.JPG and so on.
        // This needs c to be a reference into the vector; the second loop builds the same names
        // the same way.
        const std::string name = std::string("P") + std::to_string(&c - cases.data()) + ".JPG";
        const auto bytes = Jpeg(c.w, c.h, c.options);
        dir.Put(name, bytes);
        ASSERT_TRUE(archive.Add("RES\\TGA\\" + name, bytes));
    }
    // A member after the last one, which a reader past its member's end would meet.
    ASSERT_TRUE(archive.Add("RES\\TGA\\ZZ.JPG", Jpeg(64, 64, {})));
    ASSERT_TRUE(archive.WriteFile("A.DAT"));
    ASSERT_EQ(MountArchive("A.DAT"), 1);
    for (const auto& c : cases) {
        const std::string name = std::string("P") + std::to_string(&c - cases.data()) + ".JPG";
        int w = 0, h = 0;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(Djpeg(name, &w, &h, &expected)) << c.what;
        // The bare name reaches the loose file in the scratch directory, and the longer path the
        // member of the mounted archive. Both must give the same pixels.
        for (const std::string& path : {name, "RES\\TGA\\" + name}) {
            TrueColorImage image;
            ASSERT_EQ(LoadJpegImage(&image, path.c_str()), 1) << c.what << " " << path;
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            EXPECT_EQ(image.format, kDisplayFormat32Bit);
            // The match is exact, with no tolerance, so a different IDCT, chroma upsampling or
            // rounding step in the loader shows up here.
            EXPECT_TRUE(ImageRgb(image) == expected) << c.what << " " << path;
            FreeTrueColorImage(&image);
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
    // Undoes the mount so that later tests in this process do not find files in A.DAT.
    UnmountAllArchives();
}

TEST(JpegImage, ToolDecodesLikeDjpeg) {
    ScratchDir dir;
    zdat::JpegWriteOptions o;
    o.progressive = true;
    dir.Put("T.JPG", Jpeg(97, 61, o));
    ASSERT_EQ(std::system(ZDAT_PATH " jpeg decode T.JPG OURS.PPM"), 0);
    // cmp -s prints nothing and exits with 0 only for identical files, and && passes on a djpeg
    // failure too, so 0 means that both steps succeeded.
    ASSERT_EQ(std::system("djpeg -dct float -rgb T.JPG > THEIRS.PPM && cmp -s OURS.PPM THEIRS.PPM"), 0);
    dir.Put("BAD.JPG", {1, 2, 3});
    // std::system returns a wait status, from which WEXITSTATUS takes the exit code. Asking for
    // exactly 1 tells a reported error from a crash, which the shell would turn into a code above
    // 128.
    EXPECT_EQ(WEXITSTATUS(std::system(ZDAT_PATH " jpeg decode BAD.JPG X.PPM 2>/dev/null")), 1);
}

TEST(JpegImage, BadFilesFailSilentlyWithNothingKept) {
    ScratchDir dir;
    const auto good = Jpeg(160, 120, {});
    zdat::JpegWriteOptions cmyk;
    cmyk.components = 4;
    // Scan data overwritten with an out-of-place restart marker: the library
    // only warns and resyncs, which must still fail the picture.
    auto corrupt = good;
    // Writes the two-byte marker 20 times from the middle of the file, leaving its length
    // unchanged, so this case differs from the truncated ones.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; i += 2) {
        corrupt[i] = 0xFF;
        corrupt[i + 1] = 0xD3;
    }
    auto noSoi = good;
    // A JPEG file starts with the bytes FF D8; clearing the second one destroys that marker and
    // leaves the rest intact.
    noSoi[1] = 0x00;
    // The size cases go one pixel past the limit in one direction and keep the other at 8, so only
    // the limit can reject them and the files stay small.
    std::vector<std::pair<const char*, zdat::Bytes>> cases = {
        {"truncated", zdat::Bytes(good.begin(), good.begin() + good.size() * 2 / 3)},
        {"cut in the header", zdat::Bytes(good.begin(), good.begin() + 100)},
        {"empty", {}},
        {"corrupt scan", corrupt},
        {"no start of image", noSoi},
        {"CMYK", Jpeg(64, 48, cmyk)},
        {"wider than 8192", Jpeg(8193, 8, {})},
        {"taller than 8192", Jpeg(8, 8193, {})},
    };
    for (const auto& [what, bytes] : cases) {
        dir.Put("BAD.JPG", bytes);
        TrueColorImage image;
        // libjpeg's default handlers print messages to stderr, so an empty capture shows that the
        // loader keeps both errors and warnings quiet.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadJpegImage(&image, "BAD.JPG"), 0) << what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
        // A failed load must leave the caller's image as it was constructed, with no pixels to
        // free.
        EXPECT_EQ(image.pixels, nullptr) << what;
        EXPECT_EQ(image.width, 0) << what;
    }
    TrueColorImage image;
    EXPECT_EQ(LoadJpegImage(&image, "MISSING.JPG"), 0);
    // An 8192-wide picture is still accepted.
    dir.Put("WIDE.JPG", Jpeg(8192, 8, {}));
    EXPECT_EQ(LoadJpegImage(&image, "WIDE.JPG"), 1);
    FreeTrueColorImage(&image);
}

TEST(JpegImage, AnAllocationFailureLeavesTheImageUnchanged) {
    ScratchDir dir;
    dir.Put("P.JPG", Jpeg(64, 48, {}));
    // Arming the failure with 1 and then 2 stops the load at different allocations, so the second
    // round also covers cleaning up after an earlier one succeeded.
    for (int n = 1; n <= 2; ++n) {
        TrueColorImage image;
        FailAllocationAfter(n);
        EXPECT_EQ(LoadJpegImage(&image, "P.JPG"), 0) << n;
        // Disarmed straight after the load, so that no later allocation is hit.
        FailAllocationAfter(0);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// Independent bilinear sample of the art picture for display pixel (x, y),
// coordinates held inside the picture.
uint32_t ReferenceSample(const std::vector<uint32_t>& src, int iw, int ih, int dw, int x, int y,
                         int channel) {
    // Positions are laid out on a 1024-wide screen whatever the picture's own width: the step is
    // 1.28 at 800 and 1.6 at 640. One factor serves both axes because the displays are 4:3 (768 /
    // 600 is also 1.28).
    const double s = 1024.0 / dw;
    const double sx = x * s, sy = y * s;
    // Past the picture's edge both neighbours become the last pixel, so the fraction no longer
    // matters. With iw = 640 and dw = 800, x = 547 gives sx = 700.16, and ix and jx are both 639.
    const int ix = std::min(static_cast<int>(sx), iw - 1), iy = std::min(static_cast<int>(sy), ih - 1);
    const double fx = sx - static_cast<int>(sx), fy = sy - static_cast<int>(sy);
    const int jx = std::min(ix + 1, iw - 1), jy = std::min(iy + 1, ih - 1);
    auto ch = [&](int px, int py) {
        return static_cast<double>((src[py * iw + px] >> (16 - 8 * channel)) & 0xFF);
    };
    // The four weights add up to 1, but rounding in doubles can leave a flat 200 slightly below
    // 200, which truncation would turn into 199. The small addend prevents that.
    const double v = (1.0 - fx) * (1.0 - fy) * ch(ix, iy) + fx * (1.0 - fy) * ch(jx, iy) +
                     (1.0 - fx) * fy * ch(ix, jy) + fx * fy * ch(jx, jy) + 0.000001;
    return static_cast<uint32_t>(std::trunc(v));
}

TEST(ConvertImage, BilinearMatchesAnIndependentComputationAt800And640) {
    const auto src = NoisePixels(1024, 768, 7);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 37) & 0xFF);
    std::vector<uint8_t> table(kInverseColourMapSize);
    BuildInverseColourTable(palette.data(), table.data());
    // The global points into a local vector, so it has to be cleared before this test returns.
    InverseColourMap = table.data();
    for (int width : {800, 640}) {
        for (DisplayFormat format : {kDisplayFormat32Bit, kDisplayFormat24Bit, kDisplayFormat8Bit}) {
            const DisplayDescriptor d = MakeDisplay(width, format);
            TrueColorImage image = MakeImage(1024, 768, src);
            ASSERT_EQ(ConvertImageToScreen(&image, &d), 1);
            ASSERT_EQ(image.width, width);
            ASSERT_EQ(image.height, d.height);
            ASSERT_EQ(image.format, format);
            std::vector<uint32_t> rgb(static_cast<size_t>(width) * d.height);
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint32_t c[3];
                    for (int k = 0; k < 3; ++k) c[k] = ReferenceSample(src, 1024, 768, width, x, y, k);
                    rgb[y * width + x] = (c[0] << 16) | (c[1] << 8) | c[2];
                }
            std::vector<uint8_t> expected(static_cast<size_t>(width) * d.height * d.bytesPerPixel);
            if (format == kDisplayFormat8Bit) {
                // The table index packs the top five bits of each channel. For 0xFF8040 these are
                // 31, 16 and 8, giving 31744 + 512 + 8 = 32264.
                for (size_t i = 0; i < rgb.size(); ++i)
                    expected[i] =
                        table[((rgb[i] >> 19) << 10) | (((rgb[i] >> 11) & 31) << 5) | ((rgb[i] >> 3) & 31)];
            } else {
                // SDL's own conversion gives the byte order of the 24- and 32-bit stores.
                ASSERT_EQ(SDL_ConvertPixels(width, d.height, SDL_PIXELFORMAT_ARGB8888, rgb.data(), width * 4,
                                            format == kDisplayFormat24Bit ? SDL_PIXELFORMAT_BGR24
                                                                          : SDL_PIXELFORMAT_XRGB8888,
                                            expected.data(), width * d.bytesPerPixel),
                          0);
            }
            EXPECT_EQ(std::memcmp(image.pixels, expected.data(), expected.size()), 0)
                << width << " " << format;
            FreeTrueColorImage(&image);
        }
    }
    InverseColourMap = nullptr;
}

TEST(ConvertImage, LastDisplayPixelBlendsTheLastSourceSquare) {
    // Only the four source pixels around (1022.72, 766.72) are lit.
    std::vector<uint32_t> src(1024 * 768, 0);
    src[766 * 1024 + 1022] = 0x640000;  // red 100
    src[766 * 1024 + 1023] = 0x00C800;  // green 200
    src[767 * 1024 + 1022] = 0x000032;  // blue 50
    src[767 * 1024 + 1023] = 0xFF0000;  // red 255
    TrueColorImage image = MakeImage(1024, 768, src);
    const DisplayDescriptor d = MakeDisplay(800, kDisplayFormat32Bit);
    ASSERT_EQ(ConvertImageToScreen(&image, &d), 1);
    const uint32_t p = reinterpret_cast<uint32_t*>(image.pixels)[599 * 800 + 799];
    // Both fractions are 0.72, so the weights are 0.0784, 0.2016, 0.2016 and 0.5184. Red is 7.84 +
    // 132.192, truncated to 140; green is 40.32, so 40; blue is 10.08, so 10.
    const double fx = 799 * 1.28 - 1022, fy = 599 * 1.28 - 766;
    // Shifting without a mask also requires the pixel's top byte to be zero.
    EXPECT_EQ(p >> 16, static_cast<uint32_t>((1 - fx) * (1 - fy) * 100 + fx * fy * 255 + 0.000001));
    EXPECT_EQ((p >> 8) & 0xFF, static_cast<uint32_t>(fx * (1 - fy) * 200 + 0.000001));
    EXPECT_EQ(p & 0xFF, static_cast<uint32_t>((1 - fx) * fy * 50 + 0.000001));
    FreeTrueColorImage(&image);
}

TEST(ConvertImage, ExactArtPictureOn1024x32IsKeptAndOthersAreConverted) {
    const auto src = NoisePixels(1024, 768, 3);
    TrueColorImage image = MakeImage(1024, 768, src);
    uint8_t* before = image.pixels;
    const DisplayDescriptor d32 = MakeDisplay(1024, kDisplayFormat32Bit);
    ASSERT_EQ(ConvertImageToScreen(&image, &d32), 1);
    // An unchanged pointer shows that the picture was neither copied nor reallocated, and it stays
    // 32-bit, which the 24-bit conversion below depends on.
    EXPECT_EQ(image.pixels, before);
    // Unscaled 24-bit: each pixel's bytes b, g, r.
    const DisplayDescriptor d24 = MakeDisplay(1024, kDisplayFormat24Bit);
    ASSERT_EQ(ConvertImageToScreen(&image, &d24), 1);
    // These are the first two pixels, the end of the first row and the very last pixel, where a
    // wrong row stride or pixel size would show.
    for (int i : {0, 1, 1023, 1024 * 767 + 1023})
        EXPECT_EQ(image.pixels[i * 3] | image.pixels[i * 3 + 1] << 8 | image.pixels[i * 3 + 2] << 16,
                  static_cast<int>(src[i]));
    // Converted once: no longer a 32-bit picture.
    EXPECT_EQ(ConvertImageToScreen(&image, &d24), 0);
    FreeTrueColorImage(&image);
    // No 8-bit conversion without the colour table.
    image = MakeImage(1024, 768, src);
    const DisplayDescriptor d8 = MakeDisplay(1024, kDisplayFormat8Bit);
    // Depends on InverseColourMap being null here, which is why the bilinear test resets it. The
    // refusal must also leave the picture in its 32-bit format.
    EXPECT_EQ(ConvertImageToScreen(&image, &d8), 0);
    EXPECT_EQ(image.format, kDisplayFormat32Bit);
    FreeTrueColorImage(&image);
    // The image was just freed, so this checks that a picture without pixels is refused.
    EXPECT_EQ(ConvertImageToScreen(&image, &d24), 0);
}

TEST(ConvertImage, SmallerPictureIsSampledClampedToItsEdges) {
    const auto src = NoisePixels(640, 480, 5);
    for (int width : {1024, 800}) {
        TrueColorImage image = MakeImage(640, 480, src);
        const DisplayDescriptor d = MakeDisplay(width, kDisplayFormat32Bit);
        ASSERT_EQ(ConvertImageToScreen(&image, &d), 1);
        ASSERT_EQ(image.width, width);
        const auto* p = reinterpret_cast<const uint32_t*>(image.pixels);
        // Sampling every seventh row and fifth column still reaches the clamped area: at 800 the
        // picture covers only 500 columns and 375 rows, and the rest repeats its edge.
        for (int y = 0; y < d.height; y += 7)
            for (int x = 0; x < width; x += 5) {
                uint32_t c[3];
                for (int k = 0; k < 3; ++k) c[k] = ReferenceSample(src, 640, 480, width, x, y, k);
                ASSERT_EQ(p[y * width + x], (c[0] << 16) | (c[1] << 8) | c[2]) << x << "," << y;
            }
        if (width == 1024) {
            // At 1024 the scale is 1, so the bottom right corner must be exactly the last source
            // pixel, with no blending.
            EXPECT_EQ(p[767 * 1024 + 1023], src[479 * 640 + 639]);
        }
        FreeTrueColorImage(&image);
    }
}

TEST(ConvertImage, PureRedStaysFullRedWhateverTheNoise) {
    for (int width : {1024, 800}) {
        // 0xFF leaves a remainder of 7 when cut to five bits, so most noise values would round 31
        // up to 32. In 5-6-5 that is 0x10000, which a 16-bit pixel stores as 0, so full channels
        // have to be held at their maximum. Channels at zero have no remainder and never round up.
        for (auto [format, want] :
             {std::pair{kDisplayFormat565, 0xF800}, std::pair{kDisplayFormat555, 0x7C00}}) {
            TrueColorImage image = MakeImage(1024, 768, std::vector<uint32_t>(1024 * 768, 0xFF0000));
            const DisplayDescriptor d = MakeDisplay(width, format);
            ASSERT_EQ(ConvertImageToScreen(&image, &d), 1);
            const auto* p = reinterpret_cast<const uint16_t*>(image.pixels);
            int wrong = 0;
            for (int i = 0; i < image.width * image.height; ++i) wrong += p[i] != want;
            EXPECT_EQ(wrong, 0) << format << " at " << width;
            FreeTrueColorImage(&image);
        }
    }
}

TEST(ConvertImage, DitherFollowsTheNoiseAndKeepsAFlatFieldsMean) {
    // Values computed outside the program from the noise's definition.
    const struct {
        int a, b, noise;
    } vectors[] = {{0, 0, 1030},      {1, 0, 2059},     {5, 3, 7204},       {85, 767, 14680},
                   {1023, 767, 2310}, {-7, 12, -10289}, {100000, 3, 12597}, {2147483647, 0, -32767}};
    for (const auto& v : vectors) EXPECT_EQ(DitherNoise(v.a, v.b), v.noise) << v.a << "," << v.b;

    // A pixel's channels against the rule itself, at a few places.
    TrueColorImage image = MakeImage(1024, 768, std::vector<uint32_t>(1024 * 768, 0x8D4A13));
    const DisplayDescriptor d = MakeDisplay(1024, kDisplayFormat565);
    ASSERT_EQ(ConvertImageToScreen(&image, &d), 1);
    const auto* p = reinterpret_cast<const uint16_t*>(image.pixels);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{17, 3}, std::pair{1023, 767}, std::pair{500, 400}}) {
        // Drops the low bits and adds one when the noise's low bits are below the dropped part.
        // Blue 0x13 is 2 with remainder 3; at (0, 0) the noise 1030 has low bits 6, so it stays 2.
        // No upper limit is applied, which is enough for the colours used here.
        auto up = [](int c, int loss, int noise) {
            int v = c >> loss;
            if ((noise & ((1 << loss) - 1)) < (c & ((1 << loss) - 1))) ++v;
            return v;
        };
        // Each channel reads the noise at its own horizontal offset, so the three do not round up
        // together. Green loses only two bits because 5-6-5 gives it six.
        const int r = up(0x8D, 3, DitherNoise(x + 5, y)), g = up(0x4A, 2, DitherNoise(x + 85, y)),
                  b = up(0x13, 3, DitherNoise(x, y));
        EXPECT_EQ(p[y * 1024 + x], (r << 11) | (g << 5) | b) << x << "," << y;
    }
    FreeTrueColorImage(&image);

    // Rounding up in proportion to the remainder keeps the average: 77 is 9 with remainder 5, so
    // about five pixels in eight become 10 and the mean is near 9.625. A five-bit 250 cannot go
    // above 31, which is 0.25 short of 31.25 but still inside the 1% tolerance of 0.3125.
    for (int c : {3, 77, 130, 201, 250}) {
        for (DisplayFormat format : {kDisplayFormat555, kDisplayFormat565}) {
            const uint32_t grey = static_cast<uint32_t>(c) * 0x010101;
            TrueColorImage flat = MakeImage(1024, 768, std::vector<uint32_t>(1024 * 768, grey));
            const DisplayDescriptor fd = MakeDisplay(800, format);
            ASSERT_EQ(ConvertImageToScreen(&flat, &fd), 1);
            const auto* q = reinterpret_cast<const uint16_t*>(flat.pixels);
            double red = 0, green = 0;
            const int n = flat.width * flat.height;
            for (int i = 0; i < n; ++i) {
                // Taking the masks and shifts from the descriptor lets the same loop read both
                // 16-bit layouts.
                red += (q[i] & fd.redMask) >> fd.redShift;
                green += (q[i] & fd.greenMask) >> fd.greenShift;
            }
            EXPECT_NEAR(red / n, c / 8.0, c / 8.0 * 0.01) << c << " " << format;
            EXPECT_NEAR(green / n, c / (format == kDisplayFormat565 ? 4.0 : 8.0),
                        c / (format == kDisplayFormat565 ? 4.0 : 8.0) * 0.01)
                << c << " " << format;
            FreeTrueColorImage(&flat);
        }
    }
}

}  // namespace

/*
 * Checks that JPEG data read through a resource handle or from memory decodes to the same pixels
 * as through libjpeg's own memory source. A test image is encoded in memory, stored in an archive
 * and as a loose file, then passed to one decode routine that takes the attach step as a
 * parameter. Mounted archives and the working directory are process-wide, so the fixture resets
 * both around each test.
 */
#include "resources/jpeg_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "resources/file_layer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 48;

std::vector<uint8_t> EncodeTestJpeg(bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // libjpeg allocates this buffer with malloc and may replace it as it grows. Pointer and size
    // are final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set beforehand, while quality and
    // progression adjust the defaults and must follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(kW * 3);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            row[x * 3] = static_cast<uint8_t>(x * 4);
            row[x * 3 + 1] = static_cast<uint8_t>(y * 5);
            row[x * 3 + 2] = static_cast<uint8_t>((x * y) & 0xFF);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + outSize);
    free(out);
    return bytes;
}

// The libjpeg part must stay the first member, because the error handler casts a pointer to it
// back to the whole struct.
struct QuietError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, so control jumps back to the setjmp in Decode, which
// destroys the decoder and reports false.
void JumpBack(j_common_ptr cinfo) { longjmp(reinterpret_cast<QuietError*>(cinfo->err)->jump, 1); }
void Silent(j_common_ptr) {}

// Decodes through the given attach step; false on any decoder error.
template <typename Attach>
bool Decode(Attach attach, std::vector<uint8_t>* pixels, int64_t* consumed = nullptr) {
    jpeg_decompress_struct d;
    QuietError err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpBack;
    err.pub.output_message = Silent;
    jpeg_create_decompress(&d);
    // Set before the attach step, so an error raised while attaching or at any later decoding step
    // lands here.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    attach(&d);
    jpeg_read_header(&d, TRUE);
    // Reading the header picks a default output colour space, so the override has to come after it
    // and before decompression starts.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    pixels->assign(static_cast<size_t>(d.output_width) * d.output_height * 3, 0);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = pixels->data() + static_cast<size_t>(d.output_scanline) * d.output_width * 3;
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    // The count is read while the decoder still exists, as destroying it releases the memory
    // libjpeg holds for it.
    if (consumed) *consumed = JpegSourceBytesConsumed(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

class JpegSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("zeph_jpeg_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        UnmountAllArchives();
    }
    void TearDown() override {
        // Archives are unmounted before their directory is deleted.
        UnmountAllArchives();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

TEST_F(JpegSourceTest, MembersDecodeLikeLibjpegsOwnSourceAndStopAtTheirEnd) {
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> jpeg = EncodeTestJpeg(progressive);
        std::vector<uint8_t> expected;
        ASSERT_TRUE(
            Decode([&](j_decompress_ptr d) { jpeg_mem_src(d, jpeg.data(), jpeg.size()); }, &expected));

        std::vector<uint8_t> strip = {'H', 'E', 'A', 'D', 'E', 'R'};
        strip.insert(strip.end(), jpeg.begin(), jpeg.end());
        zdat::ArchiveWriter w;
        ASSERT_TRUE(w.Add("RES\\TGA\\PIC.JPG", jpeg));
        // The cuts range from an empty member, through the start marker alone, to a picture
        // lacking only its two-byte end marker.
        for (size_t cut : {size_t{0}, size_t{2}, size_t{200}, jpeg.size() / 2, jpeg.size() - 2})
            ASSERT_TRUE(
                w.Add("RES\\TGA\\CUT" + std::to_string(cut) + ".JPG",
                      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut))));
        ASSERT_TRUE(w.Add("RES\\TGA\\NEXT.JPG", jpeg));  // what a stdio source would run into
        ASSERT_TRUE(w.Add("RES\\ANIM\\STRIP.J24", strip));
        ASSERT_TRUE(zdat::WriteBytesToFile("Z.DAT", w.Build()));
        ASSERT_TRUE(zdat::WriteBytesToFile("LOOSE.JPG", jpeg));
        ASSERT_EQ(MountArchive("Z.DAT"), 1);

        for (const char* name : {"RES\\TGA\\PIC.JPG", "LOOSE.JPG"}) {
            ResourceFile h;
            ASSERT_EQ(OpenResource(name, "rb", &h), 1);
            std::vector<uint8_t> got;
            int64_t consumed = 0;
            EXPECT_TRUE(
                Decode([&](j_decompress_ptr d) { AttachJpegResourceSource(d, &h); }, &got, &consumed));
            EXPECT_EQ(got, expected) << name;
            // Another JPEG follows the picture in the archive, so an exact count shows that the
            // source stopped at the member's end and did not run on into its neighbour.
            EXPECT_EQ(consumed, static_cast<int64_t>(jpeg.size()));
            CloseResource(&h);
        }

        // A JPEG after a header, from the handle's current position.
        ResourceFile h;
        ASSERT_EQ(OpenResource("res\\anim\\strip.j24", "rb", &h), 1);
        // Skips the six bytes of HEADER. Attaching must not rewind the handle, or the decoder
        // would meet text instead of a start marker.
        ASSERT_EQ(SeekResource(&h, 6, 0), 0);
        std::vector<uint8_t> got;
        EXPECT_TRUE(Decode([&](j_decompress_ptr d) { AttachJpegResourceSource(d, &h); }, &got));
        EXPECT_EQ(got, expected);
        CloseResource(&h);

        for (size_t cut : {size_t{0}, size_t{2}, size_t{200}, jpeg.size() / 2, jpeg.size() - 2}) {
            const std::string name = "RES\\TGA\\CUT" + std::to_string(cut) + ".JPG";
            ASSERT_EQ(OpenResource(name.c_str(), "rb", &h), 1);
            // libjpeg's own memory source answers missing data with a warning and a made-up end
            // marker. These sources must raise an error instead, even when just the end marker is
            // gone.
            EXPECT_FALSE(Decode([&](j_decompress_ptr d) { AttachJpegResourceSource(d, &h); }, &got)) << name;
            // Even after a failure the handle may not stand beyond the cut member's length.
            EXPECT_LE(TellResource(&h), static_cast<int32_t>(cut));
            CloseResource(&h);
            std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(Decode(
                [&](j_decompress_ptr d) { AttachJpegMemorySource(d, part.data(), part.size()); }, &got));
        }
        EXPECT_TRUE(
            Decode([&](j_decompress_ptr d) { AttachJpegMemorySource(d, jpeg.data(), jpeg.size()); }, &got));
        EXPECT_EQ(got, expected);
        // The next round writes Z.DAT again with the progressive picture, so the old archive is
        // released first.
        UnmountAllArchives();
    }
}

TEST_F(JpegSourceTest, NotAJpegFails) {
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> got;
    EXPECT_FALSE(
        Decode([&](j_decompress_ptr d) { AttachJpegMemorySource(d, text.data(), text.size()); }, &got));
    // A handle that was never opened must lead to a decoder error that Decode can catch.
    ResourceFile closed;
    EXPECT_FALSE(Decode([&](j_decompress_ptr d) { AttachJpegResourceSource(d, &closed); }, &got));
}

}  // namespace

/*
 * Checks that text wrapped in a CDATA container comes back unchanged and that damaged containers
 * are refused. The writer library builds the containers, and the reading side under test decodes
 * them, first from memory, then as archive members and as a loose file, and last through the
 * command-line tool. A container is a 20-byte header followed by the masked payload. Tests that
 * touch the disk share a fixture that unmounts archives before it deletes their directory. Buffers
 * the decoder returns belong to the caller and go back through `FreeMemory`.
 */
#include "resources/container.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string kText =
    "# tuning\nPLANEMU 0.01\nMUWALL5 0.2\nFLIPPERHARD 0.5\n"
    "A text long enough to wrap the 256-byte period of the mask at least once, so that every "
    "index case of the mask is exercised by the round trip. A text long enough to wrap the "
    "256-byte period of the mask at least once.\n";

// Copies the decoded bytes into a string before freeing them. A refusal gives an empty string, so
// `ok` is what tells success from failure.
std::string Decode(const Bytes& file, bool* ok) {
    int32_t size = -1;
    uint8_t* plain = DecodeCdataBytes(file.data(), file.size(), &size);
    *ok = plain != nullptr;
    std::string s = plain ? std::string(reinterpret_cast<char*>(plain), static_cast<size_t>(size)) : "";
    FreeMemory(plain);
    return s;
}

// Reads four bytes, lowest first: 34 12 00 00 gives 0x1234. The top byte is cast before its shift
// because a value of 0x80 or more would not fit a signed int.
uint32_t StoredLe32(const Bytes& file, size_t at) {
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
           (static_cast<uint32_t>(file[at + 3]) << 24);
}

// A temporary directory holding an archive; unmounted and removed at the end.
class ContainerFiles : public ::testing::Test {
  protected:
    // The name holds only the process id, so tests in one process reuse the same path and rely on
    // `TearDown` to empty it in between.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("container_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        UnmountAllArchives();
        std::error_code ec;
        // The error code overload reports a failed removal without throwing out of the teardown.
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

}  // namespace

TEST(Container, RoundTripsWithEveryKey) {
    std::vector<Bytes> stored;
    for (uint32_t key : {0u, 1u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        const Bytes file = zdat::BuildCdataContainer(kText, key);
        // The header holds the magic at 0, the version at 8, the key at 12 and the CRC at 16. The
        // payload starts at 20 and is as long as the text.
        ASSERT_EQ(file.size(), 20 + kText.size());
        EXPECT_EQ(std::memcmp(file.data(), "CDATA\0\0\0", 8), 0);
        EXPECT_EQ(StoredLe32(file, 8), 1u);
        EXPECT_EQ(StoredLe32(file, 12), key);
        // The CRC covers the payload as stored; zlib is the oracle.
        EXPECT_EQ(StoredLe32(file, 16), crc32(0L, file.data() + 20, static_cast<uInt>(file.size() - 20)));
        bool ok = false;
        EXPECT_EQ(Decode(file, &ok), kText);
        EXPECT_TRUE(ok);
        // Only the payload is kept, since the headers differ by their key field anyway and would
        // hide equal payloads.
        stored.emplace_back(file.begin() + 20, file.end());
    }
    // Different keys scramble the same text differently.
    for (size_t a = 0; a < stored.size(); ++a)
        for (size_t b = a + 1; b < stored.size(); ++b) EXPECT_NE(stored[a], stored[b]) << a << " vs " << b;
    // Key 0 still scrambles: the mask also depends on the byte index.
    EXPECT_NE(std::string(stored[0].begin(), stored[0].end()), kText);
    // There is no container for an empty text; the builder returns no bytes at all, not a bare
    // header.
    EXPECT_TRUE(zdat::BuildCdataContainer("", 7).empty());
}

TEST(Container, MaskDependsOnIndexCaseLowByteAndKey) {
    // Period 256: the mask only sees the low byte of the index.
    for (uint32_t i = 0; i < 1024; ++i)
        EXPECT_EQ(ComputeCdataMask(i, 0x12345678u), ComputeCdataMask(i & 255, 0x12345678u));
    // Each index case answers to its own byte of the key.
    for (uint32_t i = 0; i < 4; ++i) {
        int changed = 0;
        // Sets one key byte at a time, 0xA5, 0xA500, 0xA50000 and 0xA5000000, and compares with
        // key 0. At least one of the four must change the mask for this index.
        for (int byte = 0; byte < 4; ++byte)
            changed += ComputeCdataMask(i, 0) != ComputeCdataMask(i, 0xA5u << (8 * byte));
        EXPECT_GE(changed, 1) << "index case " << i;
    }
}

TEST(Container, RefusesDamagedContainers) {
    const Bytes good = zdat::BuildCdataContainer(kText, 0xC0FFEEu);
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // Each edit works on a fresh copy of the good container, so a case holds just its own damage.
    auto add = [&](const char* what, auto edit) {
        Bytes f = good;
        edit(f);
        cases.push_back({what, f});
    };
    // Exactly 20 bytes: the header is complete, but a container without payload is refused.
    add("header only", [](Bytes& f) { f.resize(20); });
    add("cut header", [](Bytes& f) { f.resize(12); });
    add("flipped payload byte", [](Bytes& f) { f[20 + 37] ^= 0x01; });
    add("flipped last byte", [](Bytes& f) { f.back() ^= 0x80; });
    add("truncated payload", [](Bytes& f) { f.pop_back(); });
    add("extra byte", [](Bytes& f) { f.push_back(0); });
    add("wrong CRC", [](Bytes& f) { f[16] ^= 0xFF; });
    add("version 2", [](Bytes& f) { f[8] = 2; });
    // Sets the second version byte, so the field reads 0x101. A check of the low byte alone would
    // still see 1 and accept it.
    add("version 0x101", [](Bytes& f) { f[9] = 1; });
    add("magic CDATAX", [](Bytes& f) { f[5] = 'X'; });
    add("magic without NUL", [](Bytes& f) { std::memcpy(f.data(), "CDATAXYZ", 8); });
    add("magic CDAT", [](Bytes& f) { f[4] = '\0'; });
    add("lower-case magic", [](Bytes& f) { f[0] = 'c'; });
    for (const auto& c : cases) {
        // Starts as true, so the case passes only if `Decode` really reports the refusal.
        bool ok = true;
        Decode(c.file, &ok);
        EXPECT_FALSE(ok) << c.what;
    }
    // The rest of the magic field is not part of the text.
    Bytes padded = good;
    // Bytes 6 and 7 lie behind the NUL that ends the magic, so their values must not matter.
    padded[6] = 'Q';
    padded[7] = 'Q';
    bool ok = false;
    EXPECT_EQ(Decode(padded, &ok), kText);
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeCdataBytes(nullptr, 0, nullptr), nullptr);
}

TEST_F(ContainerFiles, ReadsMembersAndRefusesDamagedOnes) {
    const Bytes good = zdat::BuildCdataContainer(kText, 0x1234u);
    Bytes flipped = good;
    // Payload byte 100 is at offset 120, past the header, so the stored CRC no longer matches.
    flipped[20 + 100] ^= 0x40;
    const Bytes truncated(good.begin(), good.end() - 1);
    const Bytes headerOnly(good.begin(), good.begin() + 20);

    zdat::ArchiveWriter writer;
    ASSERT_TRUE(writer.Add("RES\\ZEPHRANT.CDA", good));
    ASSERT_TRUE(writer.Add("RES\\FLIPPED.CDA", flipped));
    ASSERT_TRUE(writer.Add("RES\\TRUNC.CDA", truncated));
    ASSERT_TRUE(writer.Add("RES\\HEADER.CDA", headerOnly));
    ASSERT_TRUE(writer.Add("RES\\PLAIN.TXT", Bytes(kText.begin(), kText.end())));
    const fs::path archive = dir_ / "TEST.DAT";
    ASSERT_TRUE(writer.WriteFile(archive.string()));
    ASSERT_EQ(MountArchive(archive.c_str()), 1);

    int32_t size = -1;
    // The member was added in upper case; the lower-case request must find it too.
    uint8_t* text = ReadCdataFile("res\\zephrant.cda", &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), static_cast<size_t>(size)), kText);
    FreeMemory(text);

    for (const char* name : {"RES\\FLIPPED.CDA", "RES\\TRUNC.CDA", "RES\\HEADER.CDA", "RES\\PLAIN.TXT",
                             "RES\\MISSING.CDA", "", static_cast<const char*>(nullptr)}) {
        // A marker value: if a failing read wrote any other size, the check below would see it.
        size = 12345;
        EXPECT_EQ(ReadCdataFile(name, &size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 12345) << "the size is written only on success";
    }
}

TEST_F(ContainerFiles, ReadsALooseFile) {
    ASSERT_TRUE(zdat::WriteCdataFile((dir_ / "ZEPHRANT.CDC").string(),
                                     reinterpret_cast<const uint8_t*>(kText.data()), kText.size(), 77u));
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    int32_t size = 0;
    uint8_t* text = ReadCdataFile("ZEPHRANT.CDC", &size);
    // Restored before the assertions, because a failed ASSERT returns at once and would leave the
    // process inside a directory that `TearDown` deletes.
    fs::current_path(old);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), static_cast<size_t>(size)), kText);
    FreeMemory(text);
}

TEST_F(ContainerFiles, ToolWrapsAndUnwraps) {
    const fs::path in = dir_ / "t.txt";
    ASSERT_TRUE(zdat::WriteBytesToFile(in.string(), Bytes(kText.begin(), kText.end())));
    const std::string z = ZDAT_PATH;
    const std::string wrap =
        z + " container wrap --key 0x1234 " + in.string() + " " + (dir_ / "t.cda").string();
    const std::string unwrap =
        z + " container unwrap " + (dir_ / "t.cda").string() + " " + (dir_ / "u").string();
    ASSERT_EQ(std::system(wrap.c_str()), 0);
    ASSERT_EQ(std::system(unwrap.c_str()), 0);
    Bytes back, file;
    ASSERT_TRUE(zdat::ReadBytesFromFile((dir_ / "u").string(), &back));
    EXPECT_EQ(std::string(back.begin(), back.end()), kText);
    ASSERT_TRUE(zdat::ReadBytesFromFile((dir_ / "t.cda").string(), &file));
    // The tool and the library must produce the same bytes for the same text and key, which also
    // shows that the tool read 0x1234 as hexadecimal.
    EXPECT_EQ(file, zdat::BuildCdataContainer(kText, 0x1234u));

    // Offset 30 is payload byte 10, so unwrapping fails on the CRC and the tool must return a
    // non-zero status.
    file[30] ^= 1;
    ASSERT_TRUE(zdat::WriteBytesToFile((dir_ / "bad.cda").string(), file));
    const std::string bad =
        z + " container unwrap " + (dir_ / "bad.cda").string() + " " + (dir_ / "v").string() + " 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

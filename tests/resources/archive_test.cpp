/*
 * Builds archives in memory, writes them to a temporary directory, mounts them and compares what
 * the resource calls return with the bytes that went in. A mount fills a slot of the process-wide
 * MountedArchives table. Opening a name searches the slots and then the loose files, and gives a
 * handle with either a stream of its own or a slot, an entry and a position. Handles into one
 * archive share its stream, so each read has to find its own place again. Damaged archives, odd
 * names and dead handles must be refused without using up a slot or blocking. The fixture clears
 * the table and changes the working directory around each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace fs = std::filesystem;

namespace {

// The data is repeatable because the caller's generator has a fixed seed. Each byte takes one
// draw, so adding or resizing a block changes all that is drawn after it from the same generator.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Gives each ASCII letter an even chance of changing case and leaves other characters alone. The
// casts to unsigned char are needed because the character functions are undefined for negative
// values other than EOF.
std::string RandomCase(std::mt19937& rng, std::string s) {
    for (char& c : s)
        if (std::isalpha(static_cast<unsigned char>(c)) && (rng() & 1))
            c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                              : std::tolower(c));
    return s;
}

// A slot is free when it has no stream. Tests compare this with kMaxMountedArchives to see that a
// refused mount left nothing behind.
int FreeSlots() {
    int n = 0;
    for (const MountedArchive& a : MountedArchives) n += a.stream ? 0 : 1;
    return n;
}

// Each test runs in its own temporary working directory (loose files resolve
// against it) with no archive mounted.
class ArchiveTest : public ::testing::Test {
  protected:
    // The old directory is noted before anything changes, so that TearDown can go back. Process id
    // and test name together make the path distinct, and a leftover of the same name is removed
    // first. The archive table is global and may still hold mounts from an earlier test in this
    // process.
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("zeph_arch_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        UnmountAllArchives();
    }
    // The order matters: unmounting lets go of the archive files, and the process leaves the
    // directory before it is deleted.
    void TearDown() override {
        UnmountAllArchives();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Writes `bytes` as an archive file and mounts it.
    int32_t MountBytes(const std::vector<uint8_t>& bytes, const std::string& file = "T.DAT",
                       const char** why = nullptr) {
        // Calls without a name reuse T.DAT, so a test that mounts repeatedly this way unmounts a
        // success before it writes the next version over the file.
        EXPECT_TRUE(zdat::WriteBytesToFile(file, bytes));
        return MountArchive(file.c_str(), why);
    }
    void WriteLoose(const std::string& path, const std::string& text) {
        // A bare file name has an empty parent path, which cannot be created as a directory, so
        // "." takes its place.
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        ASSERT_TRUE(zdat::WriteBytesToFile(path, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // old_ is the directory to return to and dir_ the temporary one that the test owns and
    // deletes.
    fs::path old_, dir_;
};

TEST(ArchiveHash, PublishedVectors) {
    EXPECT_EQ(static_cast<uint32_t>(HashResourceName("")), 0x71A416C3u);
    // Fixed values catch a change in the hash that comparing it with itself would not show.
    EXPECT_EQ(static_cast<uint32_t>(HashResourceName("A")), 0xF6BBFCF8u);
    EXPECT_EQ(HashResourceName("a"), HashResourceName("A"));
    EXPECT_EQ(HashResourceName("res\\z\\p_field.z16"), HashResourceName("RES\\Z\\P_FIELD.Z16"));
    // Only a..z fold: bytes above 0x7F are taken signed and kept.
    EXPECT_NE(HashResourceName("\xE9"), HashResourceName("\xC9"));
    // The same letters in another order must give another hash, which a plain sum of characters
    // would not.
    EXPECT_NE(HashResourceName("AB"), HashResourceName("BA"));
}

TEST_F(ArchiveTest, MembersReadBackInAnyLetterCase) {
    std::mt19937 rng(11);
    zdat::ArchiveWriter w;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    // One member holds each byte value once, so a byte that is changed or treated as an end marker
    // on the way shows up.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    members.push_back({"RES\\Z\\P_FIELD.Z16", RandomBytes(rng, 5000)});
    // The empty member is a case of its own: below, it must come back as a buffer that is not null
    // with size 0, unlike a missing name.
    members.push_back({"RES\\EMPTY.BIN", {}});
    members.push_back({"RES\\WAVE\\SPEECH\\Shield collected.wac", all});
    // 65536 is one more than 16 bits can hold, so a size cut to 16 bits would read as 0.
    members.push_back({"RES\\BIG.BIN", RandomBytes(rng, 65536)});
    for (int i = 0; i < 40; ++i)
        members.push_back({"RES\\F\\" + std::to_string(i) + ".DAT", RandomBytes(rng, rng() % 3000)});
    for (auto& [n, d] : members) ASSERT_TRUE(w.Add(n, d));
    ASSERT_EQ(MountBytes(w.Build()), 1);
    EXPECT_EQ(MountedArchives[0].entryCount, static_cast<int32_t>(members.size()));

    for (auto& [n, d] : members) {
        const std::string asked = RandomCase(rng, n);
        // Starting from -1 proves that the call writes the size, even for the empty member, where
        // 0 would look right by chance.
        int32_t size = -1;
        uint8_t* b = ReadWholeFile(asked.c_str(), &size);
        ASSERT_NE(b, nullptr) << asked;
        ASSERT_EQ(size, static_cast<int32_t>(d.size()));
        EXPECT_TRUE(std::equal(d.begin(), d.end(), b)) << asked;
        // The buffer belongs to the caller and goes back through FreeMemory, also when its size is
        // 0.
        FreeMemory(b);
    }
    ResourceFile h;
    ASSERT_EQ(OpenResource("res\\z\\p_field.z16", "rb", &h), 1);
    // A member's handle has no stream; it names the archive by slot and the member by its index in
    // the directory. Closing it gives 1 and sets the three numbers to -1, while closing a loose
    // file gives 0.
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_EQ(h.slot, 0);
    EXPECT_EQ(h.entry, 0);
    EXPECT_EQ(h.position, 0);
    EXPECT_EQ(CloseResource(&h), 1);
    EXPECT_EQ(h.slot, -1);
    EXPECT_EQ(h.entry, -1);
    EXPECT_EQ(h.position, -1);
}

// Worked read and seek cases on a member with a 10-byte tail.
TEST_F(ArchiveTest, ShortReadsAndSeekLimits) {
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("A.BIN", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // The neighbour's bytes follow the short member in the file, so a read that ran past the
    // member's end would succeed with 0xEE. The member's size has to stop it, not the end of the
    // file.
    ASSERT_TRUE(w.Add("NEXT.BIN", std::vector<uint8_t>(64, 0xEE)));
    ASSERT_EQ(MountBytes(w.Build()), 1);
    ResourceFile h;
    ASSERT_EQ(OpenResource("a.bin", "rb", &h), 1);
    EXPECT_EQ(GetResourceSize(&h), 16);
    ASSERT_EQ(SeekResource(&h, 6, 0), 0);
    uint8_t buf[32] = {};
    // From position 6, ten bytes remain, which is two whole items of 4. The position moves by 8 to
    // 14, and the two bytes left over stay unread. buf[0] is the byte at offset 6, value 7, and
    // buf[7] the one at offset 13, value 14.
    EXPECT_EQ(ReadResource(buf, 4, 3, &h), 2u);
    EXPECT_EQ(TellResource(&h), 14);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[7], 14);
    EXPECT_EQ(ReadResource(buf, 1, 4, &h), 2u);
    EXPECT_EQ(buf[1], 16);
    EXPECT_EQ(ReadResource(buf, 1, 4, &h), 0u);
    // An item size of 0 must give 0 and not lead to a division by zero.
    EXPECT_EQ(ReadResource(buf, 0, 4, &h), 0u);

    // Origins are 0 for the start, 1 for the current position and 2 for the end. Seeking exactly
    // to the end is allowed; one byte further is not.
    EXPECT_EQ(SeekResource(&h, 0, 2), 0);
    EXPECT_EQ(TellResource(&h), 16);
    EXPECT_EQ(SeekResource(&h, 3, 0), 0);
    EXPECT_NE(SeekResource(&h, 17, 0), 0);
    EXPECT_NE(SeekResource(&h, -1, 0), 0);
    EXPECT_NE(SeekResource(&h, 1, 2), 0);
    EXPECT_NE(SeekResource(&h, -4, 1), 0);
    EXPECT_NE(SeekResource(&h, 0x7FFFFFFF, 1), 0);  // no int32 overflow
    EXPECT_NE(SeekResource(&h, 0, 3), 0);
    // The six refused seeks must leave the position where the last good one put it. For example,
    // -4 from 3 would be -1 and is turned down.
    EXPECT_EQ(TellResource(&h), 3);

    // The stream handed out for decoders points at the member's byte.
    FILE* f = SeekResourceFile(&h, 5, 0);
    ASSERT_NE(f, nullptr);
    // Offset 5 is counted from the start of the member and not of the archive file, so the next
    // byte is 6.
    EXPECT_EQ(std::fgetc(f), 6);
    EXPECT_EQ(SeekResourceFile(&h, 17, 0), nullptr);
    EXPECT_EQ(CloseResource(&h), 1);
}

// Random read/seek/tell sequences on a member and on the same bytes as a
// plain file must agree (seeks stay within the member, where both agree).
TEST_F(ArchiveTest, MemberBehavesLikeThePlainFile) {
    std::mt19937 rng(5);
    zdat::ArchiveWriter w;
    // Members on both sides make a wrong start or a read beyond the end return foreign bytes. The
    // length 10007 is prime, so no item size from 2 to 16 divides it and reads at the end leave
    // partial items.
    const std::vector<uint8_t> before = RandomBytes(rng, 777);
    const std::vector<uint8_t> data = RandomBytes(rng, 10007);
    const std::vector<uint8_t> after = RandomBytes(rng, 999);
    ASSERT_TRUE(w.Add("BEFORE", before));
    ASSERT_TRUE(w.Add("RES\\DATA.BIN", data));
    ASSERT_TRUE(w.Add("AFTER", after));
    ASSERT_EQ(MountBytes(w.Build()), 1);
    ASSERT_TRUE(zdat::WriteBytesToFile("PLAIN.BIN", data));

    ResourceFile m, p;
    ASSERT_EQ(OpenResource("RES\\DATA.BIN", "rb", &m), 1);
    // PLAIN.BIN is not in the archive, so this handle falls through to the loose file and has its
    // own stream. That makes it the reference for the member.
    ASSERT_EQ(OpenResource("PLAIN.BIN", "rb", &p), 1);
    ASSERT_NE(p.stream, nullptr);
    ASSERT_EQ(GetResourceSize(&p), GetResourceSize(&m));
    // A second member read in between moves the shared archive stream.
    ResourceFile other;
    ASSERT_EQ(OpenResource("AFTER", "rb", &other), 1);
    const int32_t size = static_cast<int32_t>(data.size());
    for (int step = 0; step < 5000; ++step) {
        // Reads get two of the five numbers. The default case does nothing, and the positions are
        // compared after each step whatever it did.
        switch (rng() % 5) {
            case 0:
            case 1: {
                const size_t item = 1 + rng() % 16;
                const size_t count = rng() % 200;
                // The extra byte keeps both buffers from being empty when count is 0, so data() is
                // still a usable pointer.
                std::vector<uint8_t> a(item * count + 1, 0), b(item * count + 1, 0);
                const size_t ra = ReadResource(a.data(), item, count, &m);
                const size_t rb = ReadResource(b.data(), item, count, &p);
                // fread may deliver a partial last item; only whole items count.
                ASSERT_EQ(ra, rb) << "step " << step;
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra * item, b.begin()));
                // Align the plain file to whole items like the member.
                if (rb < count) {
                    // With 10 bytes left and items of 16, fread takes the 10 bytes and stops at
                    // the end, while the member stays before them. Without this step the two
                    // positions would differ from here on.
                    ASSERT_EQ(SeekResource(&p, TellResource(&m), 0), 0);
                }
                break;
            }
            case 2: {
                const int32_t origin = rng() % 3;
                const int32_t here = TellResource(&m);
                // The target is picked first, from 0 to size inclusive, and then turned into an
                // offset from the chosen origin. With origin 2 and a target 100 before the end,
                // the offset is -100.
                const int32_t base = origin == 0 ? 0 : origin == 1 ? here : size;
                const int32_t target = static_cast<int32_t>(rng() % (size + 1));
                ASSERT_EQ(SeekResource(&m, target - base, origin), 0);
                ASSERT_EQ(SeekResource(&p, target - base, origin), 0);
                break;
            }
            case 3: {
                uint8_t x;
                // This moves the archive's shared stream behind the back of m, whose next read
                // must return to its own position. The occasional rewind keeps the small member
                // from staying at its end, where reads deliver nothing.
                ReadResource(&x, 1, 1, &other);
                if (rng() % 4 == 0) SeekResource(&other, 0, 0);
                break;
            }
            default:
                break;
        }
        ASSERT_EQ(TellResource(&m), TellResource(&p)) << "step " << step;
    }
    EXPECT_EQ(CloseResource(&m), 1);
    EXPECT_EQ(CloseResource(&other), 1);
    EXPECT_EQ(CloseResource(&p), 0);
}

TEST_F(ArchiveTest, ScrambledRead) {
    const std::vector<uint8_t> plain = {0x00, 0xFF, 0x12, 0xA7, 0x55};
    std::vector<uint8_t> stored = plain;
    // XOR with the same byte undoes itself, so data stored this way must come back as plain from
    // the scrambled read.
    for (auto& b : stored) b ^= SoundScrambleByte;
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("RES\\WAVE\\X.WAC", stored));
    ASSERT_EQ(MountBytes(w.Build()), 1);
    ResourceFile h;
    ASSERT_EQ(OpenResource("RES\\WAVE\\X.WAC", "rb", &h), 1);
    uint8_t got[8] = {};
    // Five bytes hold two whole items of 2, so four bytes arrive. The fifth, plain value 0x55,
    // must not reach got[4], which keeps its 0.
    EXPECT_EQ(ReadScrambledResource(got, 2, 3, &h), 2u);  // whole items only
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4, got));
    EXPECT_EQ(got[4], 0);  // not delivered, not touched
    CloseResource(&h);
}

TEST_F(ArchiveTest, RejectsBadArchivesAndLeavesTheSlotFree) {
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("ONE", std::vector<uint8_t>(100, 1)));
    ASSERT_TRUE(w.Add("TWO", std::vector<uint8_t>(50, 2)));
    // The undamaged size, from which the last case takes one byte so that just the end of the data
    // is missing.
    const size_t full = w.Build().size();
    struct Case {
        const char* what;
        zdat::ArchiveFaults f;
    };
    std::vector<Case> cases;
    // Starts each case from faults that are all at their defaults, so one row carries just the
    // damage its setup function makes.
    auto add = [&](const char* what, auto setup) {
        zdat::ArchiveFaults f;
        setup(f);
        cases.push_back({what, f});
    };
    add("longer magic", [](auto& f) { f.magic = "MFILEX"; });
    add("short magic", [](auto& f) { f.magic = "MFIL"; });
    add("version 255", [](auto& f) { f.version = 255; });
    add("version 257", [](auto& f) { f.version = 257; });
    add("count 0", [](auto& f) { f.overrideCount = true, f.count = 0; });
    add("count -1", [](auto& f) { f.overrideCount = true, f.count = -1; });
    add("count 65537", [](auto& f) { f.overrideCount = true, f.count = 65537; });
    add("count past the file", [](auto& f) { f.overrideCount = true, f.count = 3; });
    // With directory entries of 96 bytes this count needs 2^36 + 32 bytes. Computed in 32 bits
    // that would wrap to 32 and seem to fit in the file.
    add("overflowing count", [](auto& f) { f.overrideCount = true, f.count = 0x2AAAAAAB; });
    add("negative offset", [](auto& f) { f.entry = 1, f.negativeOffset = true; });
    add("negative size", [](auto& f) { f.entry = 0, f.negativeSize = true; });
    // Entry 1 is the last member and ends where the file does, so a shift of a single byte is
    // enough to pass the end.
    add("offset past the end", [](auto& f) { f.entry = 1, f.offsetShift = 1; });
    add("huge offset", [](auto& f) { f.entry = 0, f.offsetShift = 0x7FFFFF00; });
    add("size past the end", [](auto& f) { f.entry = 1, f.sizeShift = 1; });
    add("huge size", [](auto& f) { f.entry = 0, f.sizeShift = 0x7FFFFF00; });
    add("unterminated name", [](auto& f) { f.entry = 1, f.unterminatedName = true; });
    add("wrong key", [](auto& f) { f.wrongKey = true; });
    // The header takes 280 bytes, so 279 is the longest file that is still too short for it. The
    // next case stops 50 bytes into the second 96-byte entry.
    add("truncated header", [](auto& f) { f.truncateTo = 279; });
    add("truncated directory", [&](auto& f) { f.truncateTo = 280 + 96 + 50; });
    add("truncated data", [&](auto& f) { f.truncateTo = static_cast<int64_t>(full) - 1; });
    for (const Case& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(MountBytes(w.Build(c.f), "T.DAT", &why), 0) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        // The table has sixteen slots and there are twenty cases, so checking after each one names
        // the first that keeps its slot.
        EXPECT_EQ(FreeSlots(), kMaxMountedArchives) << c.what;
    }
    // The reason is optional; here the call is made without a place to store it.
    EXPECT_EQ(MountArchive("NO_SUCH.DAT"), 0);
    fs::create_directory("ADIR");
    EXPECT_EQ(MountArchive("ADIR"), 0);
    const std::string longPath = std::string(255, 'x') + ".DAT";
    // Just the first 200 characters are used, so this file has no .DAT ending. Mounting does not
    // depend on the extension.
    EXPECT_EQ(MountBytes(w.Build(), longPath.substr(0, 200)), 1);  // fits
    UnmountAllArchives();
    std::string deep = "./";
    while (deep.size() < 260) deep += "./";
    EXPECT_EQ(MountArchive((deep + "T.DAT").c_str()), 0);  // would be truncated
    EXPECT_EQ(FreeSlots(), kMaxMountedArchives);
}

TEST_F(ArchiveTest, SixteenSlotsAndLookupOrder) {
    zdat::ArchiveWriter first, second;
    ASSERT_TRUE(first.Add("SHARED", {1}));
    // Both names fold to the same one, so the archive holds two entries for it. The values 1, 2
    // and 3 show which entry a lookup picked.
    ASSERT_TRUE(first.AddDuplicate("shared", {2}));
    ASSERT_TRUE(second.Add("SHARED", {3}));
    ASSERT_TRUE(second.Add("ONLY2", {4}));
    // Mount order decides the slots: A.DAT goes to slot 0 and B.DAT to slot 1.
    ASSERT_EQ(MountBytes(first.Build(), "A.DAT"), 1);
    ASSERT_EQ(MountBytes(second.Build(), "B.DAT"), 1);
    // The loose copy is 5 bytes long and the archived one 1 byte, so the size alone tells which
    // was found. LOOSE.TXT exists just on disk and shows the fallback.
    WriteLoose("ONLY2", "loose");
    WriteLoose("LOOSE.TXT", "loose");
    int32_t n = 0;
    uint8_t* b = ReadWholeFile("Shared", &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 1);  // lowest slot, first entry
    FreeMemory(b);
    b = ReadWholeFile("only2", &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 1);  // the archive beats the loose file
    EXPECT_EQ(b[0], 4);
    FreeMemory(b);
    b = ReadWholeFile("loose.txt", &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 5);
    FreeMemory(b);

    // Starts at 2 because A.DAT and B.DAT already hold two slots. One file may be mounted many
    // times, and each mount takes a slot of its own.
    for (int i = 2; i < kMaxMountedArchives; ++i)
        ASSERT_EQ(MountArchive("A.DAT"), 1) << i;  // same path twice
    EXPECT_EQ(MountArchive("A.DAT"), 0);           // the 17th
    EXPECT_EQ(std::string(MountedArchives[15].path), "A.DAT");
}

// The archive's own file name is matched in any letter case, like every
// other data name, and only a regular file is mounted: a FIFO under its name
// is refused at once instead of blocking the open.
TEST_F(ArchiveTest, ArchiveFileNameIgnoresCaseAndOnlyARegularFileMounts) {
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("RES\\ONE", {7, 8, 9}));
    ASSERT_TRUE(zdat::WriteBytesToFile("zephrant.dat", w.Build()));
    fs::create_directories("sub");
    ASSERT_TRUE(zdat::WriteBytesToFile("sub/Zephrant.Dat", w.Build()));
    // Opening a FIFO for reading normally waits until something opens it for writing, which never
    // happens here.
    ASSERT_EQ(::mkfifo("PIPE.DAT", 0600), 0);
    fs::create_directories("DIR.DAT");
    struct Case {
        std::string path;
        int32_t mounted;
        const char* why;
    };
    // mounted is both the expected result and the number of slots that must be in use afterwards.
    // why is null when no reason may be given.
    const Case cases[] = {
        {"ZEPHRANT.DAT", 1, nullptr},
        {"sub/ZEPHRANT.DAT", 1, nullptr},
        {(dir_ / "sub" / "zephrant.DAT").string(), 1, nullptr},
        {"SUB/ZEPHRANT.DAT", 0, "cannot open the archive"},  // only the file name's case
        {"PIPE.DAT", 0, "not a regular file"},
        {"pipe.dat", 0, "not a regular file"},
        {"DIR.DAT", 0, "not a regular file"},
        {"MISSING.DAT", 0, "cannot open the archive"},
    };
    for (const Case& c : cases) {
        // In a child, so that an open that blocks fails the test instead of hanging it.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // If the mount blocks, the alarm's default action kills the child after five seconds.
            // The parent then sees an end by signal, and WIFEXITED is false.
            alarm(5);
            const char* why = nullptr;
            // Three things must agree: the result, the reason text and the count of free slots.
            const bool ok = MountArchive(c.path.c_str(), &why) == c.mounted &&
                            (c.why ? why && std::strcmp(why, c.why) == 0 : why == nullptr) &&
                            FreeSlots() == kMaxMountedArchives - c.mounted;
            ResourceFile h;
            uint8_t bytes[3] = {};
            // A successful mount is also read from, through a name in another case; the last of
            // the bytes 7, 8, 9 has to arrive. A refused one has nothing to read.
            const bool read = !c.mounted || (OpenResource("res\\one", "rb", &h) == 1 &&
                                             ReadResource(bytes, 1, 3, &h) == 3 && bytes[2] == 9);
            // _exit leaves without running the parent's exit handlers or flushing its copied
            // output buffers a second time. The mount ends with the child, so the parent's table
            // stays empty for the next case.
            _exit(ok && read ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.path << ": the mount blocked";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.path;
    }
}

TEST_F(ArchiveTest, LooseFileNamesAreConfinedAndResolved) {
    WriteLoose("RES/Levels/W1M1.SCT", "LEVEL");
    WriteLoose("data.txt", "d");
    fs::create_directories("RES/DIR.BIN");
    ASSERT_EQ(::mkfifo("RES/PIPE.BIN", 0600), 0);
    // This file lies beside the test's directory and not in it, so TearDown does not delete it and
    // the test does so at its end. The process id keeps parallel runs apart.
    WriteLoose("../outside_" + std::to_string(::getpid()) + ".txt", "secret");
    struct Case {
        std::string name;
        const char* mode;
        bool opens;
    };
    // Doubled separators and "." parts are accepted. A ".." is refused even where it would stay
    // inside, as in RES\..\DATA.TXT, and so are absolute paths, drive letters and modes that
    // write, although the files named exist.
    const Case cases[] = {
        {"RES\\Levels\\W1M1.SCT", "rb", true},
        {"res\\levels\\w1m1.sct", "rb", true},
        {"RES/LEVELS/W1M1.SCT", "rb", true},
        {"RES\\\\LEVELS\\.\\W1M1.SCT", "rb", true},
        {"DATA.TXT", "r", true},
        {"RES\\LEVELS\\W1M1.SCT", "wb", false},
        {"RES\\LEVELS\\W1M1.SCT", "r+b", false},
        {"RES\\LEVELS\\MISSING.SCT", "rb", false},
        {"RES\\DIR.BIN", "rb", false},
        {"RES\\PIPE.BIN", "rb", false},  // must not block either
        {"..\\outside_" + std::to_string(::getpid()) + ".txt", "rb", false},
        {"RES\\..\\DATA.TXT", "rb", false},
        {(dir_ / "data.txt").string(), "rb", false},
        {"\\data.txt", "rb", false},
        {"C:\\data.txt", "rb", false},
    };
    for (const Case& c : cases) {
        ResourceFile h;
        EXPECT_EQ(OpenResource(c.name.c_str(), c.mode, &h), c.opens ? 1 : 0) << c.name;
        if (c.opens) {
            // 0 is the result for a loose file, so this also shows that the name did not come from
            // an archive.
            EXPECT_EQ(CloseResource(&h), 0);
        } else {
            // A failed open reads nothing and closes harmlessly.
            char x;
            EXPECT_EQ(ReadResource(&x, 1, 1, &h), 0u);
            EXPECT_EQ(GetResourceSize(&h), 0);
            EXPECT_NE(CloseResource(&h), 0);
        }
    }
    fs::remove("../outside_" + std::to_string(::getpid()) + ".txt");
}

TEST_F(ArchiveTest, ClosedAndBogusHandlesFailSafely) {
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("X", {1, 2, 3}));
    ASSERT_EQ(MountBytes(w.Build()), 1);
    // The fields are stream, slot, entry and position. One archive with one member is mounted in
    // slot 0, so just the last handle names something real and is wrong in its position alone.
    const ResourceFile bogus[] = {
        ResourceFile{},
        ResourceFile{nullptr, -1, -1, 0},
        ResourceFile{nullptr, 0, 1, 0},      // entry past the count
        ResourceFile{nullptr, 0, 70000, 0},  // beyond any archive
        ResourceFile{nullptr, 5, 0, 0},      // free slot
        ResourceFile{nullptr, 16, 0, 0},
        ResourceFile{nullptr, 0, 0, -3},  // negative position: no read
    };
    // Copied by value because closing changes the handle and the table is const.
    for (ResourceFile h : bogus) {
        uint8_t buf[4] = {};
        EXPECT_EQ(ReadResource(buf, 1, 4, &h), 0u);
        EXPECT_EQ(ReadScrambledResource(buf, 1, 4, &h), 0u);
        // The handle at -3 names a real member, so seeking it or asking its size may rightly
        // succeed. It is left out of these checks.
        if (h.position >= 0) {
            EXPECT_NE(SeekResource(&h, 0, 0), 0);
            EXPECT_EQ(SeekResourceFile(&h, 0, 0), nullptr);
            EXPECT_EQ(GetResourceSize(&h), 0);
            EXPECT_EQ(TellResource(&h), -1);
        }
        CloseResource(&h);
        // The first close is not compared because its result differs between these handles; after
        // it they must all fail alike.
        EXPECT_NE(CloseResource(&h), 0);  // a second close is harmless
    }
    // Untouched handle on an empty name.
    ResourceFile h{nullptr, 3, 4, 5};
    EXPECT_EQ(OpenResource("", "rb", &h), 0);
    EXPECT_EQ(OpenResource(nullptr, "rb", &h), 0);
    EXPECT_EQ(h.slot, 3);
    EXPECT_EQ(h.position, 5);
    // Plain file closed twice.
    WriteLoose("P", "x");
    ASSERT_EQ(OpenResource("P", "rb", &h), 1);
    EXPECT_EQ(CloseResource(&h), 0);
    // The first close has to clear the stream, since closing the same FILE twice is undefined.
    EXPECT_NE(CloseResource(&h), 0);
}

// Every truncation of a valid archive is refused; random corruptions of its
// header and directory either fail to mount or read within bounds.
TEST_F(ArchiveTest, TruncationsAndCorruptions) {
    std::mt19937 rng(99);
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("RES\\A", RandomBytes(rng, 40)));
    ASSERT_TRUE(w.Add("RES\\EMPTY", {}));
    ASSERT_TRUE(w.Add("RES\\B", RandomBytes(rng, 33)));
    const std::vector<uint8_t> good = w.Build();
    // Runs from an empty file to one that lacks just its last byte.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(MountBytes(cut), 0) << "length " << n;
    }
    int mounted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = good;
        // One to three single bits are flipped within the first 280 + 3 * 96 = 568 bytes, the
        // header and the three directory entries, and never in the members' data. Two flips may
        // hit the same bit and cancel out.
        const int flips = 1 + rng() % 3;
        for (int k = 0; k < flips; ++k)
            bad[rng() % (280 + 3 * 96)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // Being refused is a good outcome. What does mount is in slot 0, because each round ends
        // with nothing mounted.
        if (!MountBytes(bad)) continue;
        ++mounted;
        const MountedArchive& a = MountedArchives[0];
        for (int32_t i = 0; i < a.entryCount; ++i) {
            int32_t size = 0;
            // A flip may have changed a name or a stored hash. The name as it now stands in the
            // directory must still lead to a readable member, unless it has become empty, which
            // opens nothing.
            uint8_t* b = ReadWholeFile(a.directory[i].name, &size);
            if (a.directory[i].name[0]) {
                EXPECT_NE(b, nullptr);
            }
            FreeMemory(b);
        }
        UnmountAllArchives();
    }
    // Without this the test would also pass if every damaged archive were refused and no read were
    // ever tried.
    EXPECT_GT(mounted, 0);  // flips in the reserved bytes and hashes still mount
}

}  // namespace

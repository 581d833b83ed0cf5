// Resource archive commands: pack, list, extract, cat, verify, and crc32.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "demo/demo.h"
#include "lib/archive_writer.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace fs = std::filesystem;

namespace {

// Mounts the archive in a free slot; prints why not.
int MountOrReport(const char* cmd, const char* path) {
    // Stands as the reason if MountArchive fails without setting one.
    const char* why = "cannot open the archive";
    // MountArchive only tells whether it worked, so the slot is worked out beforehand: the first
    // one without a stream, which the mount is expected to take. Looking afterwards would find the
    // next free slot instead.
    const int before = [] {
        int n = 0;
        while (n < kMaxMountedArchives && MountedArchives[n].stream) ++n;
        return n;
    }();
    if (!MountArchive(path, &why)) {
        std::fprintf(stderr, "zdat %s: %s: %s\n", cmd, path, why);
        // Slot 0 is a valid result, so failure has to be negative.
        return -1;
    }
    return before;
}

// Changes only a to z and leaves other bytes alone, whatever the locale. Extract and VerifyMount
// compare names in this form, so Ball.img and BALL.IMG count as one.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Works in passes: collect the names, sort them, read and add each file, then write. The archive
// is written only after every file was read and accepted, so an earlier failure does not touch an
// existing one.
int Pack(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdat pack ARCHIVE DIR\n");
        return 2;
    }
    const fs::path root = argv[2];
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "zdat pack: %s is not a directory\n", argv[2]);
        return 1;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    // The error_code forms end the walk on a failure instead of throwing, and the check after the
    // loop tells that from a normal end. Folders are not added themselves, so an empty one leaves
    // no trace in the archive.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        files.emplace_back(zdat::MemberNameForPath(rel), it->path());
    }
    if (ec) {
        std::fprintf(stderr, "zdat pack: cannot walk %s: %s\n", argv[2], ec.message().c_str());
        return 1;
    }
    // Directory iteration has no defined order. Sorting by member name makes the order of adding
    // the same for the same tree.
    std::sort(files.begin(), files.end());
    zdat::ArchiveWriter writer;
    for (const auto& [name, path] : files) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!zdat::ReadBytesFromFile(path.string(), &bytes)) {
            std::fprintf(stderr, "zdat pack: cannot read %s\n", path.c_str());
            return 1;
        }
        if (!writer.Add(name, std::move(bytes), &error)) {
            std::fprintf(stderr, "zdat pack: %s\n", error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!writer.WriteFile(argv[1], &error)) {
        std::fprintf(stderr, "zdat pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int List(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat list ARCHIVE\n");
        return 2;
    }
    const int slot = MountOrReport("list", argv[1]);
    if (slot < 0) return 1;
    const MountedArchive& a = MountedArchives[slot];
    // Goes through the directory as stored, so members sharing a name each get a line.
    for (int32_t i = 0; i < a.entryCount; ++i)
        std::printf("%s\t%d\n", a.directory[i].name, a.directory[i].size);
    return 0;
}

// Reads a whole member through the file layer.
bool ReadMember(int slot, int32_t entry, std::vector<uint8_t>* out) {
    // The handle is made from slot and entry number rather than opened by name. A lookup by name
    // would reach only the first of several members with the same name.
    ResourceFile h{nullptr, slot, entry, 0};
    const int32_t size = GetResourceSize(&h);
    out->assign(static_cast<size_t>(size), 0);
    // An empty member succeeds without a read, and a short read counts as failure. The handle is
    // closed either way.
    const bool ok = size == 0 || ReadResource(out->data(), 1, out->size(), &h) == out->size();
    CloseResource(&h);
    return ok;
}

// The host path of a member below `dir`, or empty when the name would leave it.
std::string SafeHostPath(const std::string& dir, const char* name) {
    std::string path = dir;
    std::string part;
    for (const char* p = name;; ++p) {
        // The closing zero is handled like a separator, so the last part goes through the same
        // checks before the loop ends. Below out, the name A\.\B.TXT gives out/A/B.TXT, while
        // A\..\B.TXT gives an empty result.
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (part == "..") return {};
            if (!part.empty() && part != ".") path += "/" + part;
            part.clear();
            if (!*p) break;
        } else {
            part += *p;
        }
    }
    // Refuses names that start at a root, and those that add nothing to the folder, such as an
    // empty name or a single dot.
    if (name[0] == '\\' || name[0] == '/' || path == dir) return {};
    return path;
}

// One bad member does not stop the rest: the loop goes on and the exit status remembers the
// failure.
int Extract(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdat extract ARCHIVE DIR\n");
        return 2;
    }
    const int slot = MountOrReport("extract", argv[1]);
    if (slot < 0) return 1;
    const MountedArchive& a = MountedArchives[slot];
    std::vector<std::string> seen;
    int status = 0;
    for (int32_t i = 0; i < a.entryCount; ++i) {
        const char* name = a.directory[i].name;
        // The game finds the first of names that differ only in case.
        const std::string upper = UpperAscii(name);
        // Skipping keeps the first member's file from being overwritten by a later one. It is
        // reported but leaves the status alone, unlike a refused name.
        if (std::find(seen.begin(), seen.end(), upper) != seen.end()) {
            std::fprintf(stderr, "zdat extract: skipping duplicate member %s\n", name);
            continue;
        }
        seen.push_back(upper);
        const std::string path = SafeHostPath(argv[2], name);
        if (path.empty()) {
            std::fprintf(stderr, "zdat extract: refusing member name %s\n", name);
            status = 1;
            continue;
        }
        std::vector<uint8_t> bytes;
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        // The tests run left to right, so nothing is written when the folder could not be made or
        // the member not read in full.
        if (ec || !ReadMember(slot, i, &bytes) || !zdat::WriteBytesToFile(path, bytes)) {
            std::fprintf(stderr, "zdat extract: cannot extract %s to %s\n", name, path.c_str());
            status = 1;
        }
    }
    return status;
}

int Cat(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdat cat ARCHIVE NAME\n");
        return 2;
    }
    const int slot = MountOrReport("cat", argv[1]);
    if (slot < 0) return 1;
    ResourceFile h;
    // The file layer may find the name somewhere other than this archive. Such a hit is closed and
    // reported as missing, so the output can only come from the archive named.
    if (!OpenResource(argv[2], "rb", &h) || h.slot != slot) {
        if (h.stream) CloseResource(&h);
        std::fprintf(stderr, "zdat cat: no member %s in %s\n", argv[2], argv[1]);
        return 1;
    }
    char buffer[65536];
    size_t got;
    // Copies in pieces of up to 64 KiB, so the member's size does not matter: with full reads,
    // 150000 bytes go out as 65536, 65536 and 18928.
    while ((got = ReadResource(buffer, 1, sizeof buffer, &h)) > 0) {
        if (std::fwrite(buffer, 1, got, stdout) != got) {
            CloseResource(&h);
            return 1;
        }
    }
    CloseResource(&h);
    // Buffered output may fail only when flushed, on a full disk for example, so the flush decides
    // the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int VerifyMount(char** argv);

// With --demo, the demo's own rules follow the mount check (a loose tree has
// no mount check).
int Verify(int argc, char** argv) {
    // The option counts only with a path after it; alone, --demo is taken as the archive's name.
    const bool demo = argc == 3 && !std::strcmp(argv[1], "--demo");
    if (argc != 2 && !demo) {
        std::fprintf(stderr, "usage: zdat verify [--demo] ARCHIVE|DIR\n");
        return 2;
    }
    if (!demo) return VerifyMount(argv);
    std::error_code ec;
    if (!fs::is_directory(argv[2], ec)) {
        // Moving argv on by one puts the path at argv[1], where VerifyMount looks. The archive is
        // then unmounted so that VerifyDemo, which gets only the path, does not start with it
        // mounted.
        const int status = VerifyMount(argv + 1);
        UnmountAllArchives();
        if (status != 0) return status;
    }
    const std::vector<std::string> broken = zdat::demo::VerifyDemo(argv[2]);
    for (const std::string& b : broken) std::printf("%s: %s\n", argv[2], b.c_str());
    if (broken.empty()) std::printf("%s: the demo's rules hold\n", argv[2]);
    return broken.empty() ? 0 : 1;
}

// Mounting proves only that the directory is accepted, so each member is also read in full. The
// first unreadable one ends the check with status 1, while a repeated name gives a warning and can
// still end in ok.
int VerifyMount(char** argv) {
    const int slot = MountOrReport("verify", argv[1]);
    if (slot < 0) return 1;
    const MountedArchive& a = MountedArchives[slot];
    std::vector<std::string> seen;
    for (int32_t i = 0; i < a.entryCount; ++i) {
        std::vector<uint8_t> bytes;
        if (!ReadMember(slot, i, &bytes)) {
            std::fprintf(stderr, "zdat verify: %s: cannot read member %s\n", argv[1], a.directory[i].name);
            return 1;
        }
        const std::string upper = UpperAscii(a.directory[i].name);
        if (std::find(seen.begin(), seen.end(), upper) != seen.end())
            std::fprintf(stderr, "zdat verify: warning: %s is shadowed by an earlier member\n",
                         a.directory[i].name);
        seen.push_back(upper);
    }
    std::printf("%s: ok, %d members\n", argv[1], a.entryCount);
    return 0;
}

int Crc32(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat crc32 FILE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!zdat::ReadBytesFromFile(argv[1], &bytes)) {
        std::fprintf(stderr, "zdat crc32: cannot read %s\n", argv[1]);
        return 1;
    }
    // The length is passed on as a signed 32-bit number: 2147483647 bytes still fit, one more
    // would not.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        std::fprintf(stderr, "zdat crc32: %s is 2 GiB or more\n", argv[1]);
        return 1;
    }
    std::printf("%08x\n", ComputeCrc32(bytes.data(), static_cast<int32_t>(bytes.size())));
    return 0;
}

}  // namespace

ZDAT_COMMAND("pack", "ARCHIVE DIR: pack every file below DIR (names upper case, '\\' separators)", Pack);
ZDAT_COMMAND("list", "ARCHIVE: one member a line, name TAB size", List);
ZDAT_COMMAND("extract", "ARCHIVE DIR: write every member below DIR", Extract);
ZDAT_COMMAND("cat", "ARCHIVE NAME: a member's bytes to standard output", Cat);
// Wrong arguments exit with 2 instead, as in the other commands here.
ZDAT_COMMAND("verify",
             "[--demo] ARCHIVE|DIR: exit 0 when the game would mount it (and, with --demo, the demo's rules "
             "hold), else 1 with the reasons",
             Verify);
ZDAT_COMMAND("crc32", "FILE: CRC-32 of the file as eight hex digits", Crc32);

/*
 * Finds data by name in the mounted archives or as loose files, and gives both the same read, seek
 * and close calls. Mounting checks and unscrambles an archive's directory and places it in a
 * shared slot table. Opening searches that table first, and a member handle then holds a slot, an
 * entry index and its own read position. Members of one archive share its stream, so a member read
 * first moves the stream to the handle's position. A loose file has its own stream, which keeps
 * the position itself.
 */
#include "resources/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "resources/byte_order.h"
#include "resources/data_keys.h"
#include "resources/helpers.h"

// Member handles store indexes into this table, not pointers, and MemberEntry refuses them while
// the slot is free.
MountedArchive MountedArchives[kMaxMountedArchives];

namespace {

// Folds a to z without consulting the locale. HashResourceName folds the same range; the two must
// agree, or names that compare equal here would hash differently and not be found.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The NUL takes part in the comparison, so a prefix does not match: "AB" against "ABC" stops at
// NUL versus 'C'.
bool EqualIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (UpperAscii(*a) != UpperAscii(*b)) return false;
        if (!*a) return true;
    }
}

// Size of an open stream, or -1.
int64_t StreamSize(FILE* stream) {
    // The position is remembered and put back, so the size can be asked for in the middle of
    // reading.
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    if (fseeko(stream, here, SEEK_SET) != 0) return -1;
    return end;
}

// The directory entry a member handle refers to, or null when the handle is
// not a valid member handle.
const ArchiveEntry* MemberEntry(const ResourceFile* h, const MountedArchive** archiveOut) {
    // As unsigned, -1 becomes a huge value, so one comparison rejects both negative and too large
    // indexes.
    if (static_cast<uint32_t>(h->slot) >= static_cast<uint32_t>(kMaxMountedArchives)) return nullptr;
    if (static_cast<uint32_t>(h->entry) >= static_cast<uint32_t>(kMaxArchiveEntries)) return nullptr;
    const MountedArchive& a = MountedArchives[h->slot];
    if (!a.stream || !a.directory || h->entry >= a.entryCount) return nullptr;
    if (archiveOut) *archiveOut = &a;
    return &a.directory[h->entry];
}

// Looks at the indexes alone, not at the mount table, so a member handle can still be closed after
// its archive was unmounted.
bool IsMemberHandle(const ResourceFile* h) { return !h->stream && (h->slot >= 0 || h->entry >= 0); }

int StdioOrigin(int32_t origin) {
    switch (origin) {
        case 0:
            return SEEK_SET;
        case 1:
            return SEEK_CUR;
        case 2:
            return SEEK_END;
        default:
            return -1;
    }
}

// Moves a member handle's position; false leaves it unchanged.
bool SeekMember(ResourceFile* h, int32_t offset, int32_t origin) {
    const ArchiveEntry* e = MemberEntry(h, nullptr);
    if (!e) return false;
    // 64 bits, so that adding two 32-bit values cannot overflow before the range check.
    int64_t target;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target = static_cast<int64_t>(h->position) + offset;
            break;
        case 2:
            target = static_cast<int64_t>(e->size) + offset;
            break;
        default:
            return false;
    }
    // The end itself is a valid position, where reads return 0. For a member of 100 bytes, origin
    // 2 with offset -20 gives 80, while offset 1 gives 101 and is refused.
    if (target < 0 || target > e->size) return false;
    h->position = static_cast<int32_t>(target);
    return true;
}

// Adds up three bases: with two entries the data starts at 280 + 2 * 96 = 472, so position 50 of a
// member at offset 1000 is file byte 1522.
bool SeekArchiveStream(const MountedArchive& a, const ArchiveEntry& e, int32_t position) {
    const int64_t at = static_cast<int64_t>(a.dataBase) + e.offset + position;
    return fseeko(a.stream, static_cast<off_t>(at), SEEK_SET) == 0;
}

}  // namespace

// Hashes the name with a to z folded to capitals, so "a" and "A" both enter as 65. The sums are
// unsigned because they are meant to wrap. Null and the empty name both give the starting value.
int32_t HashResourceName(const char* name) {
    uint32_t h = 0x71A416C3u;
    if (!name) return static_cast<int32_t>(h);
    for (const char* p = name; *p; ++p) {
        // The explicit signed char makes bytes above 0x7F extend the same way whether plain char
        // is signed or not.
        int32_t c = static_cast<int32_t>(static_cast<signed char>(*p));
        if (c >= 'a' && c <= 'z') c -= 32;
        const uint32_t a = static_cast<uint32_t>(c);
        const uint32_t v = a ^ (a << 3) ^ (a << 7) ^ (a << 12) ^ (a << 15) ^ (a << 21) ^ (a << 25);
        h = h * 37u + v;
    }
    return static_cast<int32_t>(h);
}

// The slot is filled in after the last check has passed, so a failed mount leaves the table as it
// was. On success the slot owns both the stream and the directory.
int32_t MountArchiveStream(FILE* stream, const char* path, const char** whyNot) {
    if (!stream) {
        if (whyNot) *whyNot = "cannot open the archive";
        return 0;
    }
    void* raw = nullptr;
    void* dirBlock = nullptr;
    // Shared failure exit. Both block pointers start as null, so it can be used before either
    // allocation.
    auto fail = [&](const char* reason) {
        FreeMemory(raw);
        FreeMemory(dirBlock);
        fclose(stream);
        if (whyNot) *whyNot = reason;
        return 0;
    };
    // The limit leaves room for the NUL: 259 characters is the longest path accepted.
    if (!path || std::strlen(path) >= static_cast<size_t>(kArchivePathSize)) return fail("path too long");
    int slot = 0;
    while (slot < kMaxMountedArchives && MountedArchives[slot].stream) ++slot;
    if (slot == kMaxMountedArchives) return fail("all archive slots in use");

    const int64_t fileSize = StreamSize(stream);
    uint8_t header[kArchiveHeaderSize];
    if (fileSize < kArchiveHeaderSize || fseeko(stream, 0, SEEK_SET) != 0 ||
        fread(header, 1, sizeof header, stream) != sizeof header)
        return fail("file shorter than the archive header");
    // The magic is a NUL-terminated text: compare it with its NUL.
    if (std::memcmp(header, "MFILE", 6) != 0) return fail("bad magic (not \"MFILE\")");
    if (LoadLeI32(header + 16) != kArchiveVersion) return fail("unsupported version (not 256)");
    const int32_t count = LoadLeI32(header + 20);
    if (count <= 0) return fail("entry count not above 0");
    // This bound also keeps dataBase within 32 bits: 280 + 65536 * 96 = 6291736.
    if (count > kMaxArchiveEntries) return fail("more than 65536 entries");
    const int64_t dirBytes = static_cast<int64_t>(count) * kArchiveEntrySize;
    const int64_t dataBase = kArchiveHeaderSize + dirBytes;
    if (dataBase > fileSize) return fail("directory runs past the end of the file");

    raw = AllocZeroed(static_cast<size_t>(dirBytes));
    dirBlock = AllocZeroed(sizeof(ArchiveEntry) * static_cast<size_t>(count));
    if (!raw || !dirBlock) return fail("out of memory");
    auto* bytes = static_cast<uint8_t*>(raw);
    auto* dir = static_cast<ArchiveEntry*>(dirBlock);
    if (fread(bytes, 1, static_cast<size_t>(dirBytes), stream) != static_cast<size_t>(dirBytes))
        return fail("short read of the directory");
    // The index runs on through the whole directory: the second record starts at 96 and does not
    // restart at 0.
    for (int64_t i = 0; i < dirBytes; ++i) bytes[i] ^= DirectoryScrambleByte(static_cast<uint32_t>(i));

    const int64_t dataSize = fileSize - dataBase;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = bytes + static_cast<int64_t>(i) * kArchiveEntrySize;
        ArchiveEntry& e = dir[i];
        // A name must end inside its field, else lookups would run into the
        // next entry.
        if (!std::memchr(r, 0, kArchiveNameSize)) return fail("member name without a NUL");
        std::memcpy(e.name, r, kArchiveNameSize);
        // Record bytes 64 to 67, between the name and the offset, are not used.
        e.offset = LoadLeI32(r + 68);
        e.size = LoadLeI32(r + 72);
        if (e.offset < 0) return fail("negative member offset");
        if (e.size < 0) return fail("negative member size");
        // Members must lie inside the file, so every size we report can be read.
        if (static_cast<int64_t>(e.offset) + e.size > dataSize)
            return fail("member runs past the end of the file");
        e.hash = HashResourceName(e.name);
    }
    if (fseeko(stream, static_cast<off_t>(dataBase), SEEK_SET) != 0) return fail("cannot seek to the data");
    // From here on fail must not be called, since it would free raw a second time.
    FreeMemory(raw);

    MountedArchive& a = MountedArchives[slot];
    std::memset(a.path, 0, sizeof a.path);
    std::memcpy(a.path, path, std::strlen(path));
    a.entryCount = count;
    a.directory = dir;
    a.stream = stream;
    a.dataBase = static_cast<int32_t>(dataBase);
    a.fileSize = fileSize;
    return 1;
}

namespace {

// Opens the archive for reading without blocking, so a FIFO cannot stall the
// start-up, and hands back only a regular file. The file name's letter case
// is resolved in its folder as for every other data name (the exact name
// first, else the first match in name order).
FILE* OpenArchiveFile(const char* path, const char** whyNot) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = open(path, flags);
    // Just a missing name starts the search of the folder; other errors, such as a refused
    // permission, are reported as they are.
    if (fd < 0 && errno == ENOENT) {
        const char* slash = std::strrchr(path, '/');
        // "data/x" gives "data", "/x" keeps its slash and gives "/", and a bare "x" gives ".".
        const std::string folder = slash ? std::string(path, slash == path ? 1 : slash - path) : ".";
        const char* name = slash ? slash + 1 : path;
        std::string best;
        if (DIR* d = *name ? opendir(folder.c_str()) : nullptr) {
            while (dirent* de = readdir(d)) {
                // readdir returns names in no fixed order, so the smallest match is kept to make
                // the choice repeatable.
                if (EqualIgnoringCase(de->d_name, name) && (best.empty() || best > de->d_name))
                    best = de->d_name;
            }
            closedir(d);
        }
        if (!best.empty())
            fd = open((slash ? std::string(path, slash + 1 - path) + best : best).c_str(), flags);
    }
    if (fd < 0) {
        if (whyNot) *whyNot = "cannot open the archive";
        return nullptr;
    }
    // Checking the descriptor, not the path, tests the very file that was opened.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (whyNot) *whyNot = "not a regular file";
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    // Non-blocking mode was needed for the open alone; it is cleared before buffered reads begin.
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        if (whyNot) *whyNot = "cannot open the archive";
    }
    return stream;
}

}  // namespace

int32_t MountArchive(const char* path, const char** whyNot) {
    // Passing a null stream gives an absent path the same reason text as a file that cannot be
    // opened.
    if (!path || !path[0]) return MountArchiveStream(nullptr, path, whyNot);
    FILE* stream = OpenArchiveFile(path, whyNot);
    if (!stream) return 0;
    return MountArchiveStream(stream, path, whyNot);
}

// Resetting a slot to an empty value makes it free for the next mount. Member handles still open
// on it fail from then on, while loose files are unaffected.
void UnmountAllArchives() {
    for (MountedArchive& a : MountedArchives) {
        if (a.stream) fclose(a.stream);
        FreeMemory(a.directory);
        a = MountedArchive{};
    }
}

// Walks the name one part at a time and builds the path as spelled on disk: "Data\img/A.bmp" is
// resolved as "Data", then "img" inside it, then "A.bmp" inside that.
FILE* OpenLooseDataFile(const char* name, const char* mode) {
    // Data files are only ever read.
    if (!name || !name[0] || !mode || mode[0] != 'r' || std::strchr(mode, '+')) return nullptr;
    const size_t len = std::strlen(name);
    if (len > 4096) return nullptr;
    // Names come from data files: no absolute paths, no drive letters.
    if (name[0] == '/' || name[0] == '\\') return nullptr;
    if (len >= 2 && name[1] == ':') return nullptr;

    std::string path;
    size_t start = 0;
    // Equality is allowed so that a trailing separator yields one last empty part, which is
    // skipped. After the final part start is len + 1 and the loop ends.
    while (start <= len) {
        size_t end = start;
        while (end < len && name[end] != '\\' && name[end] != '/') ++end;
        const std::string part(name + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Refused wherever it stands, even in "a/../b", which would lead back below the start.
        if (part == "..") return nullptr;
        std::string candidate = path.empty() ? part : path + "/" + part;
        struct stat st;
        if (stat(candidate.c_str(), &st) != 0) {
            // Resolve letter case: the first match in name order wins.
            DIR* d = opendir(path.empty() ? "." : path.c_str());
            if (!d) return nullptr;
            std::string best;
            while (dirent* de = readdir(d)) {
                const char* n = de->d_name;
                if (EqualIgnoringCase(n, part.c_str()) && (best.empty() || best > n)) best = n;
            }
            closedir(d);
            if (best.empty()) return nullptr;
            candidate = path.empty() ? best : path + "/" + best;
        }
        // The next part is looked up in the folder as it was actually found, so one wrongly cased
        // folder does not spoil the rest.
        path = candidate;
    }
    // A name made up of "." parts and separators, such as "./", leaves nothing to open.
    if (path.empty()) return nullptr;

    // Non-blocking so that a FIFO cannot stall the open; only regular files pass.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode);
    // A successful fdopen takes over the descriptor, so it is closed here just on failure.
    if (!f) close(fd);
    return f;
}

// The first match wins, by slot and then by entry, so a member in a lower slot hides one of the
// same name in a higher slot, and any member hides a loose file. The mode matters for loose files
// alone. The handle is reset before the search, so a failed open leaves it closed.
int32_t OpenResource(const char* name, const char* mode, ResourceFile* handle) {
    if (!name || !name[0] || !handle) return 0;
    *handle = ResourceFile{nullptr, -1, -1, 0};
    const int32_t h = HashResourceName(name);
    for (int32_t s = 0; s < kMaxMountedArchives; ++s) {
        const MountedArchive& a = MountedArchives[s];
        if (!a.stream || !a.directory) continue;
        for (int32_t i = 0; i < a.entryCount; ++i) {
            // The hash is a quick filter; the name comparison settles two names that share a hash.
            if (a.directory[i].hash == h && EqualIgnoringCase(a.directory[i].name, name)) {
                handle->slot = s;
                handle->entry = i;
                return 1;
            }
        }
    }
    handle->stream = OpenLooseDataFile(name, mode);
    return handle->stream ? 1 : 0;
}

size_t ReadResource(void* buffer, size_t size, size_t count, ResourceFile* handle) {
    if (!handle || !buffer) return 0;
    if (handle->stream) return fread(buffer, size, count, handle->stream);
    const MountedArchive* a = nullptr;
    const ArchiveEntry* e = MemberEntry(handle, &a);
    // The test for size 0 also protects the division below.
    if (!e || handle->position < 0 || size == 0 || count == 0) return 0;
    if (handle->position >= e->size) return 0;
    // Whole items only, without multiplying size by count.
    const size_t left = static_cast<size_t>(e->size - handle->position);
    // With 10 bytes left, size 4 and count 5, the count becomes 2: 8 bytes are read and the last 2
    // stay unread.
    if (count > left / size) count = left / size;
    if (count == 0) return 0;
    if (!SeekArchiveStream(*a, *e, handle->position)) return 0;
    const size_t got = fread(buffer, size, count, a->stream);
    // Moves on by the whole items delivered. The product is at most the bytes left in the member,
    // so it fits in 32 bits.
    handle->position += static_cast<int32_t>(got * size);
    return got;
}

size_t ReadScrambledResource(void* buffer, size_t size, size_t count, ResourceFile* handle) {
    const size_t got = ReadResource(buffer, size, count, handle);
    auto* p = static_cast<uint8_t*>(buffer);
    // Unmasks what was delivered and leaves the rest of the buffer alone. A failed read gives 0,
    // so a null buffer is not touched.
    for (size_t i = 0, n = got * size; i < n; ++i) p[i] ^= SoundScrambleByte;
    return got;
}

int32_t SeekResource(ResourceFile* handle, int32_t offset, int32_t origin) {
    if (!handle) return -1;
    if (handle->stream) {
        const int o = StdioOrigin(origin);
        if (o < 0) return -1;
        // Unlike a member, a plain stream accepts a position beyond its end.
        return fseeko(handle->stream, offset, o) == 0 ? 0 : -1;
    }
    return SeekMember(handle, offset, origin) ? 0 : -1;
}

// Moves the handle's own position as well as the stream. For a member the result is the archive's
// shared stream: the caller must not close it, another member's read will move it, and bytes read
// from it directly do not advance the handle.
FILE* SeekResourceFile(ResourceFile* handle, int32_t offset, int32_t origin) {
    if (!handle) return nullptr;
    if (handle->stream) return SeekResource(handle, offset, origin) == 0 ? handle->stream : nullptr;
    if (!SeekMember(handle, offset, origin)) return nullptr;
    const MountedArchive* a = nullptr;
    const ArchiveEntry* e = MemberEntry(handle, &a);
    // The seek above succeeded, which proves that the handle is valid, so a and e are not null
    // here.
    return SeekArchiveStream(*a, *e, handle->position) ? a->stream : nullptr;
}

int32_t GetResourceSize(ResourceFile* handle) {
    if (!handle) return 0;
    if (handle->stream) {
        const int64_t size = StreamSize(handle->stream);
        // Sizes are reported in 32 bits; a larger file counts as a failure and gives 0.
        return (size < 0 || size > INT32_MAX) ? 0 : static_cast<int32_t>(size);
    }
    const ArchiveEntry* e = MemberEntry(handle, nullptr);
    return e ? e->size : 0;
}

int32_t TellResource(ResourceFile* handle) {
    if (!handle) return -1;
    if (handle->stream) {
        const off_t at = ftello(handle->stream);
        return (at < 0 || at > INT32_MAX) ? -1 : static_cast<int32_t>(at);
    }
    // The member's position comes from the handle, as the shared stream may stand at another
    // member.
    return MemberEntry(handle, nullptr) ? handle->position : -1;
}

int32_t CloseResource(ResourceFile* handle) {
    if (!handle) return EOF;
    if (handle->stream) {
        const int r = fclose(handle->stream);
        // A second close of the same handle must not touch the freed stream.
        handle->stream = nullptr;
        return r;
    }
    // The archive stream stays open for other handles. Clearing the indexes makes a second close
    // end in EOF.
    if (IsMemberHandle(handle)) {
        *handle = ResourceFile{nullptr, -1, -1, -1};
        return 1;
    }
    return EOF;
}

int32_t OpenResourceWithHeader(const char* name, uint8_t* header, size_t headerSize, ResourceFile* handle,
                               int64_t* fileSize) {
    if (!OpenResource(name, "rb", handle)) return 0;
    *fileSize = GetResourceSize(handle);
    // A file shorter than the header fails here. By then *fileSize has already been written, so it
    // must point at storage and means nothing after a failure.
    if (ReadResource(header, 1, headerSize, handle) != headerSize) {
        CloseResource(handle);
        return 0;
    }
    return 1;
}

uint8_t* ReadWholeFile(const char* name, int32_t* size) {
    if (!name || !name[0]) return nullptr;
    ResourceFile file;
    if (!OpenResource(name, "rb", &file)) return nullptr;
    const int32_t bytes = GetResourceSize(&file);
    if (bytes < 0 || bytes > kMaxWholeFileSize) {
        CloseResource(&file);
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(bytes)));
    if (!buffer) {
        CloseResource(&file);
        return nullptr;
    }
    // An empty file skips the read, and the 0 then equals the expected count.
    const size_t got = bytes ? ReadResource(buffer, 1, static_cast<size_t>(bytes), &file) : 0;
    CloseResource(&file);
    // A partly filled buffer is not handed out.
    if (got != static_cast<size_t>(bytes)) {
        FreeMemory(buffer);
        return nullptr;
    }
    if (size) *size = bytes;
    return buffer;
}

#pragma once
// File layer: every data file is opened here, first looked up in the mounted
// resource archives ("MFILE"), else opened as a loose file below the working
// directory. Handles behave like buffered file streams.

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t kArchiveHeaderSize = 280;
constexpr int32_t kArchiveEntrySize = 96;
constexpr int32_t kArchiveNameSize = 64;
constexpr int32_t kArchiveVersion = 256;
constexpr int32_t kMaxArchiveEntries = 65536;
constexpr int32_t kMaxMountedArchives = 16;
constexpr int32_t kArchivePathSize = 260;

// One directory entry, unscrambled, with the hash recomputed at mount.
struct ArchiveEntry {
    char name[kArchiveNameSize];
    int32_t hash;
    int32_t offset;  // from the end of the directory
    int32_t size;
};

struct MountedArchive {
    char path[kArchivePathSize];
    int32_t entryCount;
    ArchiveEntry* directory;
    FILE* stream;      // null: slot free
    int32_t dataBase;  // 280 + 96 * entryCount
    int64_t fileSize;
};

extern MountedArchive MountedArchives[kMaxMountedArchives];

// Caller-owned handle. A default-constructed handle is closed: every
// operation on it fails safely.
struct ResourceFile {
    FILE* stream = nullptr;  // plain file, or null for a member
    int32_t slot = -1;       // archive slot, -1 when not a member
    int32_t entry = -1;      // directory index, -1 when not a member
    int32_t position = -1;   // read position inside the member
};

int32_t HashResourceName(const char* name);

// 1 mounted, 0 failed (the reason in *whyNot when given).
int32_t MountArchive(const char* path, const char** whyNot = nullptr);
// Mounts an archive from an already open stream (the layer takes it over,
// closing it on failure); `path` is recorded as the slot's path. On failure
// *whyNot (when given) points at a one-line reason.
int32_t MountArchiveStream(FILE* stream, const char* path, const char** whyNot = nullptr);
// Closes every mounted archive and frees its directory (tests and tools; the
// game keeps its archives for the whole run).
void UnmountAllArchives();

// 1 when the handle refers to an archive member or an opened loose file.
int32_t OpenResource(const char* name, const char* mode, ResourceFile* handle);
// Whole items read, like fread.
size_t ReadResource(void* buffer, size_t size, size_t count, ResourceFile* handle);
// As ReadResource, then every delivered byte XORed with SoundScrambleByte.
size_t ReadScrambledResource(void* buffer, size_t size, size_t count, ResourceFile* handle);
// 0 on success, non-zero on failure (origin 0 start, 1 current, 2 end).
int32_t SeekResource(ResourceFile* handle, int32_t offset, int32_t origin);
// The underlying stream positioned at the requested byte, or null. Prefer the
// JPEG source of jpeg_source.h, which cannot read past a member's end.
FILE* SeekResourceFile(ResourceFile* handle, int32_t offset, int32_t origin);
// Size in bytes; 0 for an invalid handle or on failure.
int32_t GetResourceSize(ResourceFile* handle);
// Current position; -1 for an invalid handle.
int32_t TellResource(ResourceFile* handle);
// Plain file: fclose's result (0 on success); member: 1. Closing a closed
// handle fails harmlessly (EOF for a closed plain handle).
int32_t CloseResource(ResourceFile* handle);

// Opens `name` and reads its first `headerSize` bytes into `header`. On
// success the handle stays open, positioned after the header, and the file's
// size is in `fileSize`; on failure nothing is left open.
int32_t OpenResourceWithHeader(const char* name, uint8_t* header, size_t headerSize, ResourceFile* handle,
                               int64_t* fileSize);

// Opens a loose data file by its program name: '\' and '/' separate folders,
// letter case is resolved per folder, absolute names and ".." are refused and
// only regular files open. Read modes only. Null on failure.
FILE* OpenLooseDataFile(const char* name, const char* mode);

// Largest file ReadWholeFile accepts.
constexpr int32_t kMaxWholeFileSize = 256 * 1024 * 1024;
// All bytes of an archive member or file in a new AllocZeroed buffer, the
// count in *size. Null for a null/empty name, a missing file, an exhausted
// allocation or a short read. An empty file gives a valid buffer and size 0.
uint8_t* ReadWholeFile(const char* name, int32_t* size);

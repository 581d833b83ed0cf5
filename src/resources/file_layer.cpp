#include "resources/file_layer.h"

MountedArchive MountedArchives[kMaxMountedArchives];

int32_t HashResourceName(const char*) { return 0; }
int32_t MountArchive(const char*) { return 0; }
int32_t MountArchiveStream(FILE* stream, const char*) {
    if (stream) fclose(stream);
    return 0;
}
void UnmountAllArchives() {}
int32_t OpenResource(const char*, const char*, ResourceFile*) { return 0; }
size_t ReadResource(void*, size_t, size_t, ResourceFile*) { return 0; }
size_t ReadScrambledResource(void*, size_t, size_t, ResourceFile*) { return 0; }
int32_t SeekResource(ResourceFile*, int32_t, int32_t) { return -1; }
FILE* SeekResourceFile(ResourceFile*, int32_t, int32_t) { return nullptr; }
int32_t GetResourceSize(ResourceFile*) { return 0; }
int32_t TellResource(ResourceFile*) { return -1; }
int32_t CloseResource(ResourceFile*) { return -1; }
FILE* OpenLooseDataFile(const char*, const char*) { return nullptr; }

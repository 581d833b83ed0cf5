// Loading a WAVE file into a sound slot, and decoding a compressed sound whole:
// never crashes, and a loaded slot never holds more than the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/sound_slots.h"
#include "platform/audio_device.h"
#include "resources/data_keys.h"
#include "resources/helpers.h"

namespace {

bool WriteFile(const char* name, const uint8_t* data, size_t size, uint8_t key) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    for (size_t i = 0; i < size; ++i) std::fputc(data[i] ^ key, f);
    return std::fclose(f) == 0;
}

char g_dir[] = "/tmp/zeph_sound_fuzz_XXXXXX";

void RemoveFiles() {
    std::remove("s.wac");
    std::remove("s.wav");
    if (chdir("/") == 0) rmdir(g_dir);
}

bool Setup() {
    if (!mkdtemp(g_dir) || chdir(g_dir) != 0) return false;
    std::atexit(RemoveFiles);
    if (!InitSound()) return false;
    Slot3DFlag = 0;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) __builtin_trap();
    if (size < 1) return 0;
    // The first byte picks the loader; the rest is the file.
    if (data[0] & 1) {
        if (!WriteFile("s.wac", data + 1, size - 1, SoundScrambleByte)) return 0;
        PcmSoundDesc d{};
        DecodeCompressedSound("s.wac", &d);
        if (d.pcm == nullptr && d.pcmLength != 0) __builtin_trap();
        if (d.pcmLength > kMaxPcmBlockBytes) __builtin_trap();
        FreeMemory(d.pcm);
    } else {
        if (!WriteFile("s.wav", data + 1, size - 1, 0)) return 0;
        if (LoadWaveIntoSlot("s.wav", 5, 0, 0) == 1 && SoundSlots[5].length > size) __builtin_trap();
        if (plat::audio::headless::LiveBuffers() > 1) __builtin_trap();
    }
    return 0;
}

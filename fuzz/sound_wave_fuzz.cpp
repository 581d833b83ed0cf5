// Loading a WAVE file into a sound slot, and decoding a compressed sound whole:
// never crashes, and a loaded slot never holds more than the file's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/sound_slots.h"
#include "fuzz_archive.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "platform/audio_device.h"
#include "resources/data_keys.h"
#include "resources/helpers.h"

namespace {

void PutMember(const char* name, const uint8_t* data, size_t size, uint8_t key) {
    std::vector<uint8_t> bytes(data, data + size);
    for (uint8_t& b : bytes) b ^= key;
    MountFuzzMember(name, std::move(bytes));
}

bool Setup() {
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
        PutMember("s.wac", data + 1, size - 1, SoundScrambleByte);
        PcmSoundDesc d{};
        DecodeCompressedSound("s.wac", &d);
        if (d.pcm == nullptr && d.pcmLength != 0) __builtin_trap();
        if (d.pcmLength > kMaxPcmBlockBytes) __builtin_trap();
        FreeMemory(d.pcm);
    } else {
        PutMember("s.wav", data + 1, size - 1, 0);
        if (LoadWaveIntoSlot("s.wav", 5, 0, 0) == 1 && SoundSlots[5].length > size) __builtin_trap();
        if (plat::audio::headless::LiveBuffers() > 1) __builtin_trap();
    }
    return 0;
}

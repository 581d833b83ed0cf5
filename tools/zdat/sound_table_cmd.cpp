// zdat sound-table ARCHIVE|DIR: the game's sound table loaded headless as
// start-up loads it, one line per slot: the file, its stream (layer, rate,
// channels, frames, samples per channel) and the bytes the slot's buffer got.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "audio/sound_slots.h"
#include "commands.h"
#include "demo/demo.h"
#include "platform/backend.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

int Run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat sound-table ARCHIVE|DIR\n");
        return 2;
    }
    std::string data = argv[1];
    char cwd[4096];
    if (!data.empty() && data[0] != '/' && getcwd(cwd, sizeof cwd)) data = std::string(cwd) + "/" + data;
    if (!plat::InitWithArgs({"--headless"})) return 1;
    // A tree is read through the plain-file fallback from its own folder.
    if (chdir(data.c_str()) != 0 && MountArchive(data.c_str()) != 1) {
        std::fprintf(stderr, "zdat sound-table: %s: no archive or folder there\n", argv[1]);
        plat::Shutdown();
        return 1;
    }
    InitSound();
    LoadSoundTable();
    int32_t empty = 0;
    for (const SoundTableEntry& e : SoundTable) {
        if (e.path[0] == '\0') continue;
        const SoundSlot& s = SoundSlots[e.slot];
        std::printf("slot %d %s", e.slot, e.path);
        int32_t size = 0;
        uint8_t* raw = e.compressed ? ReadWholeFile(e.path, &size) : nullptr;
        zdat::demo::WacScan scan;
        if (raw) {
            zdat::demo::Bytes b(raw, raw + size);
            FreeMemory(raw);
            for (uint8_t& v : b) v ^= SoundScrambleByte;
            scan = zdat::demo::ScanWac(b);
        }
        if (!scan.frames.empty()) {
            const zdat::demo::WacFrame& f = scan.frames[0];
            std::printf(" layer %d rate %d channels %d frames %zu samples %lld", f.layer, f.rate,
                        f.mode == 3 ? 1 : 2, scan.frames.size(),
                        static_cast<long long>(scan.frames.size()) * f.samples);
        }
        if (s.length == 0) {
            ++empty;
            std::printf(" empty\n");
        } else {
            std::printf(" bytes %u\n", s.length);
        }
    }
    ShutdownSound();
    UnmountAllArchives();
    plat::Shutdown();
    return empty == 0 ? 0 : 1;
}

}  // namespace

ZDAT_COMMAND("sound-table",
             "ARCHIVE|DIR: the game's sound table loaded headless, one line per slot (file, layer, rate, "
             "channels, frames, samples, bytes); exit 1 when a slot stayed empty",
             Run);

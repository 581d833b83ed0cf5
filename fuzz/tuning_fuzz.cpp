// Tuning text and container reading: never crashes, hangs or reads past the
// payload, whatever the bytes.
#include <cstddef>
#include <cstdint>

#include "resources/container.h"
#include "resources/helpers.h"
#include "resources/tuning.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetTuningConstantsToDefaults();
    SurfaceMaterials = SurfaceMaterialTables{};
    ApplyTuningText(reinterpret_cast<const char*>(data), size);
    int32_t n = 0;
    if (uint8_t* payload = DecodeCdataBytes(data, size, &n)) {
        ApplyTuningText(reinterpret_cast<const char*>(payload), static_cast<size_t>(n));
        FreeMemory(payload);
    }
    return 0;
}

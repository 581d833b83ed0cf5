// zdat tuning dump [--text] [FILE]: every tuning key and the value it ends with
// after FILE (a container, or plain text with --text) is applied to the defaults.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "resources/container.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "table/surface_map.h"

namespace {

// Applies an optional tuning file to the default constants and prints the outcome in the same key
// and value form. Dump resets the globals, keeps a copy of the surface tables, applies the file
// and then prints the single keys followed by the per-surface entries. FamilyFloats and FamilyInts
// give access to both the live tables and the copy by family number.
int Usage() {
    std::fprintf(stderr, "usage: zdat tuning dump [--text] [FILE]\n");
    return 2;
}

// Shortest text that reads back as the same float.
std::string FloatText(float v) {
    char buf[64];
    // to_chars writes no terminating zero, so the string is built from the end pointer.
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

// Values are printed in the file's units, so the dump is a tuning text itself.
std::string ValueText(float stored, TuningForm form) {
    // Angles are held in radians and printed in degrees: a stored 1.5707964 prints as 90. The
    // product is worked out in double and rounded to float once.
    if (form == TuningForm::Rad)
        return FloatText(static_cast<float>(static_cast<double>(stored) * 180.0 / M_PI));
    return FloatText(stored);
}

// The order here has to match TuningFamilyNames and TuningFamilyForms, because Dump uses one index
// for all of them. Null means the family holds integers.
float* FamilyFloats(int32_t f, SurfaceMaterialTables& m) {
    float* tables[] = {m.MUWALL,
                       m.GPLANE,
                       m.MAXNORMALSPEEDS,
                       m.MAXTANGENT,
                       m.KREFLECTION,
                       m.SURFNONLINEARMINSPEED,
                       m.SURFNONLINEARMINREFL,
                       m.ABSREFLECTION};
    return f < 8 ? tables[f] : nullptr;
}
// Continues the numbering of FamilyFloats with its two integer families, 8 and 9.
int32_t* FamilyInts(int32_t f, SurfaceMaterialTables& m) {
    return f == 8 ? m.SURFACEDELAY : (f == 9 ? m.RANDOMMULT : nullptr);
}

int Dump(int argc, char** argv) {
    bool text = false;
    const char* path = nullptr;
    // Starts after the word dump. The flag and the file may come in either order, but a second
    // file name is refused.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--text"))
            text = true;
        else if (path == nullptr)
            path = argv[i];
        else
            return Usage();
    }

    // The state a table load leaves before the file is read.
    ResetTuningConstantsToDefaults();
    InitSurfaceMaterials();
    static SurfaceMaterialTables baseline;
    // Taken after the reset and before the file is applied, so a later difference can only come
    // from the file.
    baseline = SurfaceMaterials;

    // Without a file nothing can stop early, so the header line reports a full read.
    int32_t result = 1;
    if (path != nullptr) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zdat tuning: cannot read '%s'\n", path);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text) {
            result = ApplyTuningText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
            int32_t size = 0;
            // The decoded payload is a separate allocation that this function has to free once the
            // text has been applied.
            uint8_t* payload = DecodeCdataBytes(bytes.data(), bytes.size(), &size);
            if (payload == nullptr) {
                std::fprintf(
                    stderr, "zdat tuning: '%s' is not a valid container (use --text for plain text)\n", path);
                return 1;
            }
            result = ApplyTuningText(reinterpret_cast<const char*>(payload), static_cast<size_t>(size));
            FreeMemory(payload);
        }
    }

    std::printf("// tuning constants after %s: %s\n", path ? path : "the defaults",
                result ? "read to the end" : "the read stopped at a line over 250 characters");
    for (int32_t i = 0; i < TuningKeyCount; ++i) {
        const TuningKey& k = TuningKeys[i];
        switch (k.target) {
            case TuningTarget::Int:
                std::printf("%s %d\n", k.key, *k.int_value);
                break;
            case TuningTarget::Float:
            // Both kinds keep their value behind float_value, so they print alike.
            case TuningTarget::MinFloat200:
                std::printf("%s %s\n", k.key, ValueText(*k.float_value, k.form).c_str());
                break;
            // The ball keys are printed from the globals themselves and not through a pointer in
            // the key entry.
            case TuningTarget::BallFriction:
                std::printf("%s %s\n", k.key, FloatText(BallFriction).c_str());
                break;
            case TuningTarget::BallGravity:
                std::printf("%s %s\n", k.key, FloatText(BallGravity).c_str());
                break;
            case TuningTarget::BallMaxSpeed:
                std::printf("%s %s\n", k.key, FloatText(BallMaxSpeed).c_str());
                break;
            // Shows entry 255 of the table, which the per-surface list below prints again under
            // its own name.
            case TuningTarget::MaxNormalSpeed:
                std::printf("%s %s\n", k.key, FloatText(SurfaceMaterials.MAXNORMALSPEEDS[255]).c_str());
                break;
            case TuningTarget::MaxTangent:
                // Converted to degrees whatever form the key entry names.
                std::printf("%s %s\n", k.key,
                            ValueText(SurfaceMaterials.MAXTANGENT[255], TuningForm::Rad).c_str());
                break;
            case TuningTarget::None:
                break;
        }
    }
    std::printf(
        "// per-surface entries: 255, and every other entry that differs from the table-load reset\n");
    for (int32_t f = 0; f < TuningFamilyCount; ++f) {
        const char* name = TuningFamilyNames[f];
        for (int e = 0; e < 256; ++e) {
            if (float* now = FamilyFloats(f, SurfaceMaterials)) {
                float was = FamilyFloats(f, baseline)[e];
                // Compares the bits and not the values, so a change from 0 to -0 is listed too.
                if (e == 255 || std::memcmp(&now[e], &was, sizeof(float)) != 0)
                    std::printf("%s%d %s\n", name, e, ValueText(now[e], TuningFamilyForms[f]).c_str());
            } else {
                // Reached only for families without a float table. A family added past index 9
                // needs a table in one of the two helpers, or this pointer is null.
                int32_t* ints = FamilyInts(f, SurfaceMaterials);
                if (e == 255 || ints[e] != FamilyInts(f, baseline)[e])
                    std::printf("%s%d %d\n", name, e, ints[e]);
            }
        }
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "dump")) return Dump(argc, argv);
    return Usage();
}

}  // namespace

ZDAT_COMMAND("tuning", "dump [--text] [FILE]: every tuning constant after applying FILE", Run);

/*
 * Holds the run-time tuning values with their compiled-in defaults and overrides them from a
 * line-based text of keys and numbers. ReadTuningConstants loads the payload and hands it to
 * ApplyTuningText, which splits each line, skips comments and passes finite numbers to
 * ApplyKeyValue. That looks for an exact scalar key first and for a numbered surface family
 * second, and the value is then converted to its stored form and written to a global or to
 * SurfaceMaterials. A read changes only what its text names, so other values stay as they were
 * until ResetTuningConstantsToDefaults restores the scalars.
 */
#include "resources/tuning.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/container.h"
#include "resources/helpers.h"

// ---- Compiled-in defaults ----
float BallFriction = 0.006f;
float BallGravity = 0.03f;
float BallMaxSpeed = 20.0f;
// These three marks tell the code that copies values into the balls which of them came from the
// latest text, so a default can be told apart from a key that happens to carry the same number.
int32_t BallFrictionSet = 0;
int32_t BallGravitySet = 0;
int32_t BallMaxSpeedSet = 0;
SurfaceMaterialTables SurfaceMaterials;

int32_t MaxFlipperCounter = 7;
float FlipperSpeedUp = 0.5f;
float FlipperSpeedDown = 0.1f;
float FlipperHard = 0.7f;
float FlipperHardUpUpper = 0.1f;
int32_t MinFlipperPhaseCounterUpUpper = 1;
float FlipperHardDown = 0.1f;
float PlaneAddMu = 0.001f;
float MinFlipperRadius = 15.0f;
float MaxFlipperRadius = 50.0f;
float MinFlipperRadiusK = 0.5f;
float MaxFlipperNormalSpeed = 10.0f;
float MaxBallNormalSpeed = 5.0f;
float BallSpeedDecay = 0.2f;
float FlipperSpeedDecay = 0.2f;
float FlipperCatchDecay = 0.02f;
float BallCatchDecay = 0.02f;
float BallCatchSpeedY = 3.0f;
int32_t MinFlipperSpeedCounter = 4;
int32_t ResetFlipperSpeedCounter = 4;
int32_t MaxFlipperSpeedPhase = 14;
float MaxFlipperSpeed = 20.0f;
float MaxDeltaNormaFlipA = 1.4835299f;
float MaxDeltaFlipANewBallA = 1.4835299f;
float MaxFlipperNormalAngle = 0.7853982f;
float MaxBallRange = 12.0f;
float MaxCbcfRange = 91.0f;
float MinFcFlipperRadius = 15.0f;
float MaxFcFlipperRadius = 200.0f;
float MaxFcFlipperDx = 5.0f;
float MaxFcBallSpeed = 4.0f;
float MaxFFlipperRadius = 100.0f;
float MinFFlipperRadius = 25.0f;
float MaxFFlipperAbgle = 0.5235988f;
float MinFlipReturnSpeed = 400.0f;
int32_t FlipReturnCounter = 5;
float FlipperUpReflection = 0.8f;
float FlipperDownReflection = 0.8f;
float MaxReboundDistance = 60.0f;
float ReboundForceDecay = 0.9f;
float MaxBumperSpeed = 5.0f;
float BumperSpeed = 4.0f;
float ReboundSpeed = 6.0f;
float AddGDown = 0.0f;
float NudgeSpeed = 0.1f;
float NudgeMulti = 10.0f;
float MaxNudgeDistance = 2000.0f;
float RandomAngle = 0.0021816615f;
float ReflectionMinAngle = 0.5235988f;
float KReflectionRoll = 0.99f;
int32_t MaxReleaseTime0 = 0;
int32_t MaxReleaseTime1 = 0;
int32_t AiBeforeShotTime = 550;
int32_t AiPressTime = 500;
int32_t AiReleaseTime = 500;
int32_t AiShotPressY = 5700;
int32_t AiShotPressTime = 50;
int32_t AiShotReleaseTime = 50;
int32_t AiShotPress2Time = 50;
int32_t AiShotRelease2Time = 50;
int32_t AiRandomK = 20;
int32_t AiMinAxisDist = 20;
float BallStartDx = -2.0f;
float BallStartDy = -2.0f;
float BallStartDxRand = 0.2f;
float BallStartDyRand = 0.2f;
float SoundPanoScale = 4.0f;
float SoundVolumeScale = 0.03f;
float SoundSpeedScale = 1.0f;

namespace {

using F = TuningForm;
using T = TuningTarget;

// The helpers fix which pointer goes with which target. ApplyScalar dereferences the pointer
// without a null check, so a Float entry must have float_value and an Int entry int_value.
constexpr TuningKey FloatKey(const char* key, float* v, double d) {
    return {key, F::Float, T::Float, v, nullptr, d};
}
// The default is passed in radians, already in stored form, because the reset writes it back
// without going through ToFloatForm.
constexpr TuningKey RadKey(const char* key, float* v, float radians) {
    return {key, F::Rad, T::Float, v, nullptr, radians};
}
constexpr TuningKey IntKey(const char* key, int32_t* v, double d) {
    return {key, F::Int, T::Int, nullptr, v, d};
}
constexpr TuningKey RoundKey(const char* key, int32_t* v, double d) {
    return {key, F::Round, T::Int, nullptr, v, d};
}
// Both pointers stay null, so ApplyScalar must have its own case for the target and the reset loop
// passes over the entry.
constexpr TuningKey SpecialKey(const char* key, F form, T target, double d) {
    return {key, form, target, nullptr, nullptr, d};
}
// Target None falls to the default branch of ApplyScalar, so the number is converted and then
// dropped.
constexpr TuningKey InertKey(const char* key) { return {key, F::Float, T::None, nullptr, nullptr, 0.0}; }

}  // namespace

// Keys must be spelled in capitals, because ApplyTuningText raises the text's key to upper case
// before the exact comparison. The last argument repeats the initializer of the variable above, so
// a changed default has to be changed in both places; the three ball values are repeated once more
// in ResetTuningConstantsToDefaults.
const TuningKey TuningKeys[] = {
    IntKey("MAXFLIPPERCOUNTER", &MaxFlipperCounter, 7),
    FloatKey("FLIPPERSPEEDUP", &FlipperSpeedUp, 0.5),
    FloatKey("FLIPPERSPEEDDOWN", &FlipperSpeedDown, 0.1),
    FloatKey("FLIPPERHARD", &FlipperHard, 0.7),
    FloatKey("FLIPPERHARDUPUPPER", &FlipperHardUpUpper, 0.1),
    IntKey("MINFLIPPERPHASECOUNTERUPUPPER", &MinFlipperPhaseCounterUpUpper, 1),
    FloatKey("FLIPPERHARDDOWN", &FlipperHardDown, 0.1),
    FloatKey("PLANEADDMU", &PlaneAddMu, 0.001),
    FloatKey("MINFLIPPERRADIUS", &MinFlipperRadius, 15),
    FloatKey("MAXFLIPPERRADIUS", &MaxFlipperRadius, 50),
    FloatKey("MINFLIPPERRADIUSK", &MinFlipperRadiusK, 0.5),
    FloatKey("MAXFLIPPERNORMALSPEED", &MaxFlipperNormalSpeed, 10),
    FloatKey("MAXBALLNORMALSPEED", &MaxBallNormalSpeed, 5),
    FloatKey("BALLSPEEDDECAY", &BallSpeedDecay, 0.2),
    FloatKey("FLIPPERSPEEDDECAY", &FlipperSpeedDecay, 0.2),
    FloatKey("FLIPPERCATCHDECAY", &FlipperCatchDecay, 0.02),
    FloatKey("BALLCATCHDECAY", &BallCatchDecay, 0.02),
    FloatKey("BALLCATCHSPEEDY", &BallCatchSpeedY, 3),
    IntKey("MINFLIPPERSPEEDCOUNTER", &MinFlipperSpeedCounter, 4),
    IntKey("RESETFLIPPERSPEEDCOUNTER", &ResetFlipperSpeedCounter, 4),
    IntKey("MAXFLIPPERSPEEDPHASE", &MaxFlipperSpeedPhase, 14),
    FloatKey("MAXFLIPPERSPEED", &MaxFlipperSpeed, 20),
    RadKey("MAXDELTANORMAFLIPA", &MaxDeltaNormaFlipA, 1.4835299f),
    RadKey("MAXDELTAFLIPANEWBALLA", &MaxDeltaFlipANewBallA, 1.4835299f),
    RadKey("MAXFLIPPERNORMALANGLE", &MaxFlipperNormalAngle, 0.7853982f),
    FloatKey("MAXBALLRANGE", &MaxBallRange, 12),
    FloatKey("MAXCBCFRANGE", &MaxCbcfRange, 91),
    FloatKey("MINFCFLIPPERRADIUS", &MinFcFlipperRadius, 15),
    FloatKey("MAXFCFLIPPERRADIUS", &MaxFcFlipperRadius, 200),
    FloatKey("MAXFCFLIPPERDX", &MaxFcFlipperDx, 5),
    FloatKey("MAXFCBALLSPEED", &MaxFcBallSpeed, 4),
    FloatKey("MAXFFLIPPERRADIUS", &MaxFFlipperRadius, 100),
    FloatKey("MINFFLIPPERRADIUS", &MinFFlipperRadius, 25),
    RadKey("MAXFFLIPPERABGLE", &MaxFFlipperAbgle, 0.5235988f),
    FloatKey("MINFLIPRETURNSPEED", &MinFlipReturnSpeed, 400),
    IntKey("FLIPRETURNCOUNTER", &FlipReturnCounter, 5),
    FloatKey("FLIPPERUPREFLECTION", &FlipperUpReflection, 0.8),
    FloatKey("FLIPPERDOWNREFLECTION", &FlipperDownReflection, 0.8),
    FloatKey("MAXREBOUNDDISTANCE", &MaxReboundDistance, 60),
    FloatKey("REBOUNDFORCEDECAY", &ReboundForceDecay, 0.9),
    FloatKey("MAXBUMPERSPEED", &MaxBumperSpeed, 5),
    FloatKey("BUMPERSPEED", &BumperSpeed, 4),
    FloatKey("REBOUNDSPEED", &ReboundSpeed, 6),
    SpecialKey("PLANEMU", F::Float, T::BallFriction, 0.006),
    SpecialKey("PLANEG", F::Float, T::BallGravity, 0.03),
    SpecialKey("BALLMAXSPEED", F::Float, T::BallMaxSpeed, 20),
    FloatKey("ADDGDOWN", &AddGDown, 0),
    FloatKey("NUDGESPEED", &NudgeSpeed, 0.1),
    FloatKey("NUDGEMULTI", &NudgeMulti, 10),
    {"MAXNUDGEDISTANCE", F::Float, T::MinFloat200, &MaxNudgeDistance, nullptr, 2000},
    SpecialKey("MAXNORMALSPEED", F::Float, T::MaxNormalSpeed, 0.2),
    SpecialKey("MAXTANGENT", F::Rad, T::MaxTangent, 0),
    RadKey("RANDOMANGLE", &RandomAngle, 0.0021816615f),
    RadKey("REFLECTIONMINANGLE", &ReflectionMinAngle, 0.5235988f),
    FloatKey("KREFLECTIONROLL", &KReflectionRoll, 0.99),
    RoundKey("MAXRELEASETIME0", &MaxReleaseTime0, 0),
    RoundKey("MAXRELEASETIME1", &MaxReleaseTime1, 0),
    RoundKey("AIBEFORESHOTTIME", &AiBeforeShotTime, 550),
    RoundKey("AIPRESSTIME", &AiPressTime, 500),
    RoundKey("AIRELEASETIME", &AiReleaseTime, 500),
    RoundKey("AISHOTPRESSY", &AiShotPressY, 5700),
    RoundKey("AISHOTPRESSTIME", &AiShotPressTime, 50),
    RoundKey("AISHOTRELEASETIME", &AiShotReleaseTime, 50),
    RoundKey("AISHOTPRESS2TIME", &AiShotPress2Time, 50),
    RoundKey("AISHOTRELEASE2TIME", &AiShotRelease2Time, 50),
    RoundKey("AIRANDOMK", &AiRandomK, 20),
    RoundKey("AIMINAXISDIST", &AiMinAxisDist, 20),
    FloatKey("BALLSTARTDX", &BallStartDx, -2),
    FloatKey("BALLSTARTDY", &BallStartDy, -2),
    FloatKey("BALLSTARTDXRAND", &BallStartDxRand, 0.2),
    FloatKey("BALLSTARTDYRAND", &BallStartDyRand, 0.2),
    FloatKey("SOUNDPANOSCALE", &SoundPanoScale, 4),
    FloatKey("SOUNDVOLUMESCALE", &SoundVolumeScale, 0.03),
    FloatKey("SOUNDSPEEDSCALE", &SoundSpeedScale, 1),
    // Old keys that tuning files may still carry.
    InertKey("MAXTILTCOUNTER"),
    InertKey("MINFLIPPERSPEEDCOUNTERUPUPPER"),
    InertKey("MAXFLIPPERSPEEDCOUNTER"),
    InertKey("FLIPPERUPPERREFLECTION"),
    InertKey("MAXPLUNGERSPEED"),
    InertKey("MINPLUNGERSPEED"),
    InertKey("BUMPERLITTIME"),
    InertKey("SOUNDSCALE"),
};
// Taken from the array itself, so a new row is picked up by the lookup and the reset without
// further edits.
const int32_t TuningKeyCount = static_cast<int32_t>(sizeof(TuningKeys) / sizeof(TuningKeys[0]));

// The order must follow the TuningFamily enum, since MatchFamily casts the index of the matching
// name straight to the enum. No name here is a prefix of another, so a key can match one family at
// most.
const char* const TuningFamilyNames[TuningFamilyCount] = {
    "MUWALL",
    "GPLANE",
    "MAXNORMALSPEEDS",
    "MAXTANGENT",
    "KREFLECTION",
    "SURFNONLINEARMINSPEED",
    "SURFNONLINEARMINREFL",
    "ABSREFLECTION",
    "SURFACEDELAY",
    "RANDOMMULT",
};
// Indexed like the names. The Int entries must be the families that have an integer table, as
// ApplyFamily picks the conversion from this array and the table from the two lookup functions.
const TuningForm TuningFamilyForms[TuningFamilyCount] = {
    F::Float, F::Float, F::Float, F::Rad, F::Float, F::Float, F::Float, F::Float, F::Int, F::Int,
};

namespace {

// Longest accepted line without its line end. The width in the sscanf format repeats this number
// as a literal, so the two must change together.
constexpr size_t kMaxLineLength = 250;

// Numbers are read in the C locale, so a ',' decimal never creeps in.
locale_t CLocale() {
    // Created on the first call and kept for the life of the program, so reading many lines does
    // not allocate a locale each time.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Returns the 256-entry table of a float family, or null for the integer families; ApplyFamily
// uses the null to switch to the integer path.
float* FamilyFloatTable(TuningFamily f) {
    SurfaceMaterialTables& m = SurfaceMaterials;
    switch (f) {
        case TuningFamily::MuWall:
            return m.MUWALL;
        case TuningFamily::GPlane:
            return m.GPLANE;
        case TuningFamily::MaxNormalSpeeds:
            return m.MAXNORMALSPEEDS;
        case TuningFamily::MaxTangent:
            return m.MAXTANGENT;
        case TuningFamily::KReflection:
            return m.KREFLECTION;
        case TuningFamily::SurfNonlinearMinSpeed:
            return m.SURFNONLINEARMINSPEED;
        case TuningFamily::SurfNonlinearMinRefl:
            return m.SURFNONLINEARMINREFL;
        case TuningFamily::AbsReflection:
            return m.ABSREFLECTION;
        default:
            return nullptr;
    }
}

int32_t* FamilyIntTable(TuningFamily f) {
    if (f == TuningFamily::SurfaceDelay) return SurfaceMaterials.SURFACEDELAY;
    if (f == TuningFamily::RandomMult) return SurfaceMaterials.RANDOMMULT;
    return nullptr;
}

// Converts a finite number to its stored float form.
float ToFloatForm(float v, TuningForm form) {
    // The product is formed in double and narrowed once at the end, so 45 degrees gives 0.7853982,
    // the same float as the compiled-in default.
    if (form == F::Rad) return static_cast<float>(static_cast<double>(v) * (M_PI / 180.0));
    return v;
}

// Converts a finite number to its stored int form; false when the result does
// not fit an int32 (the key is then ignored).
bool ToIntForm(float v, TuningForm form, int32_t* out) {
    double d = static_cast<double>(v);
    // The half is added before truncation toward zero, so 549.5 gives 550, while -2.7 becomes -2.2
    // and then -2.
    if (form == F::Round) d += 0.5;
    d = std::trunc(d);
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. The bounds are exact in double, and written as a negated test it turns
    // away NaN too.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
    *out = TruncToInt(d);
    return true;
}

// "MUWALL12" -> family MuWall, entry 12. Entry numbers are decimal 0..255
// without leading zeros.
bool MatchFamily(const char* key, TuningFamily* family, int32_t* entry) {
    for (int32_t f = 0; f < TuningFamilyCount; ++f) {
        size_t len = std::strlen(TuningFamilyNames[f]);
        if (std::strncmp(key, TuningFamilyNames[f], len) != 0) continue;
        const char* digits = key + len;
        size_t n = std::strlen(digits);
        // One to three digits are required, so a bare family name is no match here. MAXTANGENT
        // without a number is a scalar key and has already been handled by then.
        if (n == 0 || n > 3) continue;
        // Gives every entry a single spelling: "0" and "7" pass, "07" does not.
        if (n > 1 && digits[0] == '0') continue;
        int32_t value = 0;
        bool ok = true;
        for (size_t i = 0; i < n; ++i) {
            if (digits[i] < '0' || digits[i] > '9') {
                ok = false;
                break;
            }
            // For "12" the value goes 0, 1, 12. With at most three digits it cannot exceed 999, so
            // there is no overflow before the check against 255.
            value = value * 10 + (digits[i] - '0');
        }
        if (!ok || value > 255) continue;
        *family = static_cast<TuningFamily>(f);
        *entry = value;
        return true;
    }
    return false;
}

// Stores one number for a key found in TuningKeys. The integer target is dealt with first because
// it has its own conversion, which can refuse the number and leave the old value in place.
void ApplyScalar(const TuningKey& k, float number) {
    if (k.target == T::Int) {
        int32_t iv;
        if (ToIntForm(number, k.form, &iv)) *k.int_value = iv;
        return;
    }
    float v = ToFloatForm(number, k.form);
    switch (k.target) {
        case T::Float:
            *k.float_value = v;
            break;
        case T::MinFloat200:
            *k.float_value = v < 200.0f ? 200.0f : v;
            break;
        case T::BallFriction:
            BallFriction = v;
            BallFrictionSet = 1;
            break;
        case T::BallGravity:
            BallGravity = v;
            BallGravitySet = 1;
            break;
        case T::BallMaxSpeed:
            BallMaxSpeed = v;
            BallMaxSpeedSet = 1;
            // The key also fills a whole surface table, so line order in the text matters: a
            // SURFNONLINEARMINSPEED12 line before BALLMAXSPEED is overwritten, one after it holds.
            for (float& e : SurfaceMaterials.SURFNONLINEARMINSPEED) e = v;
            break;
        case T::MaxNormalSpeed:
            // Only the fallback entry changes; surfaces with a value of their own keep it.
            SurfaceMaterials.MAXNORMALSPEEDS[255] = v;
            break;
        case T::MaxTangent:
            SurfaceMaterials.MAXTANGENT[255] = v;
            break;
        default:
            break;
    }
}

// Stores one number in a surface table. The entry must be 0 to 255, which MatchFamily guarantees,
// since the index is not checked again here.
void ApplyFamily(TuningFamily family, int32_t entry, float number) {
    TuningForm form = TuningFamilyForms[static_cast<int32_t>(family)];
    if (float* table = FamilyFloatTable(family)) {
        table[entry] = ToFloatForm(number, form);
        return;
    }
    int32_t iv;
    if (!ToIntForm(number, form, &iv)) return;
    // Only the delay is kept from going negative: -5 is stored as 0, while RANDOMMULT takes
    // negative numbers as they are.
    if (family == TuningFamily::SurfaceDelay && iv < 0) iv = 0;
    // Only SurfaceDelay and RandomMult get this far, the two families for which FamilyIntTable
    // returns a table, so the pointer is not null.
    FamilyIntTable(family)[entry] = iv;
}

// The exact scalar match comes first and ends the search, so KREFLECTIONROLL is never tried as an
// entry of the KREFLECTION family. A key that fits neither is dropped silently.
void ApplyKeyValue(const char* key, float number) {
    for (int32_t i = 0; i < TuningKeyCount; ++i) {
        if (std::strcmp(key, TuningKeys[i].key) == 0) {
            ApplyScalar(TuningKeys[i], number);
            return;
        }
    }
    TuningFamily family;
    int32_t entry;
    if (MatchFamily(key, &family, &entry)) ApplyFamily(family, entry, number);
}

}  // namespace

int32_t ApplyTuningText(const char* text, size_t size) {
    // Cleared before the early return below, so even a null text leaves no marks from an earlier
    // read.
    BallFrictionSet = BallGravitySet = BallMaxSpeedSet = 0;
    // An empty text counts as read in full; a null pointer with a size is a failure.
    if (text == nullptr) return size == 0 ? 1 : 0;
    int32_t comment_depth = 0;
    size_t pos = 0;
    char line[kMaxLineLength + 1];
    while (pos < size) {
        // 1. The line runs to the next CR, LF or NUL.
        size_t len = 0;
        while (pos + len < size) {
            char c = text[pos + len];
            if (c == '\r' || c == '\n' || c == '\0') break;
            // A line of exactly 250 characters passes and the 251st ends the whole read. The test
            // comes before the store, which leaves the last array element for the NUL. It applies
            // to comment lines as well.
            if (len == kMaxLineLength) return 0;
            line[len++] = c;
        }
        line[len] = '\0';
        pos += len;
        // 2. Skip the line end; a NUL counts as one, so the cursor always moves on.
        while (pos < size && (text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\0')) ++pos;

        // 3. Split with "%s %f", in the C locale whatever the process locale is.
        char key[kMaxLineLength + 1];
        float number = 0.0f;
        // uselocale changes the locale of the calling thread only, and the previous one is put
        // back right after the scan, so other number formatting is unaffected.
        locale_t previous = uselocale(CLocale());
        int fields = std::sscanf(line, "%250s %f", key, &number);
        uselocale(previous);
        // A blank line makes sscanf return EOF, which is negative, so it is skipped here before
        // the unset key is looked at.
        if (fields < 1) continue;
        // Not tested yet, because the comment markers below are valid without a number.
        bool has_number = fields == 2;
        // 4. Keys are case-insensitive (ASCII letters only).
        for (char* q = key; *q != '\0'; ++q)
            if (*q >= 'a' && *q <= 'z') *q = static_cast<char>(*q - 'a' + 'A');

        // 5. Comment lines.
        if (key[0] == '/') continue;
        // 6. Comment blocks nest.
        if (std::strcmp(key, "COMMENTBEGIN") == 0) {
            // Depth counts open blocks: after two COMMENTBEGIN lines one COMMENTEND leaves the
            // depth at 1 and the lines that follow are still skipped.
            ++comment_depth;
            continue;
        }
        if (std::strcmp(key, "COMMENTEND") == 0) {
            // An unmatched end is ignored; a negative depth would cancel out the next
            // COMMENTBEGIN.
            if (comment_depth > 0) --comment_depth;
            continue;
        }
        if (comment_depth > 0) continue;
        // 7. A value key needs a finite number; anything else is ignored.
        if (!has_number || !std::isfinite(number)) continue;
        // Values take effect line by line, so a key given twice ends with its last usable number.
        ApplyKeyValue(key, number);
    }
    return 1;
}

int32_t ReadTuningConstants() {
    // Needed here as well, since ApplyTuningText is not reached when neither file can be read.
    BallFrictionSet = BallGravitySet = BallMaxSpeedSet = 0;
    int32_t size = 0;
    uint8_t* payload = ReadCdataFile("ZEPHRANT.CDC", &size);
    // The second name is tried only if the first gives no payload; the two are never merged.
    if (payload == nullptr) payload = ReadCdataFile("RES\\ZEPHRANT.CDA", &size);
    if (payload == nullptr) return 0;
    int32_t result =
        ApplyTuningText(reinterpret_cast<const char*>(payload), size > 0 ? static_cast<size_t>(size) : 0);
    // The payload belongs to this function and is freed whatever the result, which is possible
    // because the parser copies numbers out and keeps no pointer into the text.
    FreeMemory(payload);
    return result;
}

void ResetTuningConstantsToDefaults() {
    for (int32_t i = 0; i < TuningKeyCount; ++i) {
        const TuningKey& k = TuningKeys[i];
        if (k.target == T::Int) {
            *k.int_value = static_cast<int32_t>(k.default_value);
        } else if (k.float_value != nullptr) {
            *k.float_value = static_cast<float>(k.default_value);
        }
    }
    // The ball values are reached through their own targets instead of a pointer in the table, so
    // the loop above cannot restore them.
    BallFriction = 0.006f;
    BallGravity = 0.03f;
    BallMaxSpeed = 20.0f;
    BallFrictionSet = BallGravitySet = BallMaxSpeedSet = 0;
}

#pragma once
// Tuning constants: the physics, flipper, nudge, autoplayer, ball-launch and
// positional-sound values, each with its compiled-in default, overridden by the
// optional tuning text "ZEPHRANT.CDC" or "RES\ZEPHRANT.CDA".
//
// The per-surface families live in SurfaceMaterials below (the table reads
// them). Three keys belong to the ball records (PLANEMU -> PlaneFriction,
// PLANEG -> PlaneGravity, BALLMAXSPEED -> MaxSpeed of each of the three Balls):
// the reader keeps them here with a mark of the keys the latest read set, and
// the table copies them into the balls after each read (ApplyTuningToBalls).

#include <cstddef>
#include <cstdint>

// ---- Scalar constants (key in the tuning text on the right) ----
extern int32_t MaxFlipperCounter;              // MAXFLIPPERCOUNTER, int, 7
extern float FlipperSpeedUp;                   // FLIPPERSPEEDUP, 0.5
extern float FlipperSpeedDown;                 // FLIPPERSPEEDDOWN, 0.1
extern float FlipperHard;                      // FLIPPERHARD, 0.7
extern float FlipperHardUpUpper;               // FLIPPERHARDUPUPPER, 0.1
extern int32_t MinFlipperPhaseCounterUpUpper;  // MINFLIPPERPHASECOUNTERUPUPPER, int, 1
extern float FlipperHardDown;                  // FLIPPERHARDDOWN, 0.1
extern float PlaneAddMu;                       // PLANEADDMU, 0.001
extern float MinFlipperRadius;                 // MINFLIPPERRADIUS, 15
extern float MaxFlipperRadius;                 // MAXFLIPPERRADIUS, 50
extern float MinFlipperRadiusK;                // MINFLIPPERRADIUSK, 0.5
extern float MaxFlipperNormalSpeed;            // MAXFLIPPERNORMALSPEED, 10
extern float MaxBallNormalSpeed;               // MAXBALLNORMALSPEED, 5
extern float BallSpeedDecay;                   // BALLSPEEDDECAY, 0.2
extern float FlipperSpeedDecay;                // FLIPPERSPEEDDECAY, 0.2
extern float FlipperCatchDecay;                // FLIPPERCATCHDECAY, 0.02
extern float BallCatchDecay;                   // BALLCATCHDECAY, 0.02
extern float BallCatchSpeedY;                  // BALLCATCHSPEEDY, 3
extern int32_t MinFlipperSpeedCounter;         // MINFLIPPERSPEEDCOUNTER, int, 4
extern int32_t ResetFlipperSpeedCounter;       // RESETFLIPPERSPEEDCOUNTER, int, 4
extern int32_t MaxFlipperSpeedPhase;           // MAXFLIPPERSPEEDPHASE, int, 14
extern float MaxFlipperSpeed;                  // MAXFLIPPERSPEED, 20
extern float MaxDeltaNormaFlipA;               // MAXDELTANORMAFLIPA, degrees -> radians, 85 deg
extern float MaxDeltaFlipANewBallA;            // MAXDELTAFLIPANEWBALLA, degrees -> radians, 85 deg
extern float MaxFlipperNormalAngle;            // MAXFLIPPERNORMALANGLE, degrees -> radians, 45 deg
extern float MaxBallRange;                     // MAXBALLRANGE, 12
extern float MaxCbcfRange;                     // MAXCBCFRANGE, 91
extern float MinFcFlipperRadius;               // MINFCFLIPPERRADIUS, 15
extern float MaxFcFlipperRadius;               // MAXFCFLIPPERRADIUS, 200
extern float MaxFcFlipperDx;                   // MAXFCFLIPPERDX, 5
extern float MaxFcBallSpeed;                   // MAXFCBALLSPEED, 4
extern float MaxFFlipperRadius;                // MAXFFLIPPERRADIUS, 100 (read, used nowhere)
extern float MinFFlipperRadius;                // MINFFLIPPERRADIUS, 25 (read, used nowhere)
extern float MaxFFlipperAbgle;                 // MAXFFLIPPERABGLE, degrees -> radians, 30 deg (used nowhere)
extern float MinFlipReturnSpeed;               // MINFLIPRETURNSPEED, 400
extern int32_t FlipReturnCounter;              // FLIPRETURNCOUNTER, int, 5
extern float FlipperUpReflection;              // FLIPPERUPREFLECTION, 0.8
extern float FlipperDownReflection;            // FLIPPERDOWNREFLECTION, 0.8
extern float MaxReboundDistance;               // MAXREBOUNDDISTANCE, 60
extern float ReboundForceDecay;                // REBOUNDFORCEDECAY, 0.9
extern float MaxBumperSpeed;                   // MAXBUMPERSPEED, 5
extern float BumperSpeed;                      // BUMPERSPEED, 4
extern float ReboundSpeed;                     // REBOUNDSPEED, 6
extern float AddGDown;                         // ADDGDOWN, 0
extern float NudgeSpeed;                       // NUDGESPEED, 0.1
extern float NudgeMulti;                       // NUDGEMULTI, 10
extern float MaxNudgeDistance;                 // MAXNUDGEDISTANCE, 2000 (values below 200 store 200)
extern float RandomAngle;                      // RANDOMANGLE, degrees -> radians, 0.125 deg
extern float ReflectionMinAngle;               // REFLECTIONMINANGLE, degrees -> radians, 30 deg
extern float KReflectionRoll;                  // KREFLECTIONROLL, 0.99
extern int32_t MaxReleaseTime0;                // MAXRELEASETIME0, rounded, 0
extern int32_t MaxReleaseTime1;                // MAXRELEASETIME1, rounded, 0
extern int32_t AiBeforeShotTime;               // AIBEFORESHOTTIME, rounded, 550
extern int32_t AiPressTime;                    // AIPRESSTIME, rounded, 500
extern int32_t AiReleaseTime;                  // AIRELEASETIME, rounded, 500
extern int32_t AiShotPressY;                   // AISHOTPRESSY, rounded, 5700
extern int32_t AiShotPressTime;                // AISHOTPRESSTIME, rounded, 50
extern int32_t AiShotReleaseTime;              // AISHOTRELEASETIME, rounded, 50
extern int32_t AiShotPress2Time;               // AISHOTPRESS2TIME, rounded, 50
extern int32_t AiShotRelease2Time;             // AISHOTRELEASE2TIME, rounded, 50
extern int32_t AiRandomK;                      // AIRANDOMK, rounded, 20
extern int32_t AiMinAxisDist;                  // AIMINAXISDIST, rounded, 20
extern float BallStartDx;                      // BALLSTARTDX, -2
extern float BallStartDy;                      // BALLSTARTDY, -2
extern float BallStartDxRand;                  // BALLSTARTDXRAND, 0.2
extern float BallStartDyRand;                  // BALLSTARTDYRAND, 0.2
extern float SoundPanoScale;                   // SOUNDPANOSCALE, 4
extern float SoundVolumeScale;                 // SOUNDVOLUMESCALE, 0.03
extern float SoundSpeedScale;                  // SOUNDSPEEDSCALE, 1

// ---- Ball values (PLANEMU, PLANEG, BALLMAXSPEED) ----
extern float BallFriction;  // PLANEMU, 0.006
extern float BallGravity;   // PLANEG, 0.03
extern float BallMaxSpeed;  // BALLMAXSPEED, 20
// 1 when the latest read set the value; every read clears them first.
extern int32_t BallFrictionSet;
extern int32_t BallGravitySet;
extern int32_t BallMaxSpeedSet;

// Ten per-surface tables indexed by surface code; entry 255 is the default for
// codes whose own entry is below 0 (unset). Field names are the tuning keys.
// The table sets the defaults (InitSurfaceMaterials) and reads them.
struct SurfaceMaterialTables {
    float MUWALL[256];
    float GPLANE[256];
    float MAXNORMALSPEEDS[256];
    float MAXTANGENT[256];
    float KREFLECTION[256];
    float SURFNONLINEARMINSPEED[256];
    float SURFNONLINEARMINREFL[256];
    float ABSREFLECTION[256];
    int32_t SURFACEDELAY[256];
    int32_t RANDOMMULT[256];
};
extern SurfaceMaterialTables SurfaceMaterials;

// How a number from the tuning text is stored.
enum class TuningForm : int32_t {
    Float,  // as read
    Int,    // truncated toward zero
    Round,  // (number + 0.5) truncated toward zero
    Rad,    // degrees in the text, radians in memory
};

// Where a key's value goes.
enum class TuningTarget : int32_t {
    Float,           // float_value
    Int,             // int_value
    MinFloat200,     // float_value, values below 200 stored as 200 (MAXNUDGEDISTANCE)
    BallFriction,    // BallFriction (then PlaneFriction of each of the three Balls)
    BallGravity,     // BallGravity (then PlaneGravity of each of the three Balls)
    BallMaxSpeed,    // BallMaxSpeed (then MaxSpeed of each Ball) and all 256 SURFNONLINEARMINSPEED entries
    MaxNormalSpeed,  // entry 255 of MAXNORMALSPEEDS
    MaxTangent,      // entry 255 of MAXTANGENT
    None,            // accepted, no effect
};

struct TuningKey {
    const char* key;
    TuningForm form;
    TuningTarget target;
    float* float_value;    // for TuningTarget::Float and MinFloat200
    int32_t* int_value;    // for TuningTarget::Int
    double default_value;  // the compiled-in default as stored (radians for Rad)
};

// Scalar keys in table order, then the accepted keys without effect.
extern const TuningKey TuningKeys[];
extern const int32_t TuningKeyCount;

// Per-surface key families: family name followed by 0..255 in decimal.
enum class TuningFamily : int32_t {
    MuWall,
    GPlane,
    MaxNormalSpeeds,
    MaxTangent,
    KReflection,
    SurfNonlinearMinSpeed,
    SurfNonlinearMinRefl,
    AbsReflection,
    SurfaceDelay,
    RandomMult,
};
constexpr int32_t TuningFamilyCount = 10;
extern const char* const TuningFamilyNames[TuningFamilyCount];
extern const TuningForm TuningFamilyForms[TuningFamilyCount];

// Reads "ZEPHRANT.CDC", else "RES\ZEPHRANT.CDA", through the file layer and
// applies it. 1 when a file was read to its end, 0 when none was valid or a line
// was too long (lines applied before the long one stay applied).
int32_t ReadTuningConstants();

// Applies one tuning text (the plain payload, no terminating NUL needed).
// Same result as ReadTuningConstants.
int32_t ApplyTuningText(const char* text, size_t size);

// Puts every scalar constant and ball value back to its compiled-in default and
// clears the marks (the surface tables are reset by the table). For tests and
// tools.
void ResetTuningConstantsToDefaults();

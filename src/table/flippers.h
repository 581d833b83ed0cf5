#pragma once
// The two flippers: their records, their movement phases and hit boxes, and their damage.

#include <cstdint>

#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "resources/script_reader.h"

struct FlipperPoint {
    int32_t X;
    int32_t Y;
};

struct FlipperBox {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
};

struct FlipperRect {
    int32_t X0;
    int32_t Y0;
    int32_t X1;
    int32_t Y1;
};

struct FlipperExtraImage {
    char File[64];
    int32_t Slot;
    char MaskFile[64];
};

constexpr int32_t FlipperPhaseCount = 30;  // phases 0..29
constexpr int32_t FlipperFullStroke = 28;
constexpr int32_t FlipperHoldPhase = 29;

// One flipper: static geometry and asset names, and the live state of its
// phase machine (0 rest .. 28 full stroke, 29 full stroke just reached).
struct FlipperRecord {
    FlipperPoint Pivot;
    FlipperPoint TipPoints[FlipperPhaseCount];
    FlipperBox HitBox;
    FlipperRect CatchRect;
    char MaskFile[64];
    int32_t ShareIndex;
    char DepthFramesFile[64];
    char ImageFile[64];
    int32_t ImageSlot;
    FlipperExtraImage ExtraImages[4];
    char ImageMaskFile[64];
    int32_t FramesPerState;
    int32_t PhaseThresholds[32];
    int32_t IsLeft;
    int32_t ReverseDirection;
    int32_t InputIndex;
    int32_t HoldFactor;
    int32_t Phase;
    int32_t PreviousPhase;
    int32_t DamageState;  // 0 whole, 1 damaged, 2 broken
    int32_t Delay;        // ms before the phase may move again; may go negative
    int32_t SpeedCounter;
    int32_t Pressed;
    int32_t PreviousPressed;
    uint32_t ButtonTime;
    SpriteAnimation MaskAnimation;
    SpriteInstance MaskInstance;  // private, never drawn; read by the surface lookup
    DepthLayerSet DepthFrames;
    ByteSet ThresholdSet;
    int32_t Dirty;
    uint32_t AutoplayerWait;  // ms, as the autoplayer counts it
};

extern FlipperRecord Flippers[2];

// Multiplies the milliseconds each StepFlipper call advances.
extern int32_t FlipperTimeScale;
// Delay added when a flipper is released.
constexpr int32_t FlipperReleaseDelayMs = 10;
// Per input index, the input UpdateFlipperSpeed saw last.
extern int32_t FlipperInputLatch[4];
// Health 0..100 of the left and right flipper.
extern float FlipperHealth[2];
constexpr float FullFlipperHealth = 100.0f;

// The overlay drawn between the flippers while the centre saver works.
constexpr int32_t FlipperOverlaySlot = 2;
constexpr int32_t FlipperOverlayPeriodMs = 30;
extern int32_t FlipperOverlayFrame;   // shown frame, -1 none
extern uint32_t FlipperOverlayTimer;  // ms to the next change
extern const int32_t FlipperOverlayFrames[8][8];

// One physics step of every flipper on that input.
void StepFlipper(int inputIndex, int pressed, int stepMs);
void UpdateFlipperSpeed(int inputIndex, int pressed);
// End of a physics step: edge sounds, then the previous input and phase.
void PlayFlipperSounds();
// Redraws flippers whose picture changed (all with force); 1 when any was drawn.
int UpdateFlipperFrames(int force);
void SetFlipperFrame(int i);
void UpdateFlipperOverlay(uint32_t elapsedMs, int force);
void ResetFlippers();
void UpdateFlipperDamage();
void DamageFlipper(float amount, int i);
// The threshold count of a flipper's phase (0..7) and its picture frame.
int FlipperThresholdCount(const FlipperRecord& f);
int FlipperPictureFrame(const FlipperRecord& f);
// Shared geometry, collision masks, image sets, depth frames, threshold sets
// and the overlay; 1 when all loaded.
int LoadFlipperAssets();
// Frees and reloads the image sets and the overlay (not the masks or depth
// frames); 1 when all loaded.
int ReloadFlipperAnimations();

// Queries of the ball physics. An index of 2 or more is no flipper; while
// MirrorModeActive is set indices 0 and 1 are mapped away first.
int MapFlipperIndex(int i);
void GetFlipperPivot(int i, int* x, int* y);
int IsFlipperMoving(int i);
int IsFlipperRising(int i);
int FlipperReturnsShot(int i);
int IsFlipperPressed(int i);
int GetFlipperPhase(int i);
int GetFlipperLastPhase(int i);
int IsLeftFlipper(int i);
int GetFlipperDirection(int i);
void SetFlipperDelay(int i, int steps);
void SetFlipperPhase(int i, int phase);
void ReduceFlipperSpeed(int i);
float GetFlipperSpeedRatio(int i);
float GetFlipperHardness(int i, int contactSteps);
int IsOnFlipperCatchPoint(float x, float y);

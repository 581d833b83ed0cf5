/*
 * Moves the two flippers through their stroke, answers questions about them for the ball code, and
 * draws them with their damage and overlay pictures. StepFlipper advances Phase from the input and
 * marks a flipper Dirty; UpdateFlipperFrames redraws the marked ones, while UpdateFlipperOverlay
 * draws on top from the same phases. PlayFlipperSounds has to follow the step, because it also
 * copies the current state into PreviousPressed and PreviousPhase, from which the next step
 * detects changes. LoadFlipperAssets must run first: it loads the pictures and fills the threshold
 * sets that trigger redraws.
 */
#include "table/flippers.h"

#include <algorithm>

#include "audio/sound_slots.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "shell/screens.h"
#include "table/backdrop.h"
#include "table/ball_step.h"
#include "table/rebound_kick.h"

namespace {

// Cuts the name to 63 characters and ends it with a zero, so 64 bytes of room are enough for a
// name of any length.
constexpr void CopyName(char* out, const char* name) {
    int i = 0;
    for (; i < 63 && name[i]; ++i) out[i] = name[i];
    out[i] = 0;
}

constexpr FlipperRecord MakeFlipper(int index) {
    constexpr FlipperPoint kLeftTips[FlipperPhaseCount] = {
        {497, 1968}, {499, 1965}, {500, 1963}, {501, 1961}, {502, 1959}, {502, 1959},
        {503, 1957}, {504, 1954}, {505, 1951}, {505, 1950}, {506, 1947}, {506, 1946},
        {506, 1944}, {507, 1940}, {507, 1939}, {507, 1937}, {507, 1935}, {507, 1932},
        {507, 1930}, {506, 1929}, {506, 1927}, {506, 1924}, {505, 1923}, {505, 1919},
        {504, 1918}, {503, 1917}, {503, 1913}, {502, 1911}, {501, 1910}, {500, 1908},
    };
    constexpr FlipperPoint kRightTips[FlipperPhaseCount] = {
        {527, 1968}, {526, 1966}, {525, 1964}, {524, 1962}, {523, 1960}, {522, 1958},
        {522, 1957}, {521, 1955}, {520, 1952}, {520, 1951}, {519, 1948}, {519, 1946},
        {518, 1942}, {518, 1941}, {518, 1939}, {518, 1937}, {518, 1935}, {518, 1933},
        {518, 1930}, {518, 1928}, {519, 1927}, {519, 1924}, {519, 1920}, {520, 1920},
        {521, 1919}, {521, 1915}, {522, 1914}, {523, 1912}, {524, 1910}, {525, 1908},
    };
    // Phases at which the picture changes, in ascending order; FlipperThresholdCount and
    // LoadFlipperAssets stop at the first negative entry.
    constexpr int32_t kThresholds[] = {0, 5, 11, 17, 22, 26, 28, 29, -1};

    FlipperRecord f{};
    const bool left = index == 0;
    f.Pivot = left ? FlipperPoint{428, 1931} : FlipperPoint{596, 1931};
    for (int32_t i = 0; i < FlipperPhaseCount; ++i) f.TipPoints[i] = left ? kLeftTips[i] : kRightTips[i];
    f.HitBox = left ? FlipperBox{404, 1884, 106, 100} : FlipperBox{518, 1884, 102, 100};
    f.CatchRect = left ? FlipperRect{429, 1903, 434, 1908} : FlipperRect{591, 1903, 595, 1908};
    CopyName(f.MaskFile, left ? "RES\\MASK\\F_L.IMG" : "RES\\MASK\\F_R.IMG");
    // -1 means the flipper has its own geometry; 0 or 1 would make it take over that of the
    // flipper with this index.
    f.ShareIndex = -1;
    CopyName(f.DepthFramesFile, left ? "RES\\Z\\FL.ZS2" : "RES\\Z\\FR.ZS2");
    CopyName(f.ImageFile, left ? "RES\\ANIM\\FL.J24" : "RES\\ANIM\\FR.J24");
    f.ImageSlot = index;
    f.ExtraImages[0].Slot = -1;
    f.FramesPerState = 8;
    // The unused rest is filled with -1, since a zero would be read as a threshold at phase 0.
    for (int32_t i = 0; i < 32; ++i) f.PhaseThresholds[i] = i < 9 ? kThresholds[i] : -1;
    f.IsLeft = left ? 1 : 0;
    f.InputIndex = index;
    f.HoldFactor = 3;
    return f;
}

}  // namespace

// Built at compile time, so other static initialisers can already rely on the records.
constinit FlipperRecord Flippers[2] = {MakeFlipper(0), MakeFlipper(1)};

namespace {

// The record behind a query index, or null for no flipper.
FlipperRecord* Query(int i) {
    const int m = MapFlipperIndex(i);
    if (m < 0 || m >= 2) return nullptr;
    return &Flippers[m];
}

}  // namespace

// In mirror mode 0 and 1 become 6 and 7. Query has no record for these, so the getters give their
// neutral answers and the setters do nothing.
int MapFlipperIndex(int i) {
    if (i >= 2 || !MirrorModeActive) return i;
    return i + 6;
}

void GetFlipperPivot(int i, int* x, int* y) {
    const FlipperRecord* f = Query(i);
    // Without a flipper the pivot is put far off the table rather than left unset.
    if (!f) {
        *x = 1000000;
        *y = 1000000;
        return;
    }
    if (f->ShareIndex == 0 || f->ShareIndex == 1) f = &Flippers[f->ShareIndex];
    *x = f->Pivot.X;
    *y = f->Pivot.Y;
}

// Judged by phase and button alone: a flipper that is waiting out its Delay partway through the
// stroke also counts as moving.
int IsFlipperMoving(int i) {
    const FlipperRecord* f = Query(i);
    if (!f) return 0;
    return f->Pressed ? f->Phase < FlipperFullStroke : f->Phase > 0;
}

int IsFlipperRising(int i) {
    const FlipperRecord* f = Query(i);
    return f && f->Pressed && f->Phase < FlipperFullStroke;
}

// True while the flipper falls. Otherwise difficulties 0 and 1 allow a grace time, since
// ButtonTime counts from the press or, once released, from the return to phase 0.
int FlipperReturnsShot(int i) {
    const FlipperRecord* f = Query(i);
    if (!f) return 0;
    if (!f->Pressed && f->Phase > 0) return 1;
    switch (CurrentSettings.Difficulty) {
        case 1:
            return f->ButtonTime < static_cast<uint32_t>(MaxReleaseTime1);
        case 0:
            return f->ButtonTime < static_cast<uint32_t>(MaxReleaseTime0);
        default:
            return 0;
    }
}

int IsFlipperPressed(int i) {
    const FlipperRecord* f = Query(i);
    return f ? f->Pressed : 0;
}

int GetFlipperPhase(int i) {
    const FlipperRecord* f = Query(i);
    return f ? f->Phase : 0;
}

int GetFlipperLastPhase(int i) {
    const FlipperRecord* f = Query(i);
    return f ? f->PreviousPhase : 0;
}

int IsLeftFlipper(int i) {
    const FlipperRecord* f = Query(i);
    return f ? f->IsLeft : 0;
}

int GetFlipperDirection(int i) {
    const FlipperRecord* f = Query(i);
    return (f && f->ReverseDirection) ? -1 : 1;
}

void SetFlipperDelay(int i, int steps) {
    FlipperRecord* f = Query(i);
    if (!f) return;
    // The steps come from the tuning file: the product is kept within +-2^30 ms
    // so that neither it nor the later sums on the delay can overflow.
    constexpr int64_t kMaxDelayMs = int64_t{1} << 30;
    // With a HoldFactor of 3, 10 steps give 30 ms; without a positive factor a step counts as 5
    // ms. The product is formed in 64 bits so that the clamp sees its true value.
    const int64_t ms = int64_t{steps} * (f->HoldFactor > 0 ? f->HoldFactor : 5);
    f->Delay = static_cast<int32_t>(std::clamp(ms, -kMaxDelayMs, kMaxDelayMs));
}

void SetFlipperPhase(int i, int phase) {
    FlipperRecord* f = Query(i);
    if (f) f->Phase = phase;
}

// The floor keeps repeated hard hits from driving the counter below MinFlipperSpeedCounter.
void ReduceFlipperSpeed(int i) {
    FlipperRecord* f = Query(i);
    if (!f) return;
    f->SpeedCounter -= ResetFlipperSpeedCounter;
    if (f->SpeedCounter < MinFlipperSpeedCounter) f->SpeedCounter = MinFlipperSpeedCounter;
}

float GetFlipperSpeedRatio(int i) {
    const FlipperRecord* f = Query(i);
    return f ? static_cast<float>(f->SpeedCounter) / 28.0f : 0.0f;
}

// Near the end of the stroke a ball that has been carried for few steps meets its own hardness
// value; a released flipper has a single one for all phases.
float GetFlipperHardness(int i, int contactSteps) {
    const FlipperRecord* f = Query(i);
    if (!f) return 0.0f;
    if (!f->Pressed) return FlipperHardDown;
    if (f->Phase >= 27 && contactSteps < MinFlipperPhaseCounterUpUpper) return FlipperHardUpUpper;
    return FlipperHard;
}

// The borders do not count: for the left flipper x must lie strictly between 429 and 434 and y
// between 1903 and 1908. The flipper must stand exactly at full stroke.
int IsOnFlipperCatchPoint(float x, float y) {
    if (MirrorModeActive) return 0;
    for (const FlipperRecord& f : Flippers) {
        if (f.Phase != FlipperFullStroke) continue;
        const FlipperRect& r = f.CatchRect;
        if (static_cast<float>(r.X0) < x && x < static_cast<float>(r.X1) && static_cast<float>(r.Y0) < y &&
            y < static_cast<float>(r.Y1)) {
            return 1;
        }
    }
    return 0;
}

int32_t FlipperTimeScale = 1;
int32_t FlipperInputLatch[4] = {0, 0, 0, 0};
float FlipperHealth[2] = {FullFlipperHealth, FullFlipperHealth};
// -1 means that no frame has been drawn yet, so whichever frame is wanted first differs from it.
int32_t FlipperOverlayFrame = -1;
uint32_t FlipperOverlayTimer = 0;

namespace {

// A row takes 12 frames. Columns 0 to 6 use offsets 2 to 8 and column 7 uses 11, which leaves room
// for the blinking frames: (3, 4) gives 42 and (3, 7) gives 47.
constexpr int32_t MakeOverlayFrame(int i, int j) { return j < 7 ? 12 * i + 2 + j : 12 * i + 11; }

}  // namespace

const int32_t FlipperOverlayFrames[8][8] = {
#define ZEPH_OVERLAY_ROW(i)                                                                                \
    {                                                                                                      \
        MakeOverlayFrame(i, 0), MakeOverlayFrame(i, 1), MakeOverlayFrame(i, 2), MakeOverlayFrame(i, 3),    \
            MakeOverlayFrame(i, 4), MakeOverlayFrame(i, 5), MakeOverlayFrame(i, 6), MakeOverlayFrame(i, 7) \
    }
    ZEPH_OVERLAY_ROW(0), ZEPH_OVERLAY_ROW(1), ZEPH_OVERLAY_ROW(2), ZEPH_OVERLAY_ROW(3),
    ZEPH_OVERLAY_ROW(4), ZEPH_OVERLAY_ROW(5), ZEPH_OVERLAY_ROW(6), ZEPH_OVERLAY_ROW(7),
#undef ZEPH_OVERLAY_ROW
};

void UpdateFlipperSpeed(int inputIndex, int pressed) {
    if (inputIndex < 0 || inputIndex >= 4) return;
    for (FlipperRecord& f : Flippers) {
        if (f.InputIndex != inputIndex) continue;
        // A change of the button restarts the build-up from the minimum; otherwise the counter
        // grows by one per call, and StepFlipper calls once per phase moved.
        if (pressed != FlipperInputLatch[inputIndex]) {
            f.SpeedCounter = MinFlipperSpeedCounter;
        } else if (f.SpeedCounter < 30) {
            f.SpeedCounter += 1;
        }
        // The cap shrinks as the phase rises: at phase 10 the counter can reach 18, a speed ratio
        // of about 0.64. Near phase 28 the minimum takes over.
        if (f.SpeedCounter > 28 - f.Phase) {
            f.SpeedCounter = 28 - f.Phase;
            if (f.SpeedCounter < MinFlipperSpeedCounter) f.SpeedCounter = MinFlipperSpeedCounter;
        }
    }
    // Written after the loop, so that all flippers on this input see the same change.
    FlipperInputLatch[inputIndex] = pressed;
}

void StepFlipper(int inputIndex, int pressed, int stepMs) {
    if (inputIndex < 0 || inputIndex >= 4) return;
    const int32_t dt = stepMs * FlipperTimeScale;
    for (FlipperRecord& f : Flippers) {
        if (f.InputIndex != inputIndex) continue;
        int changed = 0;
        if (pressed) {
            // A step that finds a delay pending is spent on it without any movement. A delay of 15
            // with dt = 5 uses up three steps, and the fourth moves the flipper.
            if (f.Delay > 0) {
                f.Delay -= dt;
            } else {
                // A rising flipper moves up to two phases per step. Testing the thresholds after
                // each single phase catches one that is passed midway, such as 5 on the way from 4
                // to 6.
                for (int k = 0; k < 2; ++k) {
                    if (f.Phase < FlipperFullStroke) {
                        UpdateFlipperSpeed(inputIndex, pressed);
                        f.Phase += 1;
                        if (IsInByteSet(&f.ThresholdSet, f.Phase)) changed = 1;
                    }
                }
                // The hold phase is left once its delay has run out, and the flipper settles at
                // full stroke.
                if (f.Phase == FlipperHoldPhase) {
                    f.Phase = FlipperFullStroke;
                    changed = 1;
                }
                // PreviousPhase has to be brought up to date between steps. Were it to stay below
                // FlipperFullStroke, the hold would start again whenever its delay ran out.
                if (f.Phase == FlipperFullStroke && f.PreviousPhase < FlipperFullStroke) {
                    // Full stroke reached in this step: hold it a moment.
                    f.Phase = FlipperHoldPhase;
                    f.Delay = f.HoldFactor > 0 ? f.HoldFactor * 5 : 25;
                    changed = 1;
                }
            }
            f.ButtonTime += static_cast<uint32_t>(dt);
        } else {
            if (f.PreviousPressed) {
                // Added rather than assigned, so a delay still pending, for instance from a ball
                // contact, is kept. This relies on PreviousPressed being refreshed after the step;
                // otherwise the delay would be added again.
                f.Delay += FlipperReleaseDelayMs;
                f.ButtonTime = 0;
            } else if (f.Phase == 0) {
                f.ButtonTime += static_cast<uint32_t>(dt);
            }
            if (f.Delay > 0) {
                f.Delay -= dt;
            } else if (f.Phase > 0) {
                UpdateFlipperSpeed(inputIndex, pressed);
                f.Phase -= 1;
                if (IsInByteSet(&f.ThresholdSet, f.Phase)) changed = 1;
                // Below half stroke the flipper falls twice as fast.
                if (f.Phase < 14 && f.Phase > 0) {
                    UpdateFlipperSpeed(inputIndex, pressed);
                    f.Phase -= 1;
                    if (IsInByteSet(&f.ThresholdSet, f.Phase)) changed = 1;
                }
            }
        }
        if (f.PreviousPressed != pressed) changed = 1;
        if (changed) f.Dirty = 1;
        f.Pressed = pressed;
    }
}

// Sounds start on a change of the button, and the opposite sound is stopped first so that the two
// do not overlap.
void PlayFlipperSounds() {
    struct Sounds {
        int32_t up, down;
        float x;
    };
    const Sounds sounds[2] = {{21, 22, TableCentreX - 100.0f}, {24, 25, TableCentreX + 100.0f}};
    for (int i = 0; i < 2; ++i) {
        const FlipperRecord& f = Flippers[i];
        if (f.Pressed && !f.PreviousPressed) {
            StopSlot(sounds[i].down);
            PlaySoundAt(sounds[i].up, sounds[i].x, TableTopY, 0.0f, 1, 0);
        } else if (!f.Pressed && f.PreviousPressed) {
            StopSlot(sounds[i].up);
            PlaySoundAt(sounds[i].down, sounds[i].x, TableTopY, 0.0f, 1, 0);
        }
    }
    // Closes the step for both flippers. It stands after the sound loop because that loop needs
    // the old PreviousPressed to notice a change.
    for (FlipperRecord& f : Flippers) {
        f.PreviousPressed = f.Pressed;
        f.PreviousPhase = f.Phase;
    }
}

// Counts the thresholds strictly below the phase: phase 0 gives 0, phase 12 gives 3 (for 0, 5 and
// 11), and phase 28 gives 6.
int FlipperThresholdCount(const FlipperRecord& f) {
    int n = 0;
    while (n < 32 && f.PhaseThresholds[n] >= 0 && f.PhaseThresholds[n] < f.Phase) ++n;
    return n;
}

// The frames lie in blocks by damage. With 8 frames per state, phase 12 shows frame 3 when intact
// and 11 when damaged; a broken flipper shows frame 16 at any phase.
int FlipperPictureFrame(const FlipperRecord& f) {
    if (f.DamageState == 2) return 2 * f.FramesPerState;
    const int n = FlipperThresholdCount(f);
    return f.DamageState == 1 ? n + f.FramesPerState : n;
}

namespace {

bool HasImageSet(const FlipperRecord& f) { return f.ImageSlot >= 0 && f.ImageSlot < 256 && f.ImageFile[0]; }

// Selects a frame of a true-colour set and stamps it into the background picture.
void DrawImageSetFrame(int32_t slot, int32_t frame) {
    SetTrueColorSpriteFrame(slot, frame);
    DrawTrueColorSprite(slot);
}

}  // namespace

// The picture and the depth layer take the same frame number, which keeps what is seen and what
// covers the ball in step.
void SetFlipperFrame(int i) {
    if (i < 0 || i >= 2) return;
    FlipperRecord& f = Flippers[i];
    const int frame = FlipperPictureFrame(f);
    if (HasImageSet(f)) DrawImageSetFrame(f.ImageSlot, frame);
    if (f.DepthFramesFile[0]) PasteDepthLayer(&TableDepthMap, &f.DepthFrames, frame);
}

// Returns 1 if something was drawn. With force both flippers are drawn whether marked or not, and
// the marks are cleared either way.
int UpdateFlipperFrames(int force) {
    int drawn = 0;
    for (int i = 0; i < 2; ++i) {
        if (Flippers[i].Dirty || force) {
            SetFlipperFrame(i);
            drawn = 1;
        }
    }
    Flippers[0].Dirty = 0;
    Flippers[1].Dirty = 0;
    return drawn;
}

namespace {

void ShowOverlayFrame(int32_t frame) {
    FlipperOverlayFrame = frame;
    DrawImageSetFrame(FlipperOverlaySlot, frame);
}

// The next frame of a three-frame blinking cycle starting at `base`.
int32_t Cycle(int32_t current, int32_t base) {
    return (current == base || current == base + 1) ? current + 1 : base;
}

}  // namespace

// Without force the overlay advances once per FlipperOverlayPeriodMs, and time beyond the period
// is not carried over. With force the timer is skipped and the remembered frame forgotten, so the
// overlay is drawn even if the wanted frame has not changed.
void UpdateFlipperOverlay(uint32_t elapsedMs, int force) {
    if (!force) {
        if (FlipperOverlayTimer > elapsedMs) {
            FlipperOverlayTimer -= elapsedMs;
            return;
        }
        FlipperOverlayTimer = FlipperOverlayPeriodMs;
    } else {
        FlipperOverlayFrame = -1;
    }
    // The lit overlay needs time left on CentreSaverTime and two intact flippers. The four pairs
    // of counts 0 and 6 blink through three frames; other pairs within the table take one fixed
    // frame.
    if (CentreSaverTime > 0 && Flippers[0].DamageState == 0 && Flippers[1].DamageState == 0) {
        const int i = FlipperThresholdCount(Flippers[0]);
        const int j = FlipperThresholdCount(Flippers[1]);
        const int32_t c = FlipperOverlayFrame;
        int32_t want;
        if (i == 0 && j == 0) {
            want = Cycle(c, 0);
        } else if (i == 0 && j == 6) {
            want = Cycle(c, 8);
        } else if (i == 6 && j == 6) {
            want = Cycle(c, 80);
        } else if (i == 6 && j == 0) {
            want = Cycle(c, 72);
        } else if (i >= 0 && i < 8 && j >= 0 && j < 8) {
            want = FlipperOverlayFrames[i][j];
        } else {
            want = 96;
        }
        if (want != c) ShowOverlayFrame(want);
    } else if (FlipperOverlayFrame != 96) {
        ShowOverlayFrame(96);
        UpdateFlipperFrames(1);  // the empty overlay covers both flippers
    }
}

// FlipperHealth is left as it is, and the next UpdateFlipperDamage derives DamageState from it
// again. The overlay is drawn last because it lies over the flippers.
void ResetFlippers() {
    for (FlipperRecord& f : Flippers) {
        f.DamageState = 0;
        f.Phase = 0;
        f.Dirty = 1;
    }
    UpdateFlipperFrames(1);
    UpdateFlipperOverlay(0, 1);
}

// Turns health into a state: above 45 intact, above 0 up to 45 damaged, and 0 broken. The alarm
// sounds when a flipper gets worse, and the pictures are redrawn only if a state changed.
void UpdateFlipperDamage() {
    int changed = 0;
    for (int i = 0; i < 2; ++i) {
        FlipperRecord& f = Flippers[i];
        const float health = FlipperHealth[i];
        if (health > 45.0f) {
            if (f.DamageState != 0) {
                f.DamageState = 0;
                changed = 1;
            }
        } else if (health > 0.0f) {
            if (f.DamageState != 1) {
                // A repaired broken flipper comes back damaged without the alarm.
                if (f.DamageState != 2) PlaySoundAt(30, TableCentreX, TableTopY, 0.0f, 1, 0);
                f.DamageState = 1;
                changed = 1;
            }
        } else if (f.DamageState != 2) {
            f.DamageState = 2;
            changed = 1;
            PlaySoundAt(30, TableCentreX, TableTopY, 0.0f, 1, 0);
        }
    }
    if (changed) {
        UpdateFlipperFrames(1);
        // With force the elapsed time is not used.
        UpdateFlipperOverlay(0, 1);
    }
}

// Difficulty scales the damage: an amount of 20 costs 10 at difficulty 1, 5 at difficulty 0 and
// the full 20 otherwise. Health stops at 0.
void DamageFlipper(float amount, int i) {
    if (i < 0 || i >= 2) return;
    if (CurrentSettings.Difficulty == 1) {
        amount *= 0.5f;
    } else if (CurrentSettings.Difficulty == 0) {
        amount *= 0.25f;
    }
    FlipperHealth[i] -= amount;
    if (FlipperHealth[i] <= 0.0f) FlipperHealth[i] = 0.0f;
    UpdateFlipperDamage();
}

namespace {

// The collision masks keep the 1024-wide table's resolution and their surface
// codes: no rescale, no remap, no colour table of the file.
int LoadFlipperMask(FlipperRecord& f) {
    const int32_t scaled = Display.scaled, remap = RemapSpritesToPalette, fileMaps = UseFileColourMaps;
    Display.scaled = 0;
    RemapSpritesToPalette = 0;
    UseFileColourMaps = 0;
    const int loaded = LoadSpriteAnimation(&f.MaskAnimation, f.MaskFile) && ExpandAnimation(&f.MaskAnimation);
    // The shared settings are put back before the result is checked, so a failed load does not
    // leave them switched off for later sprites.
    Display.scaled = scaled;
    RemapSpritesToPalette = remap;
    UseFileColourMaps = fileMaps;
    if (!loaded) return 0;
    SpriteSetAnimation(&f.MaskAnimation, &f.MaskInstance);
    SpriteSetPosition(&f.MaskInstance, f.HitBox.X, f.HitBox.Y, -1);
    return 1;
}

}  // namespace

namespace {

constexpr const char* kFlipperOverlayFile = "RES\\ANIM\\FLIT.J24";

// A reload keeps the slot's frames when the file no longer loads: the
// flippers stay visible.
int LoadImageSet(int32_t slot, const char* file, const char* maskFile, bool reload) {
    if (reload) return ReloadTrueColorSpriteKeepingOld(slot, file, maskFile);
    return LoadTrueColorSprite(slot, file, maskFile, 0, 0);
}

// The main image set and then the extra ones, up to the first with a slot
// above 255 or no name.
int LoadFlipperImageSets(const FlipperRecord& f, bool reload) {
    // A failed set clears the result but does not stop the loop, so the remaining sets are still
    // loaded.
    int ok = 1;
    if (HasImageSet(f) && !LoadImageSet(f.ImageSlot, f.ImageFile, f.ImageMaskFile, reload)) ok = 0;
    for (const FlipperExtraImage& extra : f.ExtraImages) {
        if (extra.Slot > 255 || !extra.File[0]) break;
        if (!LoadImageSet(extra.Slot, extra.File, extra.MaskFile, reload)) ok = 0;
    }
    return ok;
}

int LoadFlipperOverlay(bool reload) {
    return LoadImageSet(FlipperOverlaySlot, kFlipperOverlayFile, nullptr, reload);
}

}  // namespace

// Renews the picture sets and the overlay; masks, depth frames and threshold sets stay as
// LoadFlipperAssets left them.
int ReloadFlipperAnimations() {
    int ok = 1;
    for (const FlipperRecord& f : Flippers)
        if (!LoadFlipperImageSets(f, true)) ok = 0;
    if (!LoadFlipperOverlay(true)) ok = 0;
    return ok;
}

int LoadFlipperAssets() {
    int ok = 1;
    for (FlipperRecord& f : Flippers) {
        // A sharing flipper copies the geometry and loads no mask of its own.
        if (f.ShareIndex == 0 || f.ShareIndex == 1) {
            const FlipperRecord& from = Flippers[f.ShareIndex];
            f.Pivot = from.Pivot;
            f.HitBox = from.HitBox;
            f.CatchRect = from.CatchRect;
        } else if (!LoadFlipperMask(f)) {
            ok = 0;
        }
        BlinkLoading();
    }
    for (FlipperRecord& f : Flippers) {
        if (!LoadFlipperImageSets(f, false)) ok = 0;
        if (f.DepthFramesFile[0] && !LoadDepthMapLayers(f.DepthFramesFile, &f.DepthFrames)) ok = 0;
        // Emptied first, so that loading again does not keep old thresholds. StepFlipper looks
        // phases up in this set to decide on a redraw.
        ClearByteSet(&f.ThresholdSet);
        for (int k = 0; k < 32 && f.PhaseThresholds[k] >= 0; ++k)
            AddToByteSet(&f.ThresholdSet, f.PhaseThresholds[k]);
    }
    if (!LoadFlipperOverlay(false)) ok = 0;
    return ok;
}

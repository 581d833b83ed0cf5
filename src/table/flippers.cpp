#include "table/flippers.h"

#include <cstring>

#include "resources/score_file.h"
#include "resources/tuning.h"
#include "table/ball_step.h"

namespace {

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
    constexpr int32_t kThresholds[] = {0, 5, 11, 17, 22, 26, 28, 29, -1};

    FlipperRecord f{};
    const bool left = index == 0;
    f.Pivot = left ? FlipperPoint{428, 1931} : FlipperPoint{596, 1931};
    for (int32_t i = 0; i < FlipperPhaseCount; ++i) f.TipPoints[i] = left ? kLeftTips[i] : kRightTips[i];
    f.HitBox = left ? FlipperBox{404, 1884, 106, 100} : FlipperBox{518, 1884, 102, 100};
    f.CatchRect = left ? FlipperRect{429, 1903, 434, 1908} : FlipperRect{591, 1903, 595, 1908};
    CopyName(f.MaskFile, left ? "RES\\MASK\\F_L.IMG" : "RES\\MASK\\F_R.IMG");
    f.ShareIndex = -1;
    CopyName(f.DepthFramesFile, left ? "RES\\Z\\FL.ZS2" : "RES\\Z\\FR.ZS2");
    CopyName(f.ImageFile, left ? "RES\\ANIM\\FL.J24" : "RES\\ANIM\\FR.J24");
    f.ImageSlot = index;
    f.ExtraImages[0].Slot = -1;
    f.FramesPerState = 8;
    for (int32_t i = 0; i < 32; ++i) f.PhaseThresholds[i] = i < 9 ? kThresholds[i] : -1;
    f.IsLeft = left ? 1 : 0;
    f.InputIndex = index;
    f.HoldFactor = 3;
    return f;
}

}  // namespace

constinit FlipperRecord Flippers[2] = {MakeFlipper(0), MakeFlipper(1)};

namespace {

// The record behind a query index, or null for no flipper.
FlipperRecord* Query(int i) {
    const int m = MapFlipperIndex(i);
    if (m < 0 || m >= 2) return nullptr;
    return &Flippers[m];
}

}  // namespace

int MapFlipperIndex(int i) {
    if (i >= 2 || !MirrorModeActive) return i;
    return i + 6;
}

void GetFlipperPivot(int i, int* x, int* y) {
    const FlipperRecord* f = Query(i);
    if (!f) {
        *x = 1000000;
        *y = 1000000;
        return;
    }
    if (f->ShareIndex == 0 || f->ShareIndex == 1) f = &Flippers[f->ShareIndex];
    *x = f->Pivot.X;
    *y = f->Pivot.Y;
}

int IsFlipperMoving(int i) {
    const FlipperRecord* f = Query(i);
    if (!f) return 0;
    return f->Pressed ? f->Phase < FlipperFullStroke : f->Phase > 0;
}

int IsFlipperRising(int i) {
    const FlipperRecord* f = Query(i);
    return f && f->Pressed && f->Phase < FlipperFullStroke;
}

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
    f->Delay = f->HoldFactor > 0 ? steps * f->HoldFactor : steps * 5;
}

void SetFlipperPhase(int i, int phase) {
    FlipperRecord* f = Query(i);
    if (f) f->Phase = phase;
}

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

float GetFlipperHardness(int i, int contactSteps) {
    const FlipperRecord* f = Query(i);
    if (!f) return 0.0f;
    if (!f->Pressed) return FlipperHardDown;
    if (f->Phase >= 27 && contactSteps < MinFlipperPhaseCounterUpUpper) return FlipperHardUpUpper;
    return FlipperHard;
}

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

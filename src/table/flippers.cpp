#include "table/flippers.h"

#include <cstring>

namespace {

void CopyName(char* out, const char* name) {
    std::strncpy(out, name, 63);
    out[63] = 0;
}

FlipperRecord MakeFlipper(int index) {
    static const FlipperPoint kLeftTips[FlipperPhaseCount] = {
        {497, 1968}, {499, 1965}, {500, 1963}, {501, 1961}, {502, 1959}, {502, 1959},
        {503, 1957}, {504, 1954}, {505, 1951}, {505, 1950}, {506, 1947}, {506, 1946},
        {506, 1944}, {507, 1940}, {507, 1939}, {507, 1937}, {507, 1935}, {507, 1932},
        {507, 1930}, {506, 1929}, {506, 1927}, {506, 1924}, {505, 1923}, {505, 1919},
        {504, 1918}, {503, 1917}, {503, 1913}, {502, 1911}, {501, 1910}, {500, 1908},
    };
    static const FlipperPoint kRightTips[FlipperPhaseCount] = {
        {527, 1968}, {526, 1966}, {525, 1964}, {524, 1962}, {523, 1960}, {522, 1958},
        {522, 1957}, {521, 1955}, {520, 1952}, {520, 1951}, {519, 1948}, {519, 1946},
        {518, 1942}, {518, 1941}, {518, 1939}, {518, 1937}, {518, 1935}, {518, 1933},
        {518, 1930}, {518, 1928}, {519, 1927}, {519, 1924}, {519, 1920}, {520, 1920},
        {521, 1919}, {521, 1915}, {522, 1914}, {523, 1912}, {524, 1910}, {525, 1908},
    };
    static const int32_t kThresholds[] = {0, 5, 11, 17, 22, 26, 28, 29, -1};

    FlipperRecord f{};
    const bool left = index == 0;
    f.Pivot = left ? FlipperPoint{428, 1931} : FlipperPoint{596, 1931};
    std::memcpy(f.TipPoints, left ? kLeftTips : kRightTips, sizeof(f.TipPoints));
    f.HitBox = left ? FlipperBox{404, 1884, 106, 100} : FlipperBox{518, 1884, 102, 100};
    f.CatchRect = left ? FlipperRect{429, 1903, 434, 1908} : FlipperRect{591, 1903, 595, 1908};
    CopyName(f.MaskFile, left ? "RES\\MASK\\F_L.IMG" : "RES\\MASK\\F_R.IMG");
    f.ShareIndex = -1;
    CopyName(f.DepthFramesFile, left ? "RES\\Z\\FL.ZS2" : "RES\\Z\\FR.ZS2");
    CopyName(f.ImageFile, left ? "RES\\ANIM\\FL.J24" : "RES\\ANIM\\FR.J24");
    f.ImageSlot = index;
    f.ExtraImages[0].Slot = -1;
    f.FramesPerState = 8;
    for (int32_t i = 0; i < 32; ++i) f.PhaseThresholds[i] = -1;
    std::memcpy(f.PhaseThresholds, kThresholds, sizeof(kThresholds));
    f.IsLeft = left ? 1 : 0;
    f.InputIndex = index;
    f.HoldFactor = 3;
    return f;
}

}  // namespace

FlipperRecord Flippers[2] = {MakeFlipper(0), MakeFlipper(1)};

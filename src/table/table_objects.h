#pragma once
// The table's objects (rebounds, side gates, panels, lamps, gauges): their
// built-in definitions and the run-time copy the game rules work on.

#include <array>
#include <cstdint>

#include "graphics/depth_maps.h"

// Object types of the table's objects.
constexpr int32_t TableObjectRebound = 2;
constexpr int32_t TableObjectSideGate = 18;
constexpr int32_t TableObjectDisplay = 22;
constexpr int32_t TableObjectLamp = 3;
constexpr int32_t TableObjectGauge = 23;

// One object of the table (rebounds, side gates, panels, lamps, gauges).
struct TableObject {
    int32_t ObjectType;  // 2 rebound, 18 side gate, 22 display panel, 3 flipper lamp, 23 health gauge; 0 ends
    int32_t CentreX;     // table pixels (-1 none): sound position and hit distance
    int32_t CentreY;
    int32_t Surface;  // surface code the object answers to (-1 none)
    int32_t Link;     // -1, or an object whose x and negated y this one takes at load
    char ImageFile[64];
    int32_t ImageSlot;  // true-colour sprite slot; 256 or more: none
    char ImageMaskFile[64];
    char DepthFramesFile[64];
    int32_t FramePeriod;  // ms between animation steps
    // Run time.
    int32_t Active;
    int32_t LightRunning;
    int32_t Frame;
    int32_t ShownFrame;
    DepthLayerSet DepthFrames;
    uint32_t LastHitTime;
    uint32_t FrameTimer;
};

constexpr int32_t TableObjectCount = 256;
// The table's objects as built in; the first ten are used, the eleventh ends
// the list. They own their depth layers (the load fills them).
extern std::array<TableObject, TableObjectCount> TableObjectDefinitions;
// The run-time copy of the table's objects; its depth layers alias the
// definitions' and are never freed through it.
extern TableObject TableObjects[TableObjectCount];

// The built-in definitions again, their depth layers freed (tests and tools).
void ResetTableObjectDefinitions();

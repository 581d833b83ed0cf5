/*
 * Builds the table's ten objects at compile time and keeps them in two arrays.
 * TableObjectDefinitions starts as a copy of the constant table and receives its depth layers at
 * load, while TableObjects is the run-time copy and points at the same layers. They may therefore
 * be freed only through the definitions.
 */
#include "table/table_objects.h"

#include <cstring>

namespace {

constexpr TableObject MakeObject(int32_t type, int32_t x, int32_t y, int32_t surface, const char* file,
                                 int32_t slot, int32_t period) {
    TableObject o{};
    o.ObjectType = type;
    o.CentreX = x;
    o.CentreY = y;
    o.Surface = surface;
    // No link has to be -1, because 0 would name the first object.
    o.Link = -1;
    int32_t i = 0;
    // Copies at most 63 characters, which leaves the last of the 64 bytes for the terminator.
    for (; i < 63 && file[i]; ++i) o.ImageFile[i] = file[i];
    o.ImageFile[i] = 0;
    o.ImageSlot = slot;
    o.FramePeriod = period;
    return o;
}

constexpr std::array<TableObject, TableObjectCount> MakeDefinitions() {
    std::array<TableObject, TableObjectCount> d{};
    d[0] = MakeObject(TableObjectRebound, 408, 1800, 22, "RES\\ANIM\\REBOUNDL.J24", 30, 30);
    d[1] = MakeObject(TableObjectRebound, 610, 1800, 22, "RES\\ANIM\\REBOUNDR.J24", 31, 30);
    d[2] = MakeObject(TableObjectSideGate, 319, 1718, 18, "RES\\ANIM\\ROLL.J24", 32, 30);
    d[3] = MakeObject(TableObjectSideGate, 705, 1718, 18, "RES\\ANIM\\ROLR.J24", 33, 30);
    d[4] = MakeObject(TableObjectDisplay, -1, -1, -1, "RES\\ANIM\\DISPL.J24", 34, 50);
    d[5] = MakeObject(TableObjectDisplay, -1, -1, -1, "RES\\ANIM\\DISPR.J24", 35, 50);
    d[6] = MakeObject(TableObjectLamp, -1, -1, -1, "RES\\ANIM\\FLAMPL.J24", 38, 30);
    d[7] = MakeObject(TableObjectLamp, -1, -1, -1, "RES\\ANIM\\FLAMPR.J24", 39, 30);
    d[8] = MakeObject(TableObjectGauge, -1, -1, -1, "RES\\ANIM\\INDIL.J24", 36, 50);
    d[9] = MakeObject(TableObjectGauge, -1, -1, -1, "RES\\ANIM\\INDIR.J24", 37, 50);
    // The load walks all 256 entries, so the empty ones need their link cleared too.
    for (int32_t i = 10; i < TableObjectCount; ++i) d[i].Link = -1;
    return d;
}

constexpr std::array<TableObject, TableObjectCount> kBuiltInDefinitions = MakeDefinitions();

}  // namespace

std::array<TableObject, TableObjectCount> TableObjectDefinitions = kBuiltInDefinitions;
TableObject TableObjects[TableObjectCount] = {};

void ResetTableObjectDefinitions() {
    // Must come before the assignment, which overwrites the owning pointers.
    for (TableObject& o : TableObjectDefinitions) FreeDepthMapLayers(&o.DepthFrames);
    TableObjectDefinitions = kBuiltInDefinitions;
    // Cleared so the run-time copy keeps no pointer to the freed layers.
    std::memset(static_cast<void*>(TableObjects), 0, sizeof TableObjects);
}

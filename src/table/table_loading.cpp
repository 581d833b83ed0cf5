#include "table/table_loading.h"

TableObject TableObjects[TableObjectCount] = {};

// Start-up step; the table files are not read yet. Once the surface map is
// in, SetSoundFieldSize hands its size to the sound code, and after the table's
// tuning read ApplyTuningToBalls copies the ball values into the balls.
int32_t LoadTable() { return 1; }

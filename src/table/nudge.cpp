#include "table/nudge.h"

void UpdateNudge() {}
void WarmUpTableMaps() {}

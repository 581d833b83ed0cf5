#include "table/autoplayer.h"

void AutoPlay(int row) { (void)row; }

#include "table/table_loading.h"

// Start-up step; the table files are not read yet.
int32_t LoadTable() { return 1; }

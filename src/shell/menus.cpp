#include "shell/menus.h"

// Until the menus take messages, none is consumed.
int32_t DispatchMenuMessage(plat::WindowId, uint32_t, plat::WParam, plat::LParam) { return 0; }

#pragma once
// The sprite menus: the main menu and the pause menu driven by messages.

#include <cstdint>

#include "platform/messages.h"

// 1 when a shown menu consumed the message.
int32_t DispatchMenuMessage(plat::WindowId window, uint32_t message, plat::WParam wParam,
                            plat::LParam lParam);

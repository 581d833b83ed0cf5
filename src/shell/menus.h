#pragma once
// The sprite menus: the main menu and the pause menu driven by messages and
// drawn over the composed frame, and the continue screen.

#include <cstdint>

#include "platform/messages.h"
#include "shell/screens.h"

// The click every menu input plays.
constexpr int32_t MenuSoundSlot = 20;

// The main menu follows the saved game and the difficulty: Continue is shown
// and selectable only for a saved game of the current difficulty, and the
// skill item shows the difficulty.
void UpdateMainMenu();
// 1 for an item that can be hovered, selected and sent: at or above the first
// selectable, below the count.
int32_t IsMenuItemSelectable(const SpriteMenu* menu, int32_t i);
// The first item below the count whose rectangle holds the point, or -1.
int32_t FindMenuItemAt(const SpriteMenu* menu, int32_t x, int32_t y);
// 1 when a shown menu consumed the message.
int32_t DispatchMenuMessage(plat::WindowId window, uint32_t message, plat::WParam wParam,
                            plat::LParam lParam);
// One message for one menu; 1 when consumed (key-downs never are, so the
// window procedure still sees them).
int32_t HandleMenuMessage(SpriteMenu* menu, plat::WindowId window, uint32_t message, plat::WParam wParam,
                          plat::LParam lParam);
// The frame item i shows: 0 normal, 1 hovered, 2 pressed, 3 selected.
int32_t MenuItemFrame(const SpriteMenu* menu, int32_t i);
// The menu's items straight into the locked surface; nothing when not visible.
void DrawMenu(SpriteMenu* menu, int32_t visible);
// The composition's menu hook: the main menu, else the open pause menu;
// nothing over the splash or the quick tips.
void DrawMenus();
// (ShowLoadGameScreen, the continue screen, is declared with the commands
// that show it, in shell/commands.h.)

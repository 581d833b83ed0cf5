#pragma once
// The command dispatcher: the menus' and the timer's actions as WM_COMMAND ids.

#include <cstdint>

#include "platform/messages.h"

constexpr int32_t CommandNewGame = 101;
constexpr int32_t CommandQuitToMainMenu = 112;
constexpr int32_t CommandAttractGame = 116;
constexpr int32_t CommandContinue = 125;

// Carries out the command in the low word of wParam; unknown ids do nothing.
void OnCommand(plat::WParam wParam, plat::LParam lParam);

// The load-game screen over the table while a continued game loads; it comes
// with the menus.
void ShowLoadGameScreen();

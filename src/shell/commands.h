#pragma once
// The command dispatcher: the menus' and the timer's actions as WM_COMMAND ids.

#include <cstdint>

#include "platform/messages.h"

constexpr int32_t CommandNewGame = 101;
constexpr int32_t CommandNextDifficulty = 102;
constexpr int32_t CommandOptions = 103;
constexpr int32_t CommandHighScores = 104;
constexpr int32_t CommandHelp = 106;
constexpr int32_t CommandQuit = 107;
constexpr int32_t CommandEnterHighScore = 108;
constexpr int32_t CommandAbout = 109;
constexpr int32_t CommandReturnToGame = 110;
constexpr int32_t CommandPauseOptions = 111;
constexpr int32_t CommandQuitToMainMenu = 112;
constexpr int32_t CommandPauseQuit = 113;
constexpr int32_t CommandAttractGame = 116;
constexpr int32_t CommandRealizePalette = 120;
constexpr int32_t CommandContinue = 125;

// The help file and the about box's sound.
constexpr const char* HelpFileName = "ZEPHRANT.CHM";
constexpr int32_t AboutSoundSlot = 69;

// Carries out the command in the low word of wParam; unknown ids do nothing.
void OnCommand(plat::WParam wParam, plat::LParam lParam);

// The load-game screen over the table while a continued game loads (menus.cpp).
void ShowLoadGameScreen();

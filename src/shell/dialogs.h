#pragma once
// The dialog boxes' openers. Each returns the dialog's result; -1 when it
// could not be opened, which every caller treats as a cancel.

#include <cstdint>

#include "platform/messages.h"

// Each dialog's window while it is open, 0 while closed (the keys dialog's is
// KeysDialogWindow, with the capture in shell/input.h).
extern plat::WindowId AboutDialogWindow;
extern plat::WindowId OptionsDialogWindow;
extern plat::WindowId KeyboardDialogWindow;  // change controls
extern plat::WindowId RestoreKeysDialogWindow;
extern plat::WindowId HighScoresDialogWindow;
extern plat::WindowId ResetScoreDialogWindow;
extern plat::WindowId NewVideoModeDialogWindow;
extern plat::WindowId SendScoreDialogWindow;
extern plat::WindowId DummyDialogWindow;

void ShowOptionsDialog(int32_t videoControls);
int32_t ShowKeyboardDialog(plat::WindowId owner);
int32_t ShowKeysDialog(plat::WindowId owner, int32_t set, int32_t action);
int32_t ShowRestoreKeysDialog(plat::WindowId owner);
int32_t ShowNewVideoModeDialog(plat::WindowId owner);
void ShowHighScoresDialog(int32_t row, int32_t score);
int32_t ShowResetScoreDialog(plat::WindowId owner);
int32_t ShowAboutDialog(plat::WindowId owner);
int32_t ShowSendScoreDialog(plat::WindowId owner);
int32_t ShowDummyDialog();

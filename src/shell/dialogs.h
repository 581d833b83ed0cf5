#pragma once
// The dialog boxes: options, change controls, keys, the confirmations, high
// scores, about, send score and the invisible dummy, on the platform's dialog
// toolkit. Each opener returns the dialog's result; -1 when it could not be
// opened, which every caller treats as a cancel.

#include <cstdint>

#include "platform/messages.h"
#include "resources/score_file.h"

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

// The options dialog's working state.
extern int32_t ChoiceResolution;      // 0..2
extern int32_t ChoiceFormat;          // a DisplayFormat
extern int32_t ChoiceDepth;           // colour class 0..2
extern int32_t OptionsVideoControls;  // 0: opened from the pause menu, no video choices
extern KeyBinding KeyBindingsBackup[KeyBindingSetCount][KeyBindingsPerSet];
// The high-score dialog's: the row of a new entry (-1 none) and its score.
extern int32_t NewEntryRow;
extern int32_t NewEntryScore;

// The address the about box's link opens.
extern const char* const MakerWebAddress;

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

// Centres the dialog on its owner (the desktop without one) when it then fits
// the screen.
void CenterDialog(plat::WindowId dialog);
// In 8-bit mode realises the game palette for the dialog and returns 1; 0 otherwise.
int32_t RealizeDialogPalette(plat::WindowId dialog);
void UpdateVideoModeButtons(plat::WindowId dialog, int32_t resolution, int32_t colourClass);
// Opens a file or web address with the desktop's opener; the result is ignored.
void OpenDocument(const char* path);

// The name of a key by scan code: 1 when it has one; else "Unknown" and 0
// (also for codes outside 0..255).
int32_t DescribeKey(int32_t scanCode, char* buffer, int32_t size);
// The text of a binding, as "Keyboard 'Left Shift'", into output of
// BindingTextSize bytes; empty for an unused binding.
constexpr int32_t BindingTextSize = 128;
void DescribeBinding(int32_t device, int32_t code, char* output);

// Every dialog value back to its start (no dialog open).
void ResetDialogState();

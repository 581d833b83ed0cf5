#include "shell/dialogs.h"

#include <string>

#include "platform/backend.h"

plat::WindowId AboutDialogWindow = 0;
plat::WindowId OptionsDialogWindow = 0;
plat::WindowId KeyboardDialogWindow = 0;
plat::WindowId RestoreKeysDialogWindow = 0;
plat::WindowId HighScoresDialogWindow = 0;
plat::WindowId ResetScoreDialogWindow = 0;
plat::WindowId NewVideoModeDialogWindow = 0;
plat::WindowId SendScoreDialogWindow = 0;
plat::WindowId DummyDialogWindow = 0;

// Until the dialogs are built, each opener journals its call when headless
// and answers as a cancel.
namespace {
int32_t Journal(const std::string& line, int32_t cancel) {
    plat::headless::JournalLine("dialog " + line);
    return cancel;
}
}  // namespace

void ShowOptionsDialog(int32_t videoControls) { Journal("OPTIONS " + std::to_string(videoControls), 0); }
int32_t ShowKeyboardDialog(plat::WindowId) { return Journal("KEYBOARDDIALOG", 0); }
int32_t ShowKeysDialog(plat::WindowId, int32_t set, int32_t action) {
    return Journal("KEYSDIALOG " + std::to_string(set) + " " + std::to_string(action), 0);
}
int32_t ShowRestoreKeysDialog(plat::WindowId) { return Journal("RESTOREKEYS", 2); }
int32_t ShowNewVideoModeDialog(plat::WindowId) { return Journal("NEWVIDEOMODE", 2); }
void ShowHighScoresDialog(int32_t row, int32_t score) {
    Journal("TOPDIALOG " + std::to_string(row) + " " + std::to_string(score), 0);
}
int32_t ShowResetScoreDialog(plat::WindowId) { return Journal("RESETSCORE", 2); }
int32_t ShowAboutDialog(plat::WindowId) { return Journal("ABOUT", 2); }
int32_t ShowSendScoreDialog(plat::WindowId) { return Journal("SENDSCORE", 2); }
int32_t ShowDummyDialog() { return Journal("DUMMY", 2); }

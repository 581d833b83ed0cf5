/*
 * Runs the game's modal dialogs: options, control bindings, confirmations, high scores, about and
 * an off-screen dummy. An opener logs the request, sets whatever globals its procedure will read,
 * then blocks in Box, which registers the templates and runs the procedure until EndDialog
 * supplies the result. Each procedure offers a message to PaletteAnswer before handling it itself,
 * so palette upkeep is shared. Procedures take no parameter block: choices, capture state and the
 * new score row travel through globals, which therefore have to be set before Box is called.
 * Nested dialogs report back by result code, where 1 means accepted.
 */
#include "shell/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sound_slots.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/dialogs/dialogs.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/input.h"

// Each handle is written by its dialog's procedure on WM_INITDIALOG and zeroed by Box once the
// dialog has ended, so nonzero means open. ShowOptionsDialog and ShowKeyboardDialog rely on this
// to refuse a second copy.
plat::WindowId AboutDialogWindow = 0;
plat::WindowId OptionsDialogWindow = 0;
plat::WindowId KeyboardDialogWindow = 0;
plat::WindowId RestoreKeysDialogWindow = 0;
plat::WindowId HighScoresDialogWindow = 0;
plat::WindowId ResetScoreDialogWindow = 0;
plat::WindowId NewVideoModeDialogWindow = 0;
plat::WindowId SendScoreDialogWindow = 0;
plat::WindowId DummyDialogWindow = 0;

// The options dialog's pending video choice, kept apart from CurrentSettings until the player
// confirms it. ChoiceResolution is 0 to 2, matching radio buttons 500 to 502. ChoiceFormat is the
// finer colour format, and ChoiceDepth the class it falls in, matching buttons 600 to 602.
int32_t ChoiceResolution = 0;
int32_t ChoiceFormat = 0;
int32_t ChoiceDepth = 0;
// Zero greys out the six resolution and colour depth buttons; ShowOptionsDialog sets it from its
// argument.
int32_t OptionsVideoControls = 0;
// Holds the bindings as they were before the keyboard dialog opened. That dialog edits KeyBindings
// directly, so this copy is what makes its Cancel work.
KeyBinding KeyBindingsBackup[KeyBindingSetCount][KeyBindingsPerSet] = {};
// Row of the score being entered, 0 for first place. A value outside the table, such as -1, means
// the dialog only shows the scores; test it with HasNewEntry before adding it to a control id.
int32_t NewEntryRow = -1;
int32_t NewEntryScore = 0;

const char* const MakerWebAddress = "https://zephrant.example.org/";

namespace {

using plat::ControlKind;
using plat::ControlTemplate;
using plat::DialogTemplate;
using plat::LParam;
using plat::LResult;
using plat::WindowId;
using plat::WParam;

constexpr const char* kGameTitle = "Zephrant Pinball";
constexpr const char* kHelpFile = "ZEPHRANT.CHM";
// Has to equal CommandRealizePalette in shell/commands.h, since the main window receives it as an
// ordinary WM_COMMAND id.
constexpr uint16_t kCommandRealizePalette = 120;
constexpr int32_t kEffectsSampleSlot = 69;
constexpr int32_t kGameSampleSlot = 20;
// Top of both volume trackbars, so the attenuation settings run from 0 to 9.
constexpr int32_t kAttenuationSteps = 9;
// Longest name the player can type, in characters without the terminator; buffers that receive it
// need one byte more.
constexpr int32_t kNameLimit = 10;

constexpr uint32_t kGroup = plat::kStyleGroup;
constexpr uint32_t kDefault = plat::kStyleDefault;
constexpr uint32_t kCentre = plat::kStyleCentre;
constexpr uint32_t kHidden = plat::kStyleHidden;

// ---- templates (layouts ours; every one fits 640 x 480) ----

const ControlTemplate kOptionsControls[] = {
    {-1, ControlKind::kGroupBox, "Sound Volume", 10, 5, 200, 100, 0},
    {50, ControlKind::kCheckBox, "&Effects", 20, 28, 75, 20, 0},
    {1000, ControlKind::kTrackbar, nullptr, 95, 24, 108, 28, 0},
    {51, ControlKind::kCheckBox, "&Game", 20, 66, 75, 20, 0},
    {1001, ControlKind::kTrackbar, nullptr, 95, 62, 108, 28, 0},
    {-1, ControlKind::kGroupBox, "Graphics", 10, 112, 200, 52, 0},
    {60, ControlKind::kCheckBox, "Display &Nudge", 20, 134, 150, 20, 0},
    {-1, ControlKind::kGroupBox, "Resolution", 220, 5, 200, 80, 0},
    {500, ControlKind::kRadioButton, "Low", 230, 23, 180, 18, kGroup},
    {501, ControlKind::kRadioButton, "Medium", 230, 42, 180, 18, 0},
    {502, ControlKind::kRadioButton, "High", 230, 61, 180, 18, 0},
    {-1, ControlKind::kGroupBox, "Color Depth", 220, 90, 200, 80, 0},
    {600, ControlKind::kRadioButton, "Low", 230, 108, 180, 18, kGroup},
    {601, ControlKind::kRadioButton, "Medium", 230, 127, 180, 18, 0},
    {602, ControlKind::kRadioButton, "High", 230, 146, 180, 18, 0},
    {4, ControlKind::kButton, "&Change Controls...", 10, 180, 200, 24, 0},
    {1, ControlKind::kButton, "OK", 220, 180, 62, 24, kDefault},
    {2, ControlKind::kButton, "Cancel", 289, 180, 62, 24, 0},
    {99, ControlKind::kButton, "&Help", 358, 180, 62, 24, 0},
};

// Button ids follow BindingButtonId for set 0: 1001 plus 10 for each action, so Nudge Up, action
// 3, is 1031. The captions start empty and are filled in by RenewBindingTexts. A new button has to
// keep to this pattern, because KeyboardProc works the set and action back out of the id.
const ControlTemplate kKeyboardControls[] = {
    {-1, ControlKind::kStatic, "Left Flipper", 10, 14, 120, 18, 0},
    {1001, ControlKind::kButton, "", 135, 10, 245, 24, 0},
    {-1, ControlKind::kStatic, "Right Flipper", 10, 44, 120, 18, 0},
    {1011, ControlKind::kButton, "", 135, 40, 245, 24, 0},
    {-1, ControlKind::kStatic, "Nudge from Left", 10, 74, 120, 18, 0},
    {1021, ControlKind::kButton, "", 135, 70, 245, 24, 0},
    {-1, ControlKind::kStatic, "Nudge Up", 10, 104, 120, 18, 0},
    {1031, ControlKind::kButton, "", 135, 100, 245, 24, 0},
    {-1, ControlKind::kStatic, "Nudge from Right", 10, 134, 120, 18, 0},
    {1041, ControlKind::kButton, "", 135, 130, 245, 24, 0},
    {4, ControlKind::kButton, "Restore &Defaults...", 10, 170, 160, 24, 0},
    {1, ControlKind::kButton, "OK", 180, 200, 62, 24, kDefault},
    {2, ControlKind::kButton, "Cancel", 249, 200, 62, 24, 0},
    {99, ControlKind::kButton, "&Help", 318, 200, 62, 24, 0},
};

// Static 100 receives the prompt for the action being bound. Cancel is the sole button: a
// successful capture ends the dialog through an IDOK command that does not come from a control in
// this template.
const ControlTemplate kKeysControls[] = {
    {101, ControlKind::kStatic, "Change Control", 10, 10, 300, 18, kCentre},
    {100, ControlKind::kStatic, "", 10, 34, 300, 36, kCentre},
    {2, ControlKind::kButton, "Cancel", 124, 76, 72, 24, 0},
};

// The confirmation templates share ConfirmProc, which knows just the ids 1 and 2, so their buttons
// must keep those ids whatever their captions say.
const ControlTemplate kRestoreKeysControls[] = {
    {200, ControlKind::kStatic, "Are you sure you want to restore the default settings?", 10, 12, 320, 36,
     kCentre},
    {1, ControlKind::kButton, "OK", 90, 56, 72, 24, kDefault},
    {2, ControlKind::kButton, "Cancel", 178, 56, 72, 24, 0},
};

const ControlTemplate kNewVideoModeControls[] = {
    {200, ControlKind::kStatic, "To change Video Mode now press OK. To cancel changes press Cancel.", 10, 12,
     320, 36, kCentre},
    {1, ControlKind::kButton, "OK", 90, 56, 72, 24, kDefault},
    {2, ControlKind::kButton, "Cancel", 178, 56, 72, 24, 0},
};

const ControlTemplate kResetScoreControls[] = {
    {200, ControlKind::kStatic, "Are you sure you want to delete all high scores?", 10, 12, 320, 36, kCentre},
    {1, ControlKind::kButton, "OK", 90, 56, 72, 24, kDefault},
    {2, ControlKind::kButton, "Cancel", 178, 56, 72, 24, 0},
};

// One score row: a rank label, the name as static text (30 + i), the same name as a hidden edit
// field (40 + i) and the score (50 + i). The edit lies over the static text, and FillHighScoreRows
// shows one of the two. Rows are 22 units apart, so row 3 has its text at y = 46 + 66 = 112 and
// its edit at 109. The id ranges leave room for ten rows before they would run into each other.
#define ZEPH_ROW(i, label)                                                                                   \
    {-1, ControlKind::kStatic, label, 20, 46 + 22 * (i), 28, 18, 0},                                         \
        {30 + (i), ControlKind::kStatic, "", 50, 46 + 22 * (i), 150, 18, 0},                                 \
        {40 + (i), ControlKind::kEdit, "", 48, 43 + 22 * (i), 154, 21, kHidden | plat::kStyleAutoHScroll}, { \
        50 + (i), ControlKind::kStatic, "", 210, 46 + 22 * (i), 100, 18, 0                                   \
    }

const ControlTemplate kHighScoreControls[] = {
    {-1, ControlKind::kGroupBox, "High Scores", 10, 5, 310, 275, 0},
    {-1, ControlKind::kStatic, "Name", 50, 24, 100, 18, 0},
    {-1, ControlKind::kStatic, "Score", 210, 24, 100, 18, 0},
    ZEPH_ROW(0, "1."),
    ZEPH_ROW(1, "2."),
    ZEPH_ROW(2, "3."),
    ZEPH_ROW(3, "4."),
    ZEPH_ROW(4, "5."),
    ZEPH_ROW(5, "6."),
    ZEPH_ROW(6, "7."),
    ZEPH_ROW(7, "8."),
    ZEPH_ROW(8, "9."),
    ZEPH_ROW(9, "10."),
    {10, ControlKind::kButton, "&Reset High Scores", 10, 290, 160, 24, 0},
    {1, ControlKind::kButton, "OK", 190, 290, 62, 24, kDefault},
    {99, ControlKind::kButton, "&Help", 258, 290, 62, 24, 0},
};
#undef ZEPH_ROW

// Static 202 is filled with the version string when the dialog opens. Static 210 needs the notify
// style, as static text otherwise sends no WM_COMMAND when clicked and the link would be dead.
const ControlTemplate kAboutControls[] = {
    {200, ControlKind::kStatic, kGameTitle, 10, 10, 320, 18, kCentre},
    {202, ControlKind::kStatic, "", 10, 30, 320, 18, kCentre},
    {-1, ControlKind::kStatic, "A pinball table that is also the battlefield of a space shooter.", 10, 54,
     320, 36, kCentre},
    {-1, ControlKind::kStatic, "Made by the Zephrant developers.", 10, 92, 320, 18, kCentre},
    {210, ControlKind::kStatic, MakerWebAddress, 60, 114, 220, 18,
     kCentre | plat::kStyleNotify | plat::kStyleLink},
    {1, ControlKind::kButton, "OK", 134, 140, 72, 24, kDefault},
};

// Shown through ConfirmProc, so Yes has to be id 1 and No id 2.
const ControlTemplate kSendScoreControls[] = {
    {200, ControlKind::kStatic, "Congratulations!", 10, 10, 380, 18, kCentre},
    {201, ControlKind::kStatic, "You have beaten the first place in your local high score table!", 10, 32,
     380, 36, kCentre},
    {203, ControlKind::kStatic,
     "Would you like to send the Highest Score report to the Offical High Score Table?", 10, 70, 380, 36,
     kCentre},
    {204, ControlKind::kStatic, "This will open Internet browser window.", 10, 108, 380, 18, kCentre},
    {1, ControlKind::kButton, "&Yes", 114, 134, 72, 24, kDefault},
    {2, ControlKind::kButton, "&No", 214, 134, 72, 24, 0},
};

template <size_t N>
constexpr int32_t CountOf(const ControlTemplate (&)[N]) {
    // The size comes from the array's type, so a control added to a template is counted
    // automatically, and passing a plain pointer fails to compile.
    return static_cast<int32_t>(N);
}

// Openers find a template by the name in the first column, so that string must match the one
// passed to Box. The two numbers are the dialog's width and height, which have to be enlarged by
// hand when controls are added beyond them.
const DialogTemplate kTemplates[] = {
    {"OPTIONS", "Options", 430, 214, kOptionsControls, CountOf(kOptionsControls)},
    {"KEYBOARDDIALOG", "Change Controls", 390, 234, kKeyboardControls, CountOf(kKeyboardControls)},
    {"KEYSDIALOG", nullptr, 320, 110, kKeysControls, CountOf(kKeysControls)},
    {"RESTOREKEYS", "Restore Defaults", 340, 90, kRestoreKeysControls, CountOf(kRestoreKeysControls)},
    {"NEWVIDEOMODE", "New Video Mode", 340, 90, kNewVideoModeControls, CountOf(kNewVideoModeControls)},
    {"TOPDIALOG", kGameTitle, 330, 324, kHighScoreControls, CountOf(kHighScoreControls)},
    {"RESETSCORE", "Reset High Scores", 340, 90, kResetScoreControls, CountOf(kResetScoreControls)},
    {"ABOUT", "About Zephrant Pinball", 340, 174, kAboutControls, CountOf(kAboutControls)},
    {"SENDSCORE", kGameTitle, 400, 168, kSendScoreControls, CountOf(kSendScoreControls)},
    {"DUMMY", "A", 120, 20, nullptr, 0},
};

void RegisterTemplates() {
    // The templates are registered by address, which is fine because kTemplates is static and
    // outlives every dialog. Box calls this before each dialog, so no separate start-up step is
    // needed.
    for (const DialogTemplate& t : kTemplates) plat::RegisterDialogTemplate(&t);
}

void Journal(const std::string& line) { plat::headless::JournalLine("dialog " + line); }

// Runs a dialog; its handle is cleared afterwards.
LResult Box(const char* name, WindowId owner, plat::DialogProc proc, WindowId* handle) {
    // DialogBoxParam returns only after the procedure has called EndDialog. The handle is cleared
    // after that and not in the procedure, so code running while the dialog closes still sees it
    // as open.
    RegisterTemplates();
    const LResult r = plat::DialogBoxParam(name, owner, proc, 0);
    *handle = 0;
    return r;
}

// The top-level dialogs own the screen for their whole life.
void EnterTopLevel() {
    // Pairs with LeaveTopLevel. Dialogs opened from another dialog, such as the keyboard dialog or
    // the reset confirmation, skip this pair because their owner has already entered.
    ModalDialogDepth += 1;
    SetGdiMode(1);
}

void LeaveTopLevel() {
    SetGdiMode(0);
    // Clamped at zero so that a depth reset while a dialog was open cannot become negative on the
    // way out.
    ModalDialogDepth = std::max(0, ModalDialogDepth - 1);
}

void PostRealizePalette() {
    // Posted and not sent, so the main window realizes its palette after the current dialog
    // message has been dealt with.
    plat::PostMessage(plat::MainWindow(), plat::WM_COMMAND, kCommandRealizePalette, 0);
    PaletteRealizeRequest = 1;
}

// The palette answer every procedure gives. True when it answered the message.
bool PaletteAnswer(WindowId dialog, uint32_t message, WParam wParam, LResult* result) {
    // Returns false for messages the caller should handle itself. When it returns true, *result is
    // what the dialog procedure must return, and the procedure does nothing more with the message.
    switch (message) {
        case plat::WM_ACTIVATE:
            // Losing activation needs no palette work, so the message goes on to the procedure.
            // Gaining it is treated like a paint.
            if (wParam == plat::WA_INACTIVE) return false;
            [[fallthrough]];
        case plat::WM_PAINT:
            RealizeDialogPalette(dialog);
            plat::InvalidateWindow(plat::MainWindow());
            PostRealizePalette();
            // 0: the default painting still happens.
            *result = 0;
            return true;
        case plat::WM_PALETTECHANGED:
            // A palette change caused by this dialog stops here. Realizing again in reply to one's
            // own change would raise the same message again without end. Changes made by other
            // windows fall through and are answered by realizing this dialog's palette.
            PostRealizePalette();
            if (static_cast<WindowId>(wParam) == dialog) {
                *result = 0;
                return true;
            }
            [[fallthrough]];
        case plat::WM_QUERYNEWPALETTE: {
            const int32_t r = RealizeDialogPalette(dialog);
            // The result is 1 just in 8-bit display mode, where new palette entries alter colours
            // already on screen. The dialog, the dialogs that own it and then the main window are
            // all redrawn. With the reset confirmation open over the high scores, the loop covers
            // both before it reaches the main window, which is not a dialog.
            if (r == 1) {
                for (WindowId w = dialog; w != 0 && plat::IsDialog(w); w = plat::WindowOwner(w))
                    plat::InvalidateWindow(w);
                plat::InvalidateWindow(plat::MainWindow());
            }
            PostRealizePalette();
            *result = r;
            return true;
        }
        default:
            return false;
    }
}

LResult HelpAnswer(const char* topic) {
    // The game window is minimized first so that it does not cover the help window. The 1 tells
    // the dialog code that the message was handled.
    plat::MinimizeMainWindow();
    plat::OpenHelp(kHelpFile, topic);
    return 1;
}

int32_t ColourClassOf(int32_t format, int32_t keep) {
    // Maps a display format to a colour depth button: 0 gives Low, 1 and 2 give Medium, 3 and 4
    // give High. So format 4 selects class 2, button 602. An unknown format leaves the current
    // class, passed as keep, unchanged.
    if (format == 0) return 0;
    if (format == 1 || format == 2) return 1;
    if (format == 3 || format == 4) return 2;
    return keep;
}

// A name may fill all PlayerNameSize bytes with no terminator, so the length is bounded here
// before the text is used as a C string.
std::string BoundedName(const char* name) { return std::string(name, strnlen(name, PlayerNameSize)); }

// ---- options ----

void PlaySample(int32_t slot, int32_t* groupOn) {
    // The sample plays even with its group off: switched on for this one call.
    const int32_t was = *groupOn;
    *groupOn = 1;
    // The group flag is set back right after the call, so previewing a muted group does not turn
    // it on for good.
    PlaySoundAt(slot, TableCentreX, TableTopY, 0.0f, 1, 0);
    *groupOn = was;
}

LResult OptionsProc(WindowId dialog, uint32_t message, WParam wParam, LParam lParam) {
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    Settings& s = CurrentSettings;
    switch (message) {
        case plat::WM_INITDIALOG: {
            OptionsDialogWindow = dialog;
            CenterDialog(dialog);
            plat::CheckDlgButton(dialog, 50, s.EffectsSoundOn != 0);
            plat::CheckDlgButton(dialog, 51, s.GameSoundOn != 0);
            plat::CheckDlgButton(dialog, 60, s.DisplayNudge != 0);
            ChoiceResolution = s.ResolutionSetting;
            ChoiceFormat = s.ColourDepthSetting;
            // Takes both choices by address and may adjust them to a mode that can be used, so the
            // colour class is worked out from the format only afterwards. Every change of choice
            // below repeats the same three steps: choose, classify, update the buttons.
            ChooseVideoMode(&ChoiceResolution, &ChoiceFormat);
            ChoiceDepth = ColourClassOf(ChoiceFormat, ChoiceDepth);
            UpdateVideoModeButtons(dialog, ChoiceResolution, ChoiceDepth);
            plat::TrackbarSetRange(dialog, 1000, 0, kAttenuationSteps);
            plat::TrackbarSetPos(dialog, 1000, s.EffectsSoundAttenuation);
            plat::TrackbarSetRange(dialog, 1001, 0, kAttenuationSteps);
            plat::TrackbarSetPos(dialog, 1001, s.GameSoundAttenuation);
            // Has to come after UpdateVideoModeButtons, which enables buttons of its own accord.
            // Once these are disabled no radio click arrives, so nothing enables them again.
            if (OptionsVideoControls == 0) {
                for (int32_t id : {500, 501, 502, 600, 601, 602}) plat::EnableDlgItem(dialog, id, false);
            }
            return 1;
        }
        case plat::WM_HSCROLL:
        case plat::WM_VSCROLL: {
            // Here lParam carries the trackbar's control id, where a native Win32 scroll message
            // would carry a window handle.
            const int32_t id = static_cast<int32_t>(lParam);
            if (id == 1000) {
                // The new level is stored before the sample is played, so the setting is already
                // up to date when the sound starts.
                s.EffectsSoundAttenuation = plat::TrackbarGetPos(dialog, 1000);
                PlaySample(kEffectsSampleSlot, &s.EffectsSoundOn);
            } else if (id == 1001) {
                s.GameSoundAttenuation = plat::TrackbarGetPos(dialog, 1001);
                PlaySample(kGameSampleSlot, &s.GameSoundOn);
            }
            return 1;
        }
        case plat::WM_HELP:
            return HelpAnswer("::/Settings.htm");
        case plat::WM_COMMAND: {
            const int32_t id = plat::LowWord(wParam);
            if (id >= 500 && id <= 502) {
                ChoiceResolution = id - 500;
                ChooseVideoMode(&ChoiceResolution, &ChoiceFormat);
                ChoiceDepth = ColourClassOf(ChoiceFormat, ChoiceDepth);
                UpdateVideoModeButtons(dialog, ChoiceResolution, ChoiceDepth);
                return 1;
            }
            if (id >= 600 && id <= 602) {
                ChoiceDepth = id - 600;
                // Each class above Low covers two formats. A format already in the clicked class
                // is kept; otherwise the higher one is taken. Clicking Medium with format 1 keeps
                // 1, while clicking it with format 4 gives 2.
                if (id == 600) ChoiceFormat = 0;
                if (id == 601 && ChoiceFormat != 1 && ChoiceFormat != 2) ChoiceFormat = 2;
                if (id == 602 && ChoiceFormat != 3 && ChoiceFormat != 4) ChoiceFormat = 4;
                ChooseVideoMode(&ChoiceResolution, &ChoiceFormat);
                ChoiceDepth = ColourClassOf(ChoiceFormat, ChoiceDepth);
                UpdateVideoModeButtons(dialog, ChoiceResolution, ChoiceDepth);
                return 1;
            }
            switch (id) {
                case 4:
                    // The keyboard dialog writes straight into KeyBindings, so the old set is
                    // saved first and copied back unless the dialog returns 1. That also undoes a
                    // Restore Defaults made before cancelling.
                    std::memcpy(KeyBindingsBackup, KeyBindings, sizeof KeyBindingsBackup);
                    if (ShowKeyboardDialog(dialog) != 1)
                        std::memcpy(KeyBindings, KeyBindingsBackup, sizeof KeyBindingsBackup);
                    return 1;
                case 99:
                    return HelpAnswer("::/Settings.htm");
                case plat::IDOK: {
                    s.EffectsSoundOn = plat::IsDlgButtonChecked(dialog, 50) ? 1 : 0;
                    s.GameSoundOn = plat::IsDlgButtonChecked(dialog, 51) ? 1 : 0;
                    s.DisplayNudge = plat::IsDlgButtonChecked(dialog, 60) ? 1 : 0;
                    s.EffectsSoundAttenuation = plat::TrackbarGetPos(dialog, 1000);
                    s.GameSoundAttenuation = plat::TrackbarGetPos(dialog, 1001);
                    // The buttons are read again so that the final choice matches what is shown on
                    // screen.
                    for (int32_t k = 0; k < 3; ++k)
                        if (plat::IsDlgButtonChecked(dialog, 500 + k)) ChoiceResolution = k;
                    for (int32_t k = 0; k < 3; ++k) {
                        if (!plat::IsDlgButtonChecked(dialog, 600 + k)) continue;
                        // Asks for a format of the checked class at this resolution. If there is
                        // none, ChooseVideoMode settles on a workable pair instead.
                        if (!FormatForColourClass(ChoiceResolution, k, &ChoiceFormat))
                            ChooseVideoMode(&ChoiceResolution, &ChoiceFormat);
                    }
                    ChooseVideoMode(&ChoiceResolution, &ChoiceFormat);
                    // The confirmation appears only if the mode really differs from the stored
                    // one. Refusing it keeps the old mode but still saves the sound and nudge
                    // settings and closes the dialog. VideoModeChanged tells the code that opened
                    // the options that a new mode was accepted.
                    if (ChoiceResolution != s.ResolutionSetting || ChoiceFormat != s.ColourDepthSetting) {
                        if (ShowNewVideoModeDialog(dialog) == 1) {
                            s.ResolutionSetting = ChoiceResolution;
                            s.ColourDepthSetting = ChoiceFormat;
                            VideoModeChanged = 1;
                        }
                    }
                    SaveScoreFile();
                    plat::EndDialog(dialog, 1);
                    return 1;
                }
                case plat::IDCANCEL:
                    plat::EndDialog(dialog, 2);
                    return 1;
                default:
                    return 0;
            }
        }
        default:
            return 0;
    }
}

// ---- change controls and keys ----

int32_t BindingButtonId(int32_t set, int32_t action) { return 1001 + 10 * action + 100 * set; }

void RenewBindingTexts(WindowId dialog) {
    char text[BindingTextSize];
    // Covers both binding sets and every action up to and including ActionStart.
    for (int32_t set = 0; set < 2; ++set)
        for (int32_t action = 0; action <= ActionStart; ++action) {
            DescribeBinding(KeyBindings[set][action].Device, KeyBindings[set][action].Code, text);
            plat::SetDlgItemText(dialog, BindingButtonId(set, action), text);
        }
}

bool IsBindingButton(int32_t id) {
    // Accepts only ids that BindingButtonId can produce. For 1121 the remainder is 21, so the last
    // digit is 1, the action is 2 and the hundreds digit is 1 for set 1. An id such as 1025 fails
    // on its last digit.
    if (id < 1001 || id > 1151) return false;
    const int32_t rest = id % 100;
    return rest % 10 == 1 && rest / 10 <= ActionStart && (id / 100) % 10 <= 1;
}

LResult KeyboardProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    switch (message) {
        case plat::WM_INITDIALOG:
            KeyboardDialogWindow = dialog;
            CenterDialog(dialog);
            RenewBindingTexts(dialog);
            return 1;
        case plat::WM_HELP:
            return HelpAnswer("::/Controls.htm");
        case plat::WM_COMMAND: {
            const int32_t id = plat::LowWord(wParam);
            if (IsBindingButton(id)) {
                // Undoes BindingButtonId: 1121 % 1000 is 121, above 100, so set 1; 1121 / 10 is
                // 112, whose last digit is action 2. Id 1041 gives set 0, action 4.
                const int32_t set = id % 1000 > 100 ? 1 : 0;
                const int32_t action = (id / 10) % 10;
                if (ShowKeysDialog(dialog, set, action) == 1) {
                    char text[BindingTextSize];
                    DescribeBinding(KeyBindings[set][action].Device, KeyBindings[set][action].Code, text);
                    plat::SetDlgItemText(dialog, id, text);
                }
                // Puts the focus back on the button just used. It is posted so that it takes
                // effect after this command has finished.
                plat::PostMessage(dialog, plat::WM_NEXTDLGCTL, static_cast<WParam>(id), 1);
                return 1;
            }
            switch (id) {
                case 4:
                    if (ShowRestoreKeysDialog(dialog) == 1) {
                        // Replaces both sets in KeyBindings at once. The change can still be taken
                        // back by Cancel, because OptionsProc holds the earlier bindings.
                        std::memcpy(KeyBindings, DefaultKeyBindings,
                                    sizeof(KeyBinding) * KeyBindingSetCount * KeyBindingsPerSet);
                        RenewBindingTexts(dialog);
                    }
                    return 1;
                case 99:
                    return HelpAnswer("::/Controls.htm");
                case plat::IDOK:
                    plat::EndDialog(dialog, 1);
                    return 1;
                case plat::IDCANCEL:
                    plat::EndDialog(dialog, 0);
                    return 1;
                default:
                    return 0;
            }
        }
        default:
            return 0;
    }
}

LResult KeysProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    // Any change of activation makes the capture wait again.
    if (message == plat::WM_ACTIVATE) CaptureSettleTicks = 5;
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    switch (message) {
        case plat::WM_INITDIALOG: {
            KeysDialogWindow = dialog;
            char prompt[256];
            // Prompts start at string 400, one for each action, so action 2 shows string 402.
            // CaptureAction must be set before the dialog opens, which ShowKeysDialog does.
            plat::LoadString(static_cast<uint32_t>(400 + CaptureAction), prompt, sizeof prompt);
            plat::SetDlgItemText(dialog, 100, prompt);
            CenterDialog(dialog);
            return 1;
        }
        case plat::WM_COMMAND: {
            const int32_t id = plat::LowWord(wParam);
            if (id == plat::IDOK) plat::EndDialog(dialog, 1);
            if (id == plat::IDCANCEL) plat::EndDialog(dialog, 0);
            return 1;
        }
        default:
            return 0;
    }
}

// ---- the confirmations: OK or Yes 1, Cancel or No 2 ----

template <WindowId* Handle>
LResult ConfirmProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    // The handle's address is a template argument, so each confirmation gets its own copy of this
    // procedure that records its own window. An opener must pass the same variable to Box, or the
    // handle would never be cleared.
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    if (message == plat::WM_INITDIALOG) {
        *Handle = dialog;
        CenterDialog(dialog);
        return 1;
    }
    if (message == plat::WM_COMMAND) {
        const int32_t id = plat::LowWord(wParam);
        if (id == plat::IDOK) plat::EndDialog(dialog, 1);
        if (id == plat::IDCANCEL) plat::EndDialog(dialog, 2);
        return 1;
    }
    return 0;
}

// ---- high scores ----

void FillHighScoreRows(WindowId dialog) {
    // e is the table entry to show and i the row on screen; they part at the new entry's row. With
    // NewEntryRow 3, rows 0 to 2 show entries 0 to 2, row 3 becomes the edit field, and row 4
    // shows entry 3. The last entry drops off the display, while HighScoreTable itself is left as
    // it is.
    int32_t e = 0;
    for (int32_t i = 0; i < HighScoreCount; ++i) {
        const std::string name = BoundedName(HighScoreTable[e].Name);
        plat::SetDlgItemText(dialog, 40 + i, name.c_str());
        plat::SetDlgItemText(dialog, 30 + i, name.c_str());
        plat::SetDlgItemText(dialog, 50 + i, FormatThousands("", HighScoreTable[e].Score));
        e += 1;
        if (i == NewEntryRow) {
            // The entries from here on move one row down.
            plat::ShowDlgItem(dialog, 30 + i, false);
            plat::ShowDlgItem(dialog, 40 + i, true);
            // Steps back so that the entry displaced from this row is shown in the next one. The
            // text just written here is replaced by HighScoresProc with the player's name and new
            // score.
            e -= 1;
        } else {
            plat::ShowDlgItem(dialog, 40 + i, false);
            plat::ShowDlgItem(dialog, 30 + i, true);
        }
    }
}

// Guards every use of 40 + NewEntryRow and 50 + NewEntryRow, which would otherwise address some
// other control when no score is being entered.
bool HasNewEntry() { return NewEntryRow >= 0 && NewEntryRow < HighScoreCount; }

LResult HighScoresProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    switch (message) {
        case plat::WM_INITDIALOG:
            HighScoresDialogWindow = dialog;
            FillHighScoreRows(dialog);
            CenterDialog(dialog);
            if (!HasNewEntry()) {
                // WM_INITDIALOG returns 0 here because the focus was set by hand; returning
                // nonzero would let the dialog code move it to the default control.
                plat::SetDlgFocus(dialog, plat::IDOK);
                return 0;
            }
            plat::EditLimitText(dialog, 40 + NewEntryRow, kNameLimit);
            // Must follow FillHighScoreRows, which has put an old entry's name and score into this
            // row.
            plat::SetDlgItemText(dialog, 40 + NewEntryRow, BoundedName(CurrentPlayerName).c_str());
            plat::SetDlgItemText(dialog, 50 + NewEntryRow, FormatThousands("", NewEntryScore));
            plat::SetDlgFocus(dialog, 40 + NewEntryRow);
            // Resetting is barred while a new score is being entered, since it would remove the
            // table the row was chosen from.
            plat::EnableDlgItem(dialog, 10, false);
            return 0;
        case plat::WM_HELP:
            return HelpAnswer("::/Instruction.htm#High_Scores");
        case plat::WM_COMMAND: {
            const int32_t id = plat::LowWord(wParam), code = plat::HighWord(wParam);
            if (HasNewEntry() && id == 40 + NewEntryRow) {
                // The input method is detached while the name field has the focus, so typed keys
                // arrive as plain characters, and restored as soon as the focus leaves.
                if (code == plat::EN_SETFOCUS) plat::DetachInputMethod();
                if (code == plat::EN_KILLFOCUS) plat::RestoreInputMethod();
                return 1;
            }
            switch (id) {
                case plat::IDOK:
                    if (HasNewEntry()) {
                        char name[kNameLimit + 1];
                        plat::GetDlgItemText(dialog, 40 + NewEntryRow, name, sizeof name);
                        // Clearing the whole buffer first leaves no tail of a longer earlier name.
                        // OK stores just the name here; the score table is not changed.
                        std::memset(CurrentPlayerName, 0, PlayerNameSize);
                        std::memcpy(CurrentPlayerName, name, strnlen(name, kNameLimit));
                    }
                    plat::EndDialog(dialog, 1);
                    return 1;
                case plat::IDCANCEL:
                    plat::EndDialog(dialog, 2);
                    return 1;
                case 10:
                    // The row is cleared before the refill because FillHighScoreRows reads it to
                    // decide which row is editable. The emptied table is then saved at once, so
                    // closing the dialog does not bring the scores back.
                    if (ShowResetScoreDialog(dialog) == 1) {
                        NewEntryRow = -1;
                        ClearHighScores();
                        FillHighScoreRows(dialog);
                        SaveScoreFile();
                    }
                    return 1;
                case 99:
                    return HelpAnswer("::/Instruction.htm#High_Scores");
                default:
                    return 0;
            }
        }
        default:
            return 0;
    }
}

// ---- about ----

LResult AboutProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    if (message == plat::WM_INITDIALOG) {
        AboutDialogWindow = dialog;
        char version[128];
        plat::LoadString(110, version, sizeof version);
        plat::SetDlgItemText(dialog, 202, version);
        CenterDialog(dialog);
        return 1;
    }
    if (message == plat::WM_COMMAND) {
        const int32_t id = plat::LowWord(wParam);
        if (id == 210) {
            // The game gets out of the way before the browser opens. The two pauses block this
            // thread for at least a second in total, during which the dialog does not respond.
            plat::MinimizeMainWindow();
            plat::SleepMs(500);
            OpenDocument(MakerWebAddress);
            plat::SleepMs(500);
            plat::InvalidateWindow(plat::MainWindow());
        }
        if (id == plat::IDOK) plat::EndDialog(dialog, 1);
        if (id == plat::IDCANCEL) plat::EndDialog(dialog, 2);
        return 1;
    }
    return 0;
}

// ---- dummy ----

LResult DummyProc(WindowId dialog, uint32_t message, WParam wParam, LParam) {
    LResult answer = 0;
    if (PaletteAnswer(dialog, message, wParam, &answer)) return answer;
    if (message == plat::WM_INITDIALOG) {
        DummyDialogWindow = dialog;
        plat::WindowRect r;
        plat::GetWindowRect(dialog, &r);
        // Moved off the screen at its own size, so the player does not see it.
        plat::MoveWindow(dialog, -1000, -1000, r.right - r.left, r.bottom - r.top);
        // The dialog closes itself, but through a posted message: it is fully created and enters
        // its message loop before it ends with result 2.
        plat::PostMessage(dialog, plat::WM_COMMAND, plat::IDCANCEL, 0);
        return 1;
    }
    if (message == plat::WM_COMMAND && plat::LowWord(wParam) == plat::IDCANCEL) {
        plat::EndDialog(dialog, 2);
        return 1;
    }
    return 0;
}

}  // namespace

// ---- openers ----

void ShowOptionsDialog(int32_t videoControls) {
    Journal("OPTIONS " + std::to_string(videoControls));
    // Tested before any state is touched, so a second request cannot clear VideoModeChanged or
    // alter the video controls of the dialog already open. The request has been logged by then
    // either way.
    if (OptionsDialogWindow) return;
    // Cleared on each opening, so afterwards the flag speaks for this run of the dialog alone.
    VideoModeChanged = 0;
    OptionsVideoControls = videoControls;
    EnterTopLevel();
    Box("OPTIONS", plat::MainWindow(), OptionsProc, &OptionsDialogWindow);
    LeaveTopLevel();
}

int32_t ShowKeyboardDialog(WindowId owner) {
    Journal("KEYBOARDDIALOG");
    // Returning 0 reads as a cancel, which makes OptionsProc put the saved bindings back.
    if (KeyboardDialogWindow) return 0;
    return static_cast<int32_t>(Box("KEYBOARDDIALOG", owner, KeyboardProc, &KeyboardDialogWindow));
}

int32_t ShowKeysDialog(WindowId owner, int32_t set, int32_t action) {
    Journal("KEYSDIALOG " + std::to_string(set) + " " + std::to_string(action));
    // The capture state has to be complete before Box, which does not return until the capture has
    // ended. The slot is given by CaptureSet and CaptureAction, and the settle count holds the
    // capture back at first.
    KeyCaptureArmed = 1;
    CaptureSettleTicks = 5;
    CaptureSet = set;
    CaptureAction = action;
    // The capture reads the keyboard itself; keys must not work the dialog
    // too (Escape would cancel on its press instead of its release).
    plat::BlockDialogKeyboard(true);
    const LResult r = Box("KEYSDIALOG", owner, KeysProc, &KeysDialogWindow);
    // Undone on every result, since a block left in place would stop the keyboard from working the
    // dialogs that follow. Disarming then ends the capture, and the keyboard dialog is made active
    // again if it is open.
    plat::BlockDialogKeyboard(false);
    KeyCaptureArmed = 0;
    CaptureSettleTicks = 0;
    if (KeyboardDialogWindow) plat::SetActiveWindow(KeyboardDialogWindow);
    return static_cast<int32_t>(r);
}

int32_t ShowRestoreKeysDialog(WindowId owner) {
    Journal("RESTOREKEYS");
    return static_cast<int32_t>(
        Box("RESTOREKEYS", owner, ConfirmProc<&RestoreKeysDialogWindow>, &RestoreKeysDialogWindow));
}

int32_t ShowNewVideoModeDialog(WindowId owner) {
    Journal("NEWVIDEOMODE");
    return static_cast<int32_t>(
        Box("NEWVIDEOMODE", owner, ConfirmProc<&NewVideoModeDialogWindow>, &NewVideoModeDialogWindow));
}

void ShowHighScoresDialog(int32_t row, int32_t score) {
    Journal("TOPDIALOG " + std::to_string(row) + " " + std::to_string(score));
    // Rows 0 to 9 open the table for a new name, and a negative row opens it for viewing. A row
    // past the tenth means the score did not reach the table, so no dialog appears.
    if (row > 9) return;
    NewEntryRow = row;
    NewEntryScore = score;
    EnterTopLevel();
    Box("TOPDIALOG", plat::MainWindow(), HighScoresProc, &HighScoresDialogWindow);
    LeaveTopLevel();
}

int32_t ShowResetScoreDialog(WindowId owner) {
    Journal("RESETSCORE");
    return static_cast<int32_t>(
        Box("RESETSCORE", owner, ConfirmProc<&ResetScoreDialogWindow>, &ResetScoreDialogWindow));
}

int32_t ShowAboutDialog(WindowId owner) {
    Journal("ABOUT");
    EnterTopLevel();
    const LResult r = Box("ABOUT", owner, AboutProc, &AboutDialogWindow);
    LeaveTopLevel();
    return static_cast<int32_t>(r);
}

int32_t ShowSendScoreDialog(WindowId owner) {
    Journal("SENDSCORE");
    // Entered as a top-level dialog of its own. The result is 1 for Yes and 2 for No, and acting
    // on it is left to the caller.
    EnterTopLevel();
    const LResult r = Box("SENDSCORE", owner, ConfirmProc<&SendScoreDialogWindow>, &SendScoreDialogWindow);
    LeaveTopLevel();
    return static_cast<int32_t>(r);
}

int32_t ShowDummyDialog() {
    Journal("DUMMY");
    // Switches the GDI mode by itself, without EnterTopLevel, so ModalDialogDepth does not count
    // this short-lived dialog.
    SetGdiMode(1);
    const LResult r = Box("DUMMY", plat::MainWindow(), DummyProc, &DummyDialogWindow);
    SetGdiMode(0);
    return static_cast<int32_t>(r);
}

// ---- helpers ----

void CenterDialog(WindowId dialog) {
    plat::WindowRect d;
    if (!plat::GetWindowRect(dialog, &d)) return;
    // Centres on the owner if there is one, otherwise on the desktop. A 340 by 90 window over an
    // owner spanning 0,0 to 640,480 goes to x = 150, y = 195.
    plat::WindowRect p{0, 0, plat::DesktopWidth(), plat::DesktopHeight()};
    const WindowId owner = plat::WindowOwner(dialog);
    if (owner) plat::GetWindowRect(owner, &p);
    const int32_t w = d.right - d.left, h = d.bottom - d.top;
    const int32_t x = p.left + (p.right - p.left - w) / 2;
    const int32_t y = p.top + (p.bottom - p.top - h) / 2;
    // Moves the dialog only if it would lie wholly on the desktop; otherwise it stays where it was
    // created.
    if (x >= 0 && y >= 0 && x + w <= plat::DesktopWidth() && y + h <= plat::DesktopHeight())
        plat::MoveWindow(dialog, x, y, w, h);
}

int32_t RealizeDialogPalette(WindowId) {
    // Only an 8-bit display has a palette to realize. PaletteAnswer takes the 1 as a sign that
    // windows need redrawing.
    if (Display.format != kDisplayFormat8Bit) return 0;
    plat::RealizeGdiPalette(GamePaletteHandle);
    return 1;
}

void UpdateVideoModeButtons(WindowId dialog, int32_t resolution, int32_t colourClass) {
    // The current resolution stays enabled whatever formats it has, so the selected button is
    // never greyed out by this function.
    plat::EnableDlgItem(dialog, 500 + resolution, true);
    int32_t format = 0;
    for (int32_t k = 0; k < 3; ++k)
        plat::EnableDlgItem(dialog, 600 + k, FormatForColourClass(resolution, k, &format) != 0);
    for (int32_t q = 0; q < 3; ++q) {
        if (q == resolution) continue;
        bool any = false;
        // Another resolution is offered if at least one of the three classes works with it, even
        // if the current class does not. Clicking it then lets ChooseVideoMode find a matching
        // format.
        for (int32_t k = 0; k < 3; ++k) any = any || FormatForColourClass(q, k, &format) != 0;
        plat::EnableDlgItem(dialog, 500 + q, any);
    }
    plat::CheckRadioButton(dialog, 500, 502, 500 + resolution);
    plat::CheckRadioButton(dialog, 600, 602, 600 + colourClass);
}

void OpenDocument(const char* path) {
    if (path) plat::OpenDocument(path);
}

int32_t DescribeKey(int32_t scanCode, char* buffer, int32_t size) {
    // With no buffer nothing is written. Otherwise the result is 1 when a real key name was found
    // and 0 when the fallback text was used.
    if (!buffer || size <= 0) return 0;
    // Codes from the score file are not trusted: outside the table is "Unknown".
    if (scanCode < 0 || scanCode > 255) {
        plat::LoadString(1255, buffer, size);
        return 0;
    }
    // Japanese users get names from the string table, at 1000 plus the scan code, in place of the
    // system's key names; code 28 uses string 1028.
    if (plat::UserLanguageIsJapanese())
        return plat::LoadString(static_cast<uint32_t>(1000 + scanCode), buffer, size) > 0 ? 1 : 0;
    plat::LParam value = static_cast<plat::LParam>(scanCode) << 16;
    // Builds a value laid out like a keystroke message's lParam: scan code from bit 16,
    // extended-key flag in bit 24. Codes above 128 stand for extended keys, so 200 becomes scan
    // code 72 with the flag set, which names the arrow key and not the numeric pad key.
    if (scanCode > 128) value = (static_cast<plat::LParam>(scanCode & 0x7F) << 16) | (plat::LParam{1} << 24);
    if (plat::KeyNameText(value, buffer, size) > 0) return 1;
    plat::LoadString(1255, buffer, size);
    return 0;
}

void DescribeBinding(int32_t device, int32_t code, char* output) {
    if (!output) return;
    // Set to empty first, so a device that is neither keyboard nor joystick yields an empty
    // caption. The output buffer must hold BindingTextSize bytes.
    output[0] = 0;
    char format[BindingTextSize];
    char name[BindingTextSize];
    if (device == DeviceKeyboard) {
        plat::LoadString(900, format, sizeof format);
        DescribeKey(code, name, sizeof name);
    } else if (device == DeviceJoystick1 || device == DeviceJoystick2) {
        plat::LoadString(device == DeviceJoystick1 ? 901 : 902, format, sizeof format);
        // Joystick codes 0 to 63 have names at strings 2000 to 2063, so code 5 uses 2005. Anything
        // outside shares string 2064, which keeps a bad code from reaching unrelated strings.
        const uint32_t id = (code < 0 || code >= 64) ? 2064u : 2000u + static_cast<uint32_t>(code);
        plat::LoadString(id, name, sizeof name);
    } else {
        return;
    }
    std::snprintf(output, BindingTextSize, format, name);
}

void ResetDialogState() {
    // Resets the variables alone and closes no window, so it belongs where no dialog is running.
    AboutDialogWindow = OptionsDialogWindow = KeyboardDialogWindow = RestoreKeysDialogWindow = 0;
    HighScoresDialogWindow = ResetScoreDialogWindow = NewVideoModeDialogWindow = SendScoreDialogWindow = 0;
    DummyDialogWindow = 0;
    ChoiceResolution = ChoiceFormat = ChoiceDepth = OptionsVideoControls = 0;
    std::memset(KeyBindingsBackup, 0, sizeof KeyBindingsBackup);
    // Not 0 like the rest, since 0 would mean a new entry in first place.
    NewEntryRow = -1;
    NewEntryScore = 0;
}

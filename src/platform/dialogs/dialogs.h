// Modal dialog boxes: the program's own small toolkit, drawn in software into
// the screen picture over whatever the main window painted behind them, the
// same way on both backends.
//
// A dialog is built from a template (plain data: caption, size, controls) and
// runs a dialog procedure. DialogBoxParam runs a modal loop until EndDialog:
// it pumps the platform (the headless script runs when the loop is idle),
// gives the timer and every main-window message to the main window's
// procedure, routes keys and clicks to the active dialog, and repaints the
// main window and then the open dialogs, bottom to top, when anything changed.
//
// The procedure gets WM_INITDIALOG (lParam the opener's value), WM_COMMAND
// (low word the control id, high word BN_CLICKED, EN_SETFOCUS or
// EN_KILLFOCUS; IDOK for Enter, IDCANCEL for Escape), WM_HSCROLL from
// trackbars (low word the scroll code, lParam the trackbar's id), WM_ACTIVATE
// on real changes of the active window only, WM_HELP on F1, and WM_PAINT only
// when the dialog itself was invalidated. Its answer: nonzero when it handled
// the message (for WM_INITDIALOG: nonzero lets the toolkit put the focus on the
// first control that takes it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"

namespace plat {

enum class ControlKind : uint8_t { kStatic, kGroupBox, kButton, kCheckBox, kRadioButton, kEdit, kTrackbar };

// Control styles.
inline constexpr uint32_t kStyleDefault = 1u << 0;      // push button: the one Enter presses
inline constexpr uint32_t kStyleDisabled = 1u << 1;     // starts disabled
inline constexpr uint32_t kStyleHidden = 1u << 2;       // starts hidden
inline constexpr uint32_t kStyleGroup = 1u << 3;        // first radio button of a group
inline constexpr uint32_t kStyleNotify = 1u << 4;       // static: a click sends WM_COMMAND
inline constexpr uint32_t kStyleAutoHScroll = 1u << 5;  // edit: scrolls to keep the caret in view
inline constexpr uint32_t kStyleCentre = 1u << 6;       // static: text centred
inline constexpr uint32_t kStyleLink = 1u << 7;         // static: drawn as a link

struct ControlTemplate {
    int32_t id;  // -1: none (labels)
    ControlKind kind;
    const char* text;
    int32_t x, y, width, height;  // pixels inside the dialog's client area
    uint32_t style;
};

struct DialogTemplate {
    const char* name;
    const char* caption;    // nullptr: no caption bar
    int32_t width, height;  // client area
    const ControlTemplate* controls;
    int32_t controlCount;
};

// WM_ACTIVATE's wParam.
inline constexpr WParam WA_INACTIVE = 0;
inline constexpr WParam WA_ACTIVE = 1;
// WM_HSCROLL codes of a trackbar.
inline constexpr uint16_t TB_LINEUP = 0;
inline constexpr uint16_t TB_LINEDOWN = 1;
inline constexpr uint16_t TB_PAGEUP = 2;
inline constexpr uint16_t TB_PAGEDOWN = 3;
inline constexpr uint16_t TB_THUMBTRACK = 5;
inline constexpr uint16_t TB_TOP = 6;
inline constexpr uint16_t TB_BOTTOM = 7;
// A click on a static with kStyleNotify.
inline constexpr uint16_t STN_CLICKED = 0;

using DialogProc = LResult (*)(WindowId dialog, uint32_t message, WParam wParam, LParam lParam);

// Templates are looked up by name; registering a name again replaces it.
void RegisterDialogTemplate(const DialogTemplate* dialogTemplate);
const DialogTemplate* FindDialogTemplate(const char* name);

// Runs the dialog modally and returns EndDialog's value. -1 when it cannot be
// built (unknown template, no font: one trace line "dialogs: ..."), or once the
// program is quitting. A quit taken while dialogs are open ends every one of
// them with 0 and is posted again for the next loop out.
LResult DialogBoxParam(const char* templateName, WindowId owner, DialogProc proc, LParam param);
void EndDialog(WindowId dialog, LResult result);
bool IsDialog(WindowId dialog);
int32_t OpenDialogCount();
// The open dialog on top (the one that takes input), 0 when none.
WindowId TopDialog();
const char* DialogTemplateName(WindowId dialog);

// Controls, addressed by the dialog and the control id. Calls on an unknown
// dialog or control do nothing (queries answer false, 0 or "").
bool HasDlgItem(WindowId dialog, int32_t id);
void SetDlgItemText(WindowId dialog, int32_t id, const char* text);
// Copies at most size - 1 bytes and a terminating zero; returns the bytes copied.
int32_t GetDlgItemText(WindowId dialog, int32_t id, char* buffer, int32_t size);
std::string DlgItemText(WindowId dialog, int32_t id);
void CheckDlgButton(WindowId dialog, int32_t id, bool checked);
bool IsDlgButtonChecked(WindowId dialog, int32_t id);
// Checks check and clears every other radio button with an id in first..last.
void CheckRadioButton(WindowId dialog, int32_t first, int32_t last, int32_t check);
void EnableDlgItem(WindowId dialog, int32_t id, bool enabled);
bool IsDlgItemEnabled(WindowId dialog, int32_t id);
void ShowDlgItem(WindowId dialog, int32_t id, bool visible);
bool IsDlgItemVisible(WindowId dialog, int32_t id);
void TrackbarSetRange(WindowId dialog, int32_t id, int32_t low, int32_t high);
void TrackbarSetPos(WindowId dialog, int32_t id, int32_t pos);
int32_t TrackbarGetPos(WindowId dialog, int32_t id);
// The most bytes an edit takes from typing.
void EditLimitText(WindowId dialog, int32_t id, int32_t limit);
// Moves the focus to a control (edits get EN_KILLFOCUS / EN_SETFOCUS).
void SetDlgFocus(WindowId dialog, int32_t id);
// The focused control's id, 0 when none.
int32_t DlgFocus(WindowId dialog);

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// A dialog's outer rectangle in screen pixels; the main window's is the screen.
bool GetWindowRect(WindowId window, WindowRect* out);
void MoveWindow(WindowId dialog, int32_t x, int32_t y, int32_t width, int32_t height);
// The screen (desktop) size.
int32_t DesktopWidth();
int32_t DesktopHeight();

// The active window: a dialog, or the main window. Activating sends
// WM_ACTIVATE to the window that loses and the one that gains, and only
// when it changes.
void SetActiveWindow(WindowId window);
WindowId ActiveWindow();

// While blocked, keys and typed characters reach no dialog (a key capture
// listens to the keyboard itself); the mouse still works.
void BlockDialogKeyboard(bool blocked);

// Repaints the main window and the open dialogs into the screen picture and
// shows it (the loop does this on its own after changes).
void RepaintDialogs();

// The font file the dialogs use: ZEPHRANT_DIALOG_FONT, else DejaVu Sans as
// found at build time.
std::string DialogFontPath();

// The driver's actions, as a person would do them: a click at the control's
// centre (posted mouse messages, so disabled or hidden controls take nothing),
// a drag of a trackbar to pos (WM_HSCROLL at once), characters typed into an
// edit (focused first; posted WM_CHAR).
bool ClickDialogControl(WindowId dialog, int32_t id);
bool DragTrackbar(WindowId dialog, int32_t id, int32_t pos);
bool TypeIntoDialog(WindowId dialog, int32_t id, const std::string& text);
// The rectangle of a control in screen pixels.
bool DlgItemScreenRect(WindowId dialog, int32_t id, WindowRect* out);
// The width in pixels of text in the dialog font; -1 without a font.
int32_t MeasureDialogText(const char* text);
// The rectangle a control's text takes (screen pixels) as last laid out;
// false for a control without text.
bool DlgItemTextRect(WindowId dialog, int32_t id, WindowRect* out);

// Every control of a dialog by its index in the template (labels too): its
// rectangle and, when it shows text, the text's (screen pixels).
int32_t DlgItemCount(WindowId dialog);
bool DlgItemRectsAt(WindowId dialog, int32_t index, WindowRect* control, WindowRect* text, bool* hasText);

namespace detail {
void ResetDialogs();
}  // namespace detail

}  // namespace plat

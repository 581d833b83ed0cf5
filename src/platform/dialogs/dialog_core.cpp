/*
 * Runs modal dialogs that the program draws and operates itself inside the main window.
 * DialogBoxParam copies a registered template into a Dialog, puts it on top of the open stack and
 * runs a nested message loop until EndDialog or a quit message marks it ended. Route hands the
 * main window's keyboard and mouse input to the top dialog, whose procedure hears of the results
 * through WM_COMMAND and WM_HSCROLL. Changes only set a shared dirty flag; the loop then calls
 * RepaintDialogs, which redraws the main window and every dialog from bottom to top. The functions
 * that take a dialog id look it up in the same stack and do nothing, or return an empty answer,
 * when it is not open.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/window.h"

#ifndef ZEPH_DIALOG_FONT
// The build may define another path, and ZEPHRANT_DIALOG_FONT overrides either one at run time.
#define ZEPH_DIALOG_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace plat {

namespace {

using namespace dialogs;

// Pixels between the outer edge and the caption or client area on each side. DrawDialog uses the
// outer two for its frames.
constexpr int32_t kBorder = 3;
constexpr int32_t kEditLimitDefault = 30000;

constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x404040;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGreyText = 0x808080;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCaptionActive = 0x0A246A;
constexpr uint32_t kCaptionInactive = 0x808080;
constexpr uint32_t kLinkText = 0x0000CC;
constexpr uint32_t kSelection = 0x0A246A;

// A template's control copied into one open dialog, with its live state. Text, flags and positions
// change here, so the shared template stays as registered and the next opening starts afresh.
struct Control {
    ControlTemplate t{};
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    // Trackbar range and position; changes of position are clamped to low..high.
    int32_t low = 0, high = 100, pos = 0;
    // Greatest length in bytes that typing may reach; text set by the program is not cut to it.
    int32_t limit = kEditLimitDefault;
    int32_t caret = 0;   // byte index in the edit's text
    int32_t anchor = 0;  // the selection's other end: the bytes between it and the caret are selected
    int32_t scroll = 0;  // pixels of the edit's text scrolled out on the left
    // Set while drawing, when NoteText stores where the text went; false until the first repaint.
    bool hasTextRect = false;
    WindowRect textRect;
};

// One open dialog. Its controls are all added before WM_INITDIALOG and the list is not resized
// afterwards, so indexes and references into it stay valid while the procedure runs.
struct Dialog {
    WindowId id = 0;
    WindowId owner = 0;
    const DialogTemplate* tmpl = nullptr;
    DialogProc proc = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;  // outer rectangle
    std::vector<Control> controls;
    int32_t focus = -1;    // index of the focused control
    int32_t pressed = -1;  // control held down by the mouse
    // True while a trackbar thumb follows the mouse; pressed then holds that trackbar's index.
    bool dragging = false;
    // Only a mark: the dialog's own loop in DialogBoxParam sees it and does the closing.
    bool ended = false;
    // Whether the last WM_ACTIVATE sent said active. It differs from being the active window while
    // the program is in the background, which lets Route send the message again on return.
    bool toldActive = false;
    LResult result = 0;
};

// State shared by all dialogs. The templates outlive ResetDialogs; everything else returns to its
// start there.
struct State {
    std::map<std::string, const DialogTemplate*> templates;
    std::vector<std::unique_ptr<Dialog>> open;  // bottom to top
    // Id of a dialog or of the main window, 0 for none.
    WindowId active = 0;
    bool keyboardBlocked = false;
    // Set by a quit message and kept until ResetDialogs, so code unwinding from a closed dialog
    // cannot open another one.
    bool quitting = false;
    int32_t quitCode = 0;
    // A repaint is due. Several changes between two passes of the loop cost one repaint.
    bool dirty = false;
    // The text input state last asked for, so SetTextInput is called only on a change.
    bool textInput = false;
};

// Built on first use, so templates can be registered whatever the order of static initialisation.
State& S() {
    static State s;
    return s;
}

Dialog* Find(WindowId id) {
    for (auto& d : S().open)
        if (d->id == id) return d.get();
    return nullptr;
}

// The id -1 never matches, so controls that carry it cannot be addressed. Of duplicate ids the
// first control wins.
Control* Item(Dialog* d, int32_t id) {
    if (!d) return nullptr;
    for (Control& c : d->controls)
        if (c.t.id == id && id != -1) return &c;
    return nullptr;
}

Control* Item(WindowId dialog, int32_t id) { return Item(Find(dialog), id); }

// A line height of 16 gives a caption of 22 pixels, so the client area starts 3 + 22 = 25 pixels
// below the dialog's top. DialogBoxParam adds the same sum to the outer height; the two must
// agree.
int32_t CaptionHeight(const Dialog* d) { return d->tmpl->caption ? FontLineHeight() + 6 : 0; }
int32_t ClientX(const Dialog* d) { return d->x + kBorder; }
int32_t ClientY(const Dialog* d) { return d->y + kBorder + CaptionHeight(d); }

bool TakesFocus(const Control& c) {
    if (!c.enabled || !c.visible) return false;
    return c.t.kind == ControlKind::kButton || c.t.kind == ControlKind::kCheckBox ||
           c.t.kind == ControlKind::kRadioButton || c.t.kind == ControlKind::kEdit ||
           c.t.kind == ControlKind::kTrackbar;
}

// Index range [first, last] of the radio group holding index i.
void RadioGroup(const Dialog* d, int32_t i, int32_t* first, int32_t* last) {
    // A group starts at a radio button with kStyleGroup or after a control of another kind. With
    // radio buttons at 3 to 6 and the style on 3 and 5, index 4 gives the range 3..4. Index i must
    // itself be a radio button.
    int32_t a = i;
    while (a > 0 && !(d->controls[a].t.style & kStyleGroup) &&
           d->controls[a - 1].t.kind == ControlKind::kRadioButton)
        --a;
    int32_t b = i;
    while (b + 1 < static_cast<int32_t>(d->controls.size()) &&
           d->controls[b + 1].t.kind == ControlKind::kRadioButton &&
           !(d->controls[b + 1].t.style & kStyleGroup))
        ++b;
    *first = a;
    *last = b;
}

// Tab stops: every control that takes the focus, but of a radio group only
// its checked button (or the first, when none is checked).
bool IsTabStop(const Dialog* d, int32_t i) {
    const Control& c = d->controls[i];
    if (!TakesFocus(c)) return false;
    if (c.t.kind != ControlKind::kRadioButton) return true;
    int32_t a, b;
    RadioGroup(d, i, &a, &b);
    // A checked button that is disabled or hidden does not count; the first button that can take
    // the focus then stands for the group, so the group stays reachable with Tab.
    for (int32_t k = a; k <= b; ++k)
        if (d->controls[k].checked && TakesFocus(d->controls[k])) return k == i;
    for (int32_t k = a; k <= b; ++k)
        if (TakesFocus(d->controls[k])) return k == i;
    return false;
}

// Without a procedure every message answers 0, which DialogBoxParam takes after WM_INITDIALOG as
// no wish for a default focus.
LResult CallProc(Dialog* d, uint32_t message, WParam wParam, LParam lParam) {
    if (!d->proc) return 0;
    return d->proc(d->id, message, wParam, lParam);
}

// The low word of wParam holds the control id and the high word the notification code. lParam
// repeats the id, since controls have no window of their own.
void Command(Dialog* d, int32_t id, uint16_t code) {
    CallProc(d, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), code), id);
}

// Only the top dialog counts, so this must run after each change of focus and after a dialog is
// removed.
void UpdateTextInput() {
    State& s = S();
    bool want = false;
    if (!s.open.empty()) {
        Dialog* top = s.open.back().get();
        want = top->focus >= 0 && top->controls[top->focus].t.kind == ControlKind::kEdit;
    }
    if (want != s.textInput) {
        s.textInput = want;
        SetTextInput(want);
    }
}

// Changes the focus and tells the edits concerned, the losing one first. An index of -1 means no
// focus.
void SetFocusIndex(Dialog* d, int32_t i) {
    if (d->focus == i) return;
    const int32_t old = d->focus;
    d->focus = i;
    S().dirty = true;
    if (old >= 0 && d->controls[old].t.kind == ControlKind::kEdit)
        Command(d, d->controls[old].t.id, EN_KILLFOCUS);
    // The EN_KILLFOCUS handler may have moved the focus itself. The nested call has then finished
    // the job, and this one must not announce an edit that no longer has the focus.
    if (i >= 0 && i == d->focus && d->controls[i].t.kind == ControlKind::kEdit) {
        // As a dialog manager does: an edit that gets the focus shows its
        // whole text selected, so typing replaces it (a click then places
        // the caret instead).
        Control& c = d->controls[i];
        c.caret = static_cast<int32_t>(c.text.size());
        c.anchor = 0;
        Command(d, c.t.id, EN_SETFOCUS);
    }
    UpdateTextInput();
}

// Tries each control once, wrapping at the ends. From a focus of -1 a forward step starts at
// control 0 and a backward one at the last control. Without any tab stop the focus stays where it
// is.
void MoveFocus(Dialog* d, bool back) {
    const int32_t n = static_cast<int32_t>(d->controls.size());
    if (n == 0) return;
    int32_t i = d->focus;
    for (int32_t step = 0; step < n; ++step) {
        i = back ? (i <= 0 ? n - 1 : i - 1) : (i + 1) % n;
        if (IsTabStop(d, i)) {
            SetFocusIndex(d, i);
            return;
        }
    }
}

void SetTrackbarPos(Dialog* d, Control& c, int32_t pos, uint16_t code) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    pos = std::clamp(pos, c.low, std::max(c.low, c.high));
    if (pos == c.pos) return;
    // Stored before the message, so a handler that calls TrackbarGetPos reads the new position.
    // The message carries only its low 16 bits.
    c.pos = pos;
    S().dirty = true;
    CallProc(d, WM_HSCROLL, MakeWParam(code, static_cast<uint16_t>(pos)), c.t.id);
}

// A click on a control that takes clicks: buttons, check boxes, radio
// buttons (both automatic) and notifying statics.
void ClickControl(Dialog* d, int32_t i) {
    Control& c = d->controls[i];
    // Disabled and hidden controls ignore clicks from every source: mouse, space bar, Enter and
    // mnemonic.
    if (!c.enabled || !c.visible) return;
    switch (c.t.kind) {
        case ControlKind::kCheckBox:
            c.checked = !c.checked;
            break;
        case ControlKind::kRadioButton: {
            int32_t a, b;
            RadioGroup(d, i, &a, &b);
            // Exactly one button of the group ends up checked, even when several or none were
            // before.
            for (int32_t k = a; k <= b; ++k) d->controls[k].checked = k == i;
            break;
        }
        case ControlKind::kButton:
            break;
        case ControlKind::kStatic:
            if (!(c.t.style & kStyleNotify)) return;
            break;
        default:
            return;
    }
    // The check state is already updated here, so the handler of BN_CLICKED reads the new state.
    S().dirty = true;
    Command(d, c.t.id, BN_CLICKED);
}

// The first letter after a single '&'.
char Mnemonic(const std::string& text) {
    // A doubled '&' is a literal ampersand and is passed over: "Save && &Quit" gives 'Q'. A single
    // '&' at the very end has no letter. Without a mnemonic the result is 0, which no key matches.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// Acts on the first visible control whose letter matches. The key must be upper case, as the
// virtual key codes for letters are, because Mnemonic returns upper case.
void RunMnemonic(Dialog* d, char key) {
    const int32_t n = static_cast<int32_t>(d->controls.size());
    for (int32_t i = 0; i < n; ++i) {
        Control& c = d->controls[i];
        if (!c.visible || Mnemonic(c.text) != key) continue;
        if (c.t.kind == ControlKind::kStatic || c.t.kind == ControlKind::kGroupBox) {
            // A label's letter goes to the next control that takes the focus.
            for (int32_t k = i + 1; k < n; ++k)
                if (TakesFocus(d->controls[k])) {
                    SetFocusIndex(d, k);
                    break;
                }
            return;
        }
        // A disabled control is passed over, so a later one with the same letter can still answer.
        if (!c.enabled) continue;
        if (TakesFocus(c)) SetFocusIndex(d, i);
        // For an edit or a trackbar this does nothing, so its letter only moves the focus.
        ClickControl(d, i);
        return;
    }
}

bool HasSelection(const Control& c) { return c.anchor != c.caret; }

// Removes the selected bytes; the caret stays where they were.
void EraseSelection(Control& c) {
    // Either end may come first: the caret lies before the anchor when a selection was made
    // backwards.
    const int32_t a = std::min(c.anchor, c.caret), b = std::max(c.anchor, c.caret);
    c.text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    c.caret = c.anchor = a;
}

void EditKey(Dialog* d, Control& c, uint32_t vk) {
    // With a selection these keys remove just the selected bytes and take no further character
    // with them.
    if ((vk == VK_BACK || vk == VK_DELETE) && HasSelection(c)) {
        EraseSelection(c);
        S().dirty = true;
        return;
    }
    const int32_t len = static_cast<int32_t>(c.text.size());
    switch (vk) {
        case VK_LEFT:
            c.caret = std::max(0, c.caret - 1);
            break;
        case VK_RIGHT:
            c.caret = std::min(len, c.caret + 1);
            break;
        case VK_HOME:
            c.caret = 0;
            break;
        case VK_END:
            c.caret = len;
            break;
        case VK_BACK:
            if (c.caret > 0) {
                c.text.erase(static_cast<size_t>(c.caret - 1), 1);
                --c.caret;
            }
            break;
        case VK_DELETE:
            if (c.caret < len) c.text.erase(static_cast<size_t>(c.caret), 1);
            break;
        default:
            // Keys not handled here leave the selection alone, so pressing Shift or a letter key
            // does not lose the text that the following character is to replace.
            return;
    }
    // A handled key ends the selection. After an edit got the focus with all its text selected,
    // Home leaves the caret at 0 with nothing selected.
    c.anchor = c.caret;
    (void)d;
    S().dirty = true;
}

// Takes the dialog-wide keys first, whatever has the focus: Alt with a letter or digit, Tab,
// Escape, Enter and F1. What remains goes to the focused control, if there is one.
void KeyDown(Dialog* d, uint32_t vk, bool alt) {
    if (alt && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) {
        RunMnemonic(d, static_cast<char>(vk));
        return;
    }
    switch (vk) {
        case VK_TAB:
            MoveFocus(d, ShiftHeld());
            return;
        case VK_ESCAPE:
            // Sent even when the dialog has no such control. Nothing closes here; the procedure
            // decides by calling EndDialog.
            Command(d, IDCANCEL, BN_CLICKED);
            return;
        case VK_RETURN: {
            // Enter presses the focused button before the default button is considered.
            if (d->focus >= 0 && d->controls[d->focus].t.kind == ControlKind::kButton) {
                ClickControl(d, d->focus);
                return;
            }
            for (Control& c : d->controls)
                if (c.t.kind == ControlKind::kButton && (c.t.style & kStyleDefault)) {
                    // A disabled or hidden default button swallows Enter; IDOK is sent only when
                    // the dialog has no default button at all.
                    if (c.enabled && c.visible) Command(d, c.t.id, BN_CLICKED);
                    return;
                }
            Command(d, IDOK, BN_CLICKED);
            return;
        }
        case VK_F1:
            CallProc(d, WM_HELP, 0, 0);
            return;
        default:
            break;
    }
    if (d->focus < 0) return;
    const int32_t fi = d->focus;
    Control& c = d->controls[fi];
    switch (c.t.kind) {
        case ControlKind::kEdit:
            EditKey(d, c, vk);
            return;
        case ControlKind::kTrackbar: {
            // A page is a fifth of the range: 20 steps for 0..100. A range of 0..3 would give 0,
            // so at least one step is taken.
            const int32_t page = std::max(1, (c.high - c.low) / 5);
            if (vk == VK_LEFT || vk == VK_UP) SetTrackbarPos(d, c, c.pos - 1, TB_LINEUP);
            if (vk == VK_RIGHT || vk == VK_DOWN) SetTrackbarPos(d, c, c.pos + 1, TB_LINEDOWN);
            if (vk == VK_PRIOR) SetTrackbarPos(d, c, c.pos - page, TB_PAGEUP);
            if (vk == VK_NEXT) SetTrackbarPos(d, c, c.pos + page, TB_PAGEDOWN);
            if (vk == VK_HOME) SetTrackbarPos(d, c, c.low, TB_TOP);
            if (vk == VK_END) SetTrackbarPos(d, c, c.high, TB_BOTTOM);
            return;
        }
        case ControlKind::kRadioButton:
            if (vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN) {
                const bool back = vk == VK_LEFT || vk == VK_UP;
                int32_t a, b;
                RadioGroup(d, fi, &a, &b);
                // Arrow keys move within the group and stop at its ends instead of wrapping.
                // Buttons that cannot take the focus are jumped over, and the one reached is
                // checked as if clicked.
                for (int32_t k = back ? fi - 1 : fi + 1; k >= a && k <= b; k += back ? -1 : 1) {
                    if (TakesFocus(d->controls[k])) {
                        SetFocusIndex(d, k);
                        ClickControl(d, k);
                        return;
                    }
                }
                return;
            }
            // Other keys on a radio button are treated as on a button, so the space bar checks it.
            [[fallthrough]];
        case ControlKind::kButton:
        case ControlKind::kCheckBox:
            if (vk == VK_SPACE) ClickControl(d, fi);
            return;
        default:
            return;
    }
}

void TypeChar(Dialog* d, uint8_t ch) {
    // Codes below 32 are control characters such as Backspace, Tab and Enter. Their keys were
    // already handled in KeyDown and must not end up in the text.
    if (d->focus < 0 || ch < 32) return;
    Control& c = d->controls[d->focus];
    if (c.t.kind != ControlKind::kEdit || !c.enabled) return;
    // Comes before the limit test, so typing over a selection works in an edit that is full.
    if (HasSelection(c)) {
        EraseSelection(c);
        S().dirty = true;
    }
    if (static_cast<int32_t>(c.text.size()) >= c.limit) return;
    c.text.insert(c.text.begin() + c.caret, static_cast<char>(ch));
    c.anchor = ++c.caret;
    S().dirty = true;
}

int32_t HitControl(Dialog* d, int32_t x, int32_t y) {
    const int32_t cx = x - ClientX(d), cy = y - ClientY(d);
    // Searches from the last control to the first, because DrawDialog paints in list order and a
    // later control lies on top.
    for (int32_t i = static_cast<int32_t>(d->controls.size()) - 1; i >= 0; --i) {
        const Control& c = d->controls[i];
        // Group boxes and plain statics let the click through to whatever they surround or cover.
        // Disabled controls are still hit, so they shield the ones below; Mouse then ignores the
        // click.
        if (!c.visible || c.t.kind == ControlKind::kGroupBox) continue;
        if (c.t.kind == ControlKind::kStatic && !(c.t.style & kStyleNotify)) continue;
        if (cx >= c.t.x && cx < c.t.x + c.t.width && cy >= c.t.y && cy < c.t.y + c.t.height) return i;
    }
    return -1;
}

int32_t TrackbarPosAt(const Dialog* d, const Control& c, int32_t x) {
    // The track has the same 8 pixel margins as in DrawControl; change both together, or the thumb
    // will not follow the pointer.
    const int32_t left = ClientX(d) + c.t.x + 8, width = std::max(1, c.t.width - 16);
    const int32_t span = c.high - c.low;
    const int32_t rel = std::clamp(x - left, 0, width);
    // Rounds to the nearest position. For a range of 0..100 on a track 200 pixels wide, 51 pixels
    // in is 25.5 steps: (51 * 100 * 2 + 200) / 400 = 26.
    return c.low + (rel * span * 2 + width) / (2 * width);
}

void EditCaretAt(Dialog* d, Control& c, int32_t x) {
    // The same start of text as in DrawControl: 3 pixels inside the edge, less what is scrolled
    // out.
    int32_t pen = ClientX(d) + c.t.x + 3 - c.scroll;
    int32_t i = 0;
    for (; i < static_cast<int32_t>(c.text.size()); ++i) {
        const int32_t adv = GlyphFor(static_cast<uint8_t>(c.text[i])).advance;
        // The left half of a character puts the caret before it, the right half after it. With a
        // first character 8 pixels wide, a click 3 pixels in gives index 0 and one 4 pixels in
        // gives index 1.
        if (x < pen + adv / 2) break;
        pen += adv;
    }
    c.caret = c.anchor = i;
    S().dirty = true;
}

void Mouse(Dialog* d, const Message& m) {
    // The halves are signed 16-bit numbers, as a position left of or above the window is negative.
    const int32_t x = static_cast<int16_t>(LowWord(static_cast<uintptr_t>(m.lParam)));
    const int32_t y = static_cast<int16_t>(HighWord(static_cast<uintptr_t>(m.lParam)));
    if (m.message == WM_LBUTTONDOWN) {
        const int32_t i = HitControl(d, x, y);
        if (i < 0 || !d->controls[i].enabled) return;
        Control& c = d->controls[i];
        if (c.t.kind == ControlKind::kEdit) {
            // The focus goes first, because gaining it selects the whole text; placing the caret
            // afterwards clears that selection.
            SetFocusIndex(d, i);
            EditCaretAt(d, d->controls[i], x);
        } else if (c.t.kind == ControlKind::kTrackbar) {
            SetFocusIndex(d, i);
            d->dragging = true;
            d->pressed = i;
            // A press jumps the thumb to the pointer at once, without waiting for a movement.
            SetTrackbarPos(d, d->controls[i], TrackbarPosAt(d, d->controls[i], x), TB_THUMBTRACK);
        } else {
            if (TakesFocus(c)) SetFocusIndex(d, i);
            // Only remembered here; the click counts at release. A notifying static is pressed
            // without taking the focus.
            d->pressed = i;
            S().dirty = true;
        }
        return;
    }
    if (m.message == WM_MOUSEMOVE) {
        // The drag goes on when the pointer leaves the control, and TrackbarPosAt holds the
        // position at the end of the range.
        if (d->dragging && d->pressed >= 0) {
            Control& c = d->controls[d->pressed];
            SetTrackbarPos(d, c, TrackbarPosAt(d, c, x), TB_THUMBTRACK);
        }
        return;
    }
    if (m.message == WM_LBUTTONUP) {
        const int32_t i = d->pressed;
        const bool drag = d->dragging;
        // Cleared before the click is run, since its handler may open a nested dialog whose loop
        // repaints this one; the button would otherwise be drawn as held down.
        d->pressed = -1;
        d->dragging = false;
        S().dirty = true;
        // Releasing over anything else cancels the click, and the end of a drag is not a click.
        if (i >= 0 && !drag && HitControl(d, x, y) == i) ClickControl(d, i);
    }
}

void SendActivate(Dialog* d, bool active, WindowId other) {
    // Set before the call, so a procedure that changes the active window from its handler does not
    // get the same message twice.
    d->toldActive = active;
    CallProc(d, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, other);
    S().dirty = true;
}

// ---- drawing ----

Surface ScreenSurface() {
    Surface s;
    s.pixels = ScreenPixels();
    s.width = ScreenWidth();
    s.height = ScreenHeight();
    // Without screen memory the surface is empty, and RepaintDialogs skips the drawing.
    if (!s.pixels) s.width = s.height = 0;
    s.clipRight = s.width;
    s.clipBottom = s.height;
    return s;
}

void Clip(Surface& s, const Surface& full, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Intersects with the full surface, so a dialog placed partly off the screen draws only its
    // visible part.
    s.clipLeft = std::max(full.clipLeft, x);
    s.clipTop = std::max(full.clipTop, y);
    s.clipRight = std::min(full.clipRight, x + w);
    s.clipBottom = std::min(full.clipBottom, y + h);
}

void Raised(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
    FrameRect(s, x, y, w, h, kLight, kDark);
    FrameRect(s, x + 1, y + 1, w - 2, h - 2, kFace, kShadow);
}

// The counterpart of Raised: two nested one-pixel frames with the light colours on the opposite
// sides.
void Sunken(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
    FrameRect(s, x, y, w, h, kShadow, kLight);
    FrameRect(s, x + 1, y + 1, w - 2, h - 2, kDark, kFace);
}

// Word-wrapped lines of a static text within width.
std::vector<std::string> WrapLines(const std::string& text, int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    // The bound includes the end, so an empty text still yields one empty line.
    while (i <= text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(i, end - i);
        const std::string tryLine = line.empty() ? word : line + " " + word;
        // A word wider than the limit stays whole on a line of its own. With words of 20 pixels,
        // spaces of 4 and a width of 50, three words measure 68, so two (44) go on the first line
        // and the third on the next.
        if (!line.empty() && TextWidth(tryLine) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = tryLine;
        }
        i = end + 1;
    }
    lines.push_back(line);
    return lines;
}

// Remembers where text was drawn for DlgItemTextRect and DlgItemRectsAt. The values describe the
// last repaint, not a change made since.
void NoteText(Control& c, int32_t x, int32_t y, int32_t w, int32_t h) {
    c.hasTextRect = true;
    c.textRect = {x, y, x + w, y + h};
}

void DrawControl(Surface& full, Dialog* d, int32_t index, bool dialogActive) {
    Control& c = d->controls[index];
    if (!c.visible) return;
    const int32_t x = ClientX(d) + c.t.x, y = ClientY(d) + c.t.y, w = c.t.width, h = c.t.height;
    // Each control draws through its own clip, so long text cannot run over its neighbours.
    Surface s = full;
    Clip(s, full, x, y, w, h);
    const bool focused = dialogActive && d->focus == index;
    const uint32_t textColour = c.enabled ? kText : kGreyText;
    const int32_t lh = FontLineHeight();
    // Cleared on every draw, so a control whose text has become empty reports no text area.
    c.hasTextRect = false;
    switch (c.t.kind) {
        case ControlKind::kStatic: {
            const bool mn = !(c.t.style & kStyleNotify);
            const std::string shown = ShownText(c.text, mn);
            std::vector<std::string> lines = WrapLines(c.text, w);
            int32_t ty = y, maxW = 0;
            const uint32_t colour = (c.t.style & kStyleLink) ? kLinkText : textColour;
            for (const std::string& line : lines) {
                const int32_t lw = TextWidth(ShownText(line, mn));
                const int32_t tx = (c.t.style & kStyleCentre) ? x + (w - lw) / 2 : x;
                DrawText(s, tx, ty, line, colour, mn);
                if (c.t.style & kStyleLink) FillRect(s, tx, ty + FontAscent() + 1, lw, 1, colour);
                maxW = std::max(maxW, lw);
                ty += lh;
            }
            if (!shown.empty()) {
                // The noted area spans the widest line and all line heights, not the control's
                // full width.
                const int32_t tx = (c.t.style & kStyleCentre) ? x + (w - maxW) / 2 : x;
                NoteText(c, tx, y, maxW, ty - y);
            }
            return;
        }
        case ControlKind::kGroupBox: {
            // The frame starts half a line down so that the title sits across its top edge; the
            // filled strip behind the title breaks the line there.
            const int32_t top = y + lh / 2;
            FrameRect(s, x, top, w, h - lh / 2, kShadow, kLight);
            FrameRect(s, x + 1, top + 1, w - 2, h - lh / 2 - 2, kLight, kShadow);
            if (!c.text.empty()) {
                const int32_t tw = TextWidth(ShownText(c.text, true));
                FillRect(s, x + 6, y, tw + 4, lh, kFace);
                DrawText(s, x + 8, y, c.text, textColour, true);
                NoteText(c, x + 8, y, tw, lh);
            }
            return;
        }
        case ControlKind::kButton: {
            const bool down = d->pressed == index;
            const bool isDefault = (c.t.style & kStyleDefault) != 0;
            FillRect(s, x, y, w, h, kFace);
            int32_t bx = x, by = y, bw = w, bh = h;
            // The extra outline takes one pixel on each side, and the button's body shrinks by as
            // much to stay within its rectangle.
            if (isDefault || focused) {
                FrameRect(s, x, y, w, h, kText, kText);
                ++bx, ++by, bw -= 2, bh -= 2;
            }
            if (down) {
                FrameRect(s, bx, by, bw, bh, kShadow, kShadow);
            } else {
                Raised(s, bx, by, bw, bh);
            }
            const std::string shown = ShownText(c.text, true);
            const int32_t tw = TextWidth(shown);
            // The label of a button held down moves one pixel right and down.
            const int32_t tx = x + (w - tw) / 2 + (down ? 1 : 0), ty = y + (h - lh) / 2 + (down ? 1 : 0);
            DrawText(s, tx, ty, c.text, textColour, true);
            NoteText(c, tx, ty, tw, lh);
            if (focused) FrameRect(s, x + 4, y + 4, w - 8, h - 8, kShadow, kShadow);
            return;
        }
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton: {
            const int32_t box = 13, by = y + (h - box) / 2;
            const uint32_t inside = c.enabled ? kWhite : kFace;
            if (c.t.kind == ControlKind::kCheckBox) {
                Sunken(s, x, by, box, box);
                FillRect(s, x + 2, by + 2, box - 4, box - 4, inside);
                if (c.checked) {
                    // A tick from (3, 6) down to (5, 8) and up to (9, 4).
                    for (int32_t k = 0; k < 3; ++k) FillRect(s, x + 3 + k, by + 5 + k, 1, 3, textColour);
                    for (int32_t k = 0; k < 4; ++k) FillRect(s, x + 6 + k, by + 6 - k, 1, 3, textColour);
                }
            } else {
                for (int32_t py = 0; py < box; ++py)
                    for (int32_t px = 0; px < box; ++px) {
                        // Offsets from the centre are doubled, which turns the radii of 6.5, 5.5
                        // and 2.5 pixels into 13, 11 and 5, whose squares are compared. Pixel (0,
                        // 6) has dx = -12 and dy = 0, so 144 puts it on the ring, on the shadow
                        // side; the corner (0, 0) gives 288 and is left unpainted.
                        const int32_t dx = 2 * px - (box - 1), dy = 2 * py - (box - 1);
                        const int32_t r2 = dx * dx + dy * dy;
                        uint32_t col = 0;
                        if (r2 <= 121)
                            col = inside;
                        else if (r2 <= 169)
                            col = (dx + dy < 0) ? kShadow : kLight;
                        else
                            continue;
                        if (c.checked && r2 <= 25) col = textColour;
                        FillRect(s, x + px, by + py, 1, 1, col);
                    }
            }
            const std::string shown = ShownText(c.text, true);
            const int32_t tx = x + box + 5, ty = y + (h - lh) / 2, tw = TextWidth(shown);
            DrawText(s, tx, ty, c.text, textColour, true);
            NoteText(c, tx, ty, tw, lh);
            if (focused) FrameRect(s, tx - 2, ty, tw + 4, lh, kShadow, kShadow);
            return;
        }
        case ControlKind::kEdit: {
            Sunken(s, x, y, w, h);
            FillRect(s, x + 2, y + 2, w - 4, h - 4, c.enabled ? kWhite : kFace);
            Surface inner = full;
            Clip(inner, full, x + 2, y + 2, w - 4, h - 4);
            const int32_t room = w - 6;
            const int32_t caretPx = TextWidth(c.text.substr(0, static_cast<size_t>(c.caret)));
            if (c.t.style & kStyleAutoHScroll) {
                // Scrolls only as far as the caret needs. In an edit 106 pixels wide the room is
                // 100: a caret at 130 sets the scroll to 30, and Home then brings it back to 0.
                // EditCaretAt relies on the value left here.
                if (caretPx - c.scroll > room) c.scroll = caretPx - room;
                if (caretPx < c.scroll) c.scroll = caretPx;
            } else {
                c.scroll = 0;
            }
            const int32_t tx = x + 3 - c.scroll, ty = y + (h - lh) / 2;
            DrawText(inner, tx, ty, c.text, textColour, false);
            // The selected bytes are painted a second time over the normal text, placed by the
            // width of the text before them.
            if (focused && HasSelection(c)) {
                const size_t a = static_cast<size_t>(std::min(c.anchor, c.caret));
                const size_t b = static_cast<size_t>(std::max(c.anchor, c.caret));
                const int32_t from = TextWidth(c.text.substr(0, a));
                FillRect(inner, tx + from, ty, TextWidth(c.text.substr(0, b)) - from, lh, kSelection);
                DrawText(inner, tx + from, ty, c.text.substr(a, b - a), kWhite, false);
            }
            if (focused) FillRect(inner, tx + caretPx, ty, 1, lh, kText);
            return;
        }
        case ControlKind::kTrackbar: {
            const int32_t left = x + 8, width = std::max(1, w - 16), mid = y + h / 2 - 2;
            Sunken(s, left - 2, mid - 2, width + 4, 4);
            // At least 1, so a range with equal ends does not divide by zero.
            const int32_t span = std::max(1, c.high - c.low);
            // Tick marks appear only for ranges of up to 100 steps; a wider range gets a bare
            // track.
            for (int32_t k = c.low; k <= c.high && span <= 100; ++k) {
                const int32_t tx = left + (k - c.low) * width / span;
                FillRect(s, tx, y + h - 4, 1, 3, kText);
            }
            // The inverse of TrackbarPosAt: position 26 of 0..100 on a track of 200 pixels puts
            // the thumb's centre 52 pixels in, and a click there gives 26 again.
            const int32_t thumb = left + (c.pos - c.low) * width / span;
            FillRect(s, thumb - 5, mid - 8, 11, 16, kFace);
            Raised(s, thumb - 5, mid - 8, 11, 16);
            if (focused) FrameRect(s, x, y, w, h, kShadow, kShadow);
            return;
        }
    }
}

void DrawDialog(Surface& full, Dialog* d) {
    // Both conditions are needed: the dialog stays the active window while the program is in the
    // background, but its caption must then look inactive.
    const bool active = S().active == d->id && d->toldActive;
    Surface s = full;
    Clip(s, full, d->x, d->y, d->width, d->height);
    FillRect(s, d->x, d->y, d->width, d->height, kFace);
    FrameRect(s, d->x, d->y, d->width, d->height, kFace, kDark);
    FrameRect(s, d->x + 1, d->y + 1, d->width - 2, d->height - 2, kLight, kShadow);
    if (d->tmpl->caption) {
        const int32_t ch = CaptionHeight(d);
        FillRect(s, d->x + kBorder, d->y + kBorder, d->width - 2 * kBorder, ch - 2,
                 active ? kCaptionActive : kCaptionInactive);
        Surface cs = full;
        Clip(cs, full, d->x + kBorder, d->y + kBorder, d->width - 2 * kBorder, ch - 2);
        DrawText(cs, d->x + kBorder + 4, d->y + kBorder + 2, d->tmpl->caption, kWhite, false);
    }
    for (int32_t i = 0; i < static_cast<int32_t>(d->controls.size()); ++i) DrawControl(full, d, i, active);
}

// ---- the loop ----

bool IsKeyboardMessage(uint32_t m) { return m >= WM_KEYDOWN && m <= WM_SYSKEYUP; }
bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEMOVE && m <= WM_RBUTTONUP; }

// Sorts the messages taken by a dialog's loop. Input for the main window goes to the top dialog
// and never on to the main window's own procedure, which is what makes the dialogs modal. Messages
// for other windows are dispatched as usual.
void Route(const Message& m) {
    State& s = S();
    Dialog* top = s.open.empty() ? nullptr : s.open.back().get();
    if (m.window != MainWindow() || m.window == 0) {
        DispatchMessage(m);
        return;
    }
    if (IsKeyboardMessage(m.message)) {
        // With the keyboard blocked, or no dialog open, keys are dropped, not kept for later.
        if (s.keyboardBlocked || !top) return;
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
            KeyDown(top, static_cast<uint32_t>(m.wParam), m.message == WM_SYSKEYDOWN || AltHeld());
        if (m.message == WM_CHAR) TypeChar(top, static_cast<uint8_t>(m.wParam));
        return;
    }
    if (IsMouseMessage(m.message)) {
        if (top) Mouse(top, m);
        return;
    }
    if (m.message == WM_PAINT) {
        // The main window paints behind the dialogs as part of the repaint.
        s.dirty = true;
        return;
    }
    if (m.message == WM_ACTIVATEAPP) {
        Dialog* a = Find(s.active);
        // On losing the foreground the dialog hears of it before the main window, and s.active
        // keeps its id for the way back.
        if (m.wParam == 0 && a && a->toldActive) SendActivate(a, false, 0);
        DispatchMessage(m);
        // Looked up again, because the dispatched handler may have changed the active window.
        a = Find(s.active);
        if (m.wParam != 0 && a && !a->toldActive && ProgramIsActive()) SendActivate(a, true, 0);
        return;
    }
    DispatchMessage(m);
}

LResult DialogWindowMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam) {
    Dialog* d = Find(window);
    if (!d) return 0;
    // With lParam set, wParam is a control id; otherwise a nonzero wParam steps back and zero
    // steps forward.
    if (message == WM_NEXTDLGCTL) {
        if (lParam != 0) {
            SetDlgFocus(window, static_cast<int32_t>(wParam));
        } else {
            MoveFocus(d, wParam != 0);
        }
        return 0;
    }
    const LResult r = CallProc(d, message, wParam, lParam);
    // A single dialog is not painted alone, since dialogs may overlap; the loop redraws them all.
    if (message == WM_PAINT) S().dirty = true;
    return r;
}

void EndAllDialogs() {
    for (auto& d : S().open) {
        // A dialog already ended keeps the result its procedure gave.
        if (!d->ended) {
            d->ended = true;
            d->result = 0;
        }
    }
}

}  // namespace

// Keeps the pointer, so the template must outlive every use. A second template of the same name
// replaces the first.
void RegisterDialogTemplate(const DialogTemplate* dialogTemplate) {
    if (dialogTemplate && dialogTemplate->name) S().templates[dialogTemplate->name] = dialogTemplate;
}

const DialogTemplate* FindDialogTemplate(const char* name) {
    if (!name) return nullptr;
    auto it = S().templates.find(name);
    return it == S().templates.end() ? nullptr : it->second;
}

std::string DialogFontPath() {
    const char* env = std::getenv("ZEPHRANT_DIALOG_FONT");
    return env && *env ? std::string(env) : std::string(ZEPH_DIALOG_FONT);
}

// Shows the dialog and returns only when it is closed, with the result given to EndDialog, or 0
// when a quit closed it. Returns -1 without showing anything after a quit, for an unknown template
// or when the font cannot be loaded. The procedure may call this again; the inner loop then runs
// until its own dialog ends.
LResult DialogBoxParam(const char* templateName, WindowId owner, DialogProc proc, LParam param) {
    State& s = S();
    if (s.quitting) return -1;
    const DialogTemplate* tmpl = FindDialogTemplate(templateName);
    if (!tmpl) {
        Trace("dialogs",
              (std::string("no dialog template ") + (templateName ? templateName : "(none)")).c_str());
        return -1;
    }
    const std::string fontPath = DialogFontPath();
    // Needed before the size is worked out, because the caption height comes from the font.
    if (!LoadDialogFont(fontPath)) {
        Trace("dialogs",
              ("the dialog font " + fontPath + " cannot be loaded; " + tmpl->name + " not shown").c_str());
        return -1;
    }
    auto owned = std::make_unique<Dialog>();
    Dialog* d = owned.get();
    d->owner = owner;
    d->tmpl = tmpl;
    d->proc = proc;
    d->width = tmpl->width + 2 * kBorder;
    d->height = tmpl->height + 2 * kBorder + (tmpl->caption ? FontLineHeight() + 6 : 0);
    WindowRect ownerRect;
    // The dialog opens at its owner's top left corner, or at 0, 0 when the owner has no known
    // rectangle.
    if (GetWindowRect(owner, &ownerRect)) {
        d->x = ownerRect.left;
        d->y = ownerRect.top;
    }
    for (int32_t i = 0; i < tmpl->controlCount; ++i) {
        Control c;
        c.t = tmpl->controls[i];
        c.text = c.t.text ? c.t.text : "";
        c.enabled = !(c.t.style & kStyleDisabled);
        c.visible = !(c.t.style & kStyleHidden);
        d->controls.push_back(std::move(c));
    }
    d->id = CreateWindowRecord(DialogWindowMessage, owner);
    // Must precede WM_INITDIALOG: the procedure fills its controls through functions that find the
    // dialog by id in this list.
    s.open.push_back(std::move(owned));

    // A nonzero answer leaves the choice of focus to this code, which takes the first tab stop. A
    // focus the procedure has already set stands.
    if (CallProc(d, WM_INITDIALOG, 0, param) != 0 && d->focus < 0) {
        for (int32_t i = 0; i < static_cast<int32_t>(d->controls.size()); ++i)
            if (IsTabStop(d, i)) {
                SetFocusIndex(d, i);
                break;
            }
    }
    SetActiveWindow(d->id);
    InvalidateWindow(d->id);
    s.dirty = true;

    bool quit = false;
    while (!d->ended) {
        if (s.dirty) RepaintDialogs();
        Message m;
        if (!PeekMessage(&m, true)) {
            // Waits only when nothing is left to do; otherwise an ended dialog or a pending
            // repaint would sit until the next message arrives.
            if (d->ended || s.dirty) continue;
            WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT) {
            quit = true;
            s.quitting = true;
            s.quitCode = static_cast<int32_t>(m.wParam);
            // Marks the outer dialogs too, so each of their loops ends as soon as control gets
            // back to it.
            EndAllDialogs();
            break;
        }
        Route(m);
    }
    // Copied out, as is the id below, because erasing the entry destroys the Dialog that d points
    // to.
    const LResult result = d->result;

    // Close it: the owner (or the main window) becomes active again.
    const WindowId id = d->id;
    // The closing dialog gets no WM_ACTIVATE; with active at 0, SetActiveWindow below finds nobody
    // to deactivate.
    if (S().active == id) {
        d->toldActive = false;
        s.active = 0;
    }
    s.open.erase(std::find_if(s.open.begin(), s.open.end(), [&](const auto& p) { return p.get() == d; }));
    DestroyWindowRecord(id);
    UpdateTextInput();
    // Prefers the owner if it is a dialog still open, then the topmost remaining dialog, then the
    // main window.
    if (Find(owner)) {
        SetActiveWindow(owner);
    } else if (!s.open.empty()) {
        SetActiveWindow(s.open.back()->id);
    } else {
        s.active = MainWindow();
    }
    s.dirty = !s.open.empty();
    // The loop above consumed the quit message, so it is posted again for the program's main loop.
    if (quit) PostQuitMessage(s.quitCode);
    return result;
}

void EndDialog(WindowId dialog, LResult result) {
    Dialog* d = Find(dialog);
    // The first result wins. The Dialog stays alive until its loop sees the mark, so the procedure
    // may go on using its controls after this call.
    if (!d || d->ended) return;
    d->ended = true;
    d->result = result;
}

bool IsDialog(WindowId dialog) { return dialog != 0 && Find(dialog) != nullptr; }
int32_t OpenDialogCount() { return static_cast<int32_t>(S().open.size()); }
WindowId TopDialog() { return S().open.empty() ? 0 : S().open.back()->id; }
const char* DialogTemplateName(WindowId dialog) {
    Dialog* d = Find(dialog);
    return d ? d->tmpl->name : "";
}

bool HasDlgItem(WindowId dialog, int32_t id) { return Item(dialog, id) != nullptr; }

void SetDlgItemText(WindowId dialog, int32_t id, const char* text) {
    Control* c = Item(dialog, id);
    if (!c) return;
    c->text = text ? text : "";
    c->caret = std::min<int32_t>(c->caret, static_cast<int32_t>(c->text.size()));
    // In an edit the caret goes to the end of the new text, and any selection is dropped. The
    // procedure is not notified.
    if (c->t.kind == ControlKind::kEdit) c->caret = static_cast<int32_t>(c->text.size());
    c->anchor = c->caret;
    S().dirty = true;
}

int32_t GetDlgItemText(WindowId dialog, int32_t id, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    Control* c = Item(dialog, id);
    if (!c) return 0;
    // Cuts the text to fit and always ends it with a zero: "abcdef" into 4 bytes gives "abc" and
    // returns 3. For an unknown control the buffer holds an empty string.
    const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(c->text.size()));
    std::memcpy(buffer, c->text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

std::string DlgItemText(WindowId dialog, int32_t id) {
    Control* c = Item(dialog, id);
    return c ? c->text : std::string();
}

// Sets the mark alone: no BN_CLICKED is sent, and other radio buttons of the group keep theirs.
void CheckDlgButton(WindowId dialog, int32_t id, bool checked) {
    if (Control* c = Item(dialog, id)) {
        c->checked = checked;
        S().dirty = true;
    }
}

bool IsDlgButtonChecked(WindowId dialog, int32_t id) {
    Control* c = Item(dialog, id);
    return c && c->checked;
}

// Works on the id range given, not on the groups that RadioGroup finds. A check id outside
// first..last clears the whole range.
void CheckRadioButton(WindowId dialog, int32_t first, int32_t last, int32_t check) {
    Dialog* d = Find(dialog);
    if (!d) return;
    for (Control& c : d->controls)
        if (c.t.id >= first && c.t.id <= last && c.t.kind == ControlKind::kRadioButton)
            c.checked = c.t.id == check;
    S().dirty = true;
}

void EnableDlgItem(WindowId dialog, int32_t id, bool enabled) {
    if (Control* c = Item(dialog, id)) {
        c->enabled = enabled;
        S().dirty = true;
    }
}

bool IsDlgItemEnabled(WindowId dialog, int32_t id) {
    Control* c = Item(dialog, id);
    return c && c->enabled;
}

void ShowDlgItem(WindowId dialog, int32_t id, bool visible) {
    if (Control* c = Item(dialog, id)) {
        c->visible = visible;
        S().dirty = true;
    }
}

bool IsDlgItemVisible(WindowId dialog, int32_t id) {
    Control* c = Item(dialog, id);
    return c && c->visible;
}

void TrackbarSetRange(WindowId dialog, int32_t id, int32_t low, int32_t high) {
    if (Control* c = Item(dialog, id)) {
        c->low = low;
        // A high end below the low one collapses the range to the single value low, which keeps
        // the clamp below valid.
        c->high = std::max(low, high);
        c->pos = std::clamp(c->pos, c->low, c->high);
        S().dirty = true;
    }
}

// Sends no WM_HSCROLL, unlike a move by the user, so a procedure may call it while handling that
// message without being called again.
void TrackbarSetPos(WindowId dialog, int32_t id, int32_t pos) {
    if (Control* c = Item(dialog, id)) {
        c->pos = std::clamp(pos, c->low, c->high);
        S().dirty = true;
    }
}

int32_t TrackbarGetPos(WindowId dialog, int32_t id) {
    Control* c = Item(dialog, id);
    return c ? c->pos : 0;
}

void EditLimitText(WindowId dialog, int32_t id, int32_t limit) {
    // Zero or less restores the default. Text already longer than the new limit is kept.
    if (Control* c = Item(dialog, id)) c->limit = limit <= 0 ? kEditLimitDefault : limit;
}

// Takes the named control even when Tab would pass it by, such as an unchecked radio button.
void SetDlgFocus(WindowId dialog, int32_t id) {
    Dialog* d = Find(dialog);
    if (!d) return;
    for (int32_t i = 0; i < static_cast<int32_t>(d->controls.size()); ++i)
        if (d->controls[i].t.id == id && id != -1) {
            SetFocusIndex(d, i);
            return;
        }
}

int32_t DlgFocus(WindowId dialog) {
    Dialog* d = Find(dialog);
    if (!d || d->focus < 0) return 0;
    return d->controls[d->focus].t.id;
}

bool GetWindowRect(WindowId window, WindowRect* out) {
    if (!out) return false;
    if (Dialog* d = Find(window)) {
        *out = {d->x, d->y, d->x + d->width, d->y + d->height};
        return true;
    }
    // The main window is taken to cover the whole screen from 0, 0, so dialog and main window
    // coordinates are the same.
    if (window != 0 && window == MainWindow()) {
        *out = {0, 0, DesktopWidth(), DesktopHeight()};
        return true;
    }
    return false;
}

// Takes the outer size, frame and caption included. The controls move along with the corner but
// are not resized.
void MoveWindow(WindowId dialog, int32_t x, int32_t y, int32_t width, int32_t height) {
    Dialog* d = Find(dialog);
    if (!d) return;
    d->x = x;
    d->y = y;
    d->width = width;
    d->height = height;
    S().dirty = true;
}

int32_t DesktopWidth() { return ScreenWidth(); }
int32_t DesktopHeight() { return ScreenHeight(); }

void SetActiveWindow(WindowId window) {
    State& s = S();
    Dialog* next = Find(window);
    // A dialog that is active but was told otherwise, as after the program lost the foreground,
    // passes on so that it gets its message again.
    if (window == s.active && (!next || next->toldActive)) return;
    if (!next && window != MainWindow()) return;
    const WindowId old = s.active;
    Dialog* before = Find(old);
    // Changed before the messages go out, so both procedures already see the new active window;
    // the old one is told first.
    s.active = window;
    if (before && before != next && before->toldActive) SendActivate(before, false, window);
    if (next && !next->toldActive) SendActivate(next, true, old);
    s.dirty = true;
}

WindowId ActiveWindow() { return S().active; }

void BlockDialogKeyboard(bool blocked) { S().keyboardBlocked = blocked; }

void RepaintDialogs() {
    State& s = S();
    s.dirty = false;
    if (s.open.empty()) return;
    if (MainWindow()) {
        ValidateWindow(MainWindow());
        // Painted first and in full, because the dialogs are drawn over its picture in the same
        // screen memory.
        SendMessage(MainWindow(), WM_PAINT, 0, 0);
    }
    Surface full = ScreenSurface();
    if (full.pixels) {
        for (auto& d : s.open) DrawDialog(full, d.get());
    }
    PresentScreen();
    // Cleared a second time, since painting the main window may set the flag again and the loop
    // would then repaint without end.
    s.dirty = false;
}

// Posts a move, a press and a release at the control's centre. True means they were posted: the
// click happens when the loop takes them, and goes to whatever is topmost there by then.
bool ClickDialogControl(WindowId dialog, int32_t id) {
    WindowRect r;
    if (!DlgItemScreenRect(dialog, id, &r) || !MainWindow()) return false;
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    detail::PostInputMessage(MainWindow(), WM_MOUSEMOVE, 0, MakeMouseLParam(x, y));
    detail::PostInputMessage(MainWindow(), WM_LBUTTONDOWN, 1, MakeMouseLParam(x, y));
    detail::PostInputMessage(MainWindow(), WM_LBUTTONUP, 0, MakeMouseLParam(x, y));
    return true;
}

bool DragTrackbar(WindowId dialog, int32_t id, int32_t pos) {
    Dialog* d = Find(dialog);
    Control* c = Item(d, id);
    if (!c || c->t.kind != ControlKind::kTrackbar || !c->enabled || !c->visible) return false;
    for (int32_t i = 0; i < static_cast<int32_t>(d->controls.size()); ++i)
        if (&d->controls[i] == c) SetFocusIndex(d, i);
    // Acts at once, not through the queue, and the procedure gets WM_HSCROLL only when the
    // position really changes.
    SetTrackbarPos(d, *c, pos, TB_THUMBTRACK);
    return true;
}

bool TypeIntoDialog(WindowId dialog, int32_t id, const std::string& text) {
    Control* c = Item(dialog, id);
    if (!c || c->t.kind != ControlKind::kEdit || !c->enabled || !c->visible || !MainWindow()) return false;
    // The focus moves now while the characters wait in the queue. An edit that just got the focus
    // has its text selected, so the typed text replaces it; one that already had the focus keeps
    // its caret and selection.
    SetDlgFocus(dialog, id);
    for (unsigned char ch : text) detail::PostInputMessage(MainWindow(), WM_CHAR, ch, 1);
    return true;
}

bool DlgItemScreenRect(WindowId dialog, int32_t id, WindowRect* out) {
    Dialog* d = Find(dialog);
    Control* c = Item(d, id);
    if (!c || !out) return false;
    *out = {ClientX(d) + c->t.x, ClientY(d) + c->t.y, ClientX(d) + c->t.x + c->t.width,
            ClientY(d) + c->t.y + c->t.height};
    return true;
}

// Returns -1 when the font cannot be loaded or the text is null, so 0 is left to mean an empty
// width.
int32_t MeasureDialogText(const char* text) {
    if (!LoadDialogFont(DialogFontPath()) || !text) return -1;
    return TextWidth(text);
}

bool DlgItemTextRect(WindowId dialog, int32_t id, WindowRect* out) {
    Control* c = Item(dialog, id);
    if (!c || !out || !c->hasTextRect) return false;
    *out = c->textRect;
    return true;
}

int32_t DlgItemCount(WindowId dialog) {
    Dialog* d = Find(dialog);
    return d ? static_cast<int32_t>(d->controls.size()) : 0;
}

bool DlgItemRectsAt(WindowId dialog, int32_t index, WindowRect* control, WindowRect* text, bool* hasText) {
    Dialog* d = Find(dialog);
    if (!d || index < 0 || index >= static_cast<int32_t>(d->controls.size()) || !control || !text || !hasText)
        return false;
    // A hidden control can still hold the text area from before it was hidden, because DrawControl
    // leaves it untouched; visible is therefore tested as well.
    const Control& c = d->controls[index];
    *control = {ClientX(d) + c.t.x, ClientY(d) + c.t.y, ClientX(d) + c.t.x + c.t.width,
                ClientY(d) + c.t.y + c.t.height};
    *hasText = c.hasTextRect && c.visible;
    *text = c.textRect;
    return true;
}

namespace detail {
void ResetDialogs() {
    State& s = S();
    // Destroys the dialogs without telling their procedures. Not to be called from within a
    // dialog's loop, which still uses its Dialog.
    s.open.clear();
    s.active = 0;
    s.keyboardBlocked = false;
    s.quitting = false;
    s.quitCode = 0;
    s.dirty = false;
    if (s.textInput) SetTextInput(false);
    s.textInput = false;
}
}  // namespace detail

}  // namespace plat

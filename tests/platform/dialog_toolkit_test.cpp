// The dialog toolkit: controls, keys, focus, the modal loop and its paint,
// driven the way a person would (posted keys and clicks) on the headless
// backend, with a main window that paints a known picture behind dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/headless/script.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "support/headless_platform.h"

namespace {

using plat::ControlKind;

// Runs modal dialogs on the headless backend and checks what their procedures were told, what they
// returned and what was painted. A script of keys and clicks is loaded first; DialogBoxParam then
// blocks, playing the script, until a command ends the dialog. The procedures write the messages
// they get as short strings into one shared record, which the cases read once the dialog has
// closed. The main window behind paints a single colour and has a running timer, so stray paint
// and a stalled loop can be noticed. The fixture resets the record and the platform state before a
// case.
constexpr uint32_t kBehind = 0xFF205080u;

// Rows give id, kind, text, x, y, width, height and style. Controls that are not addressed have id
// -1. The radio group starts at 500, and 502 is disabled so that clicks on it can be shown to do
// nothing. There is no control with id 2, which the Escape cases rely on.
const plat::ControlTemplate kControls[] = {
    {-1, ControlKind::kGroupBox, "Sound", 5, 5, 200, 90, 0},
    {50, ControlKind::kCheckBox, "&Effects", 15, 25, 90, 18, 0},
    {1000, ControlKind::kTrackbar, nullptr, 105, 25, 95, 26, 0},
    {500, ControlKind::kRadioButton, "Low", 15, 55, 60, 18, plat::kStyleGroup},
    {501, ControlKind::kRadioButton, "Medium", 75, 55, 70, 18, 0},
    {502, ControlKind::kRadioButton, "High", 145, 55, 55, 18, plat::kStyleDisabled},
    {40, ControlKind::kEdit, "", 10, 100, 120, 22, plat::kStyleAutoHScroll},
    {-1, ControlKind::kStatic, "A label that is long enough to wrap onto a second line", 10, 128, 190, 30, 0},
    {210, ControlKind::kStatic, "http://example.org/", 10, 160, 150, 16,
     plat::kStyleNotify | plat::kStyleLink},
    {1, ControlKind::kButton, "OK", 10, 182, 60, 22, plat::kStyleDefault},
    {99, ControlKind::kButton, "&Help", 80, 182, 60, 22, 0},
};
const plat::DialogTemplate kTest = {"TEST", "Test",    210,
                                    210,    kControls, sizeof(kControls) / sizeof(kControls[0])};
const plat::ControlTemplate kInnerControls[] = {
    {2, ControlKind::kButton, "Cancel", 10, 10, 60, 22, 0},
};
const plat::DialogTemplate kInner = {"INNER", nullptr, 80, 42, kInnerControls, 1};

// What the procedures saw.
struct Seen {
    std::vector<std::string> events;
    int paints = 0;
    int timers = 0;
    // When set, command 99 opens the INNER dialog from within TestProc.
    bool openInnerOn4 = false;
    // Decides what TestProc returns for WM_INITDIALOG, 1 or 0.
    bool initFocusDefault = true;
    // Result of the nested DialogBoxParam call, stored when the inner dialog has closed.
    plat::LResult innerResult = 0;
};
Seen g_seen;

void Note(const std::string& e) { g_seen.events.push_back(e); }

plat::LResult InnerProc(plat::WindowId dialog, uint32_t message, plat::WParam wParam, plat::LParam) {
    if (message == plat::WM_ACTIVATE) Note("inner activate " + std::to_string(wParam));
    if (message == plat::WM_COMMAND && plat::LowWord(wParam) == 2) plat::EndDialog(dialog, 2);
    return message == plat::WM_INITDIALOG ? 1 : 0;
}

plat::LResult TestProc(plat::WindowId dialog, uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
        case plat::WM_INITDIALOG:
            // The trackbar starts at 4 in a range of 0 to 9, so one press of the right arrow gives
            // the "hscroll 1000 5" that a case expects.
            plat::TrackbarSetRange(dialog, 1000, 0, 9);
            plat::TrackbarSetPos(dialog, 1000, 4);
            // The limit of 10 characters is what cuts off the longer texts in the edit cases.
            plat::EditLimitText(dialog, 40, 10);
            plat::CheckRadioButton(dialog, 500, 502, 500);
            Note("init " + std::to_string(lParam));
            return g_seen.initFocusDefault ? 1 : 0;
        case plat::WM_COMMAND: {
            // The low word holds the control id and the high word the notification code: 0 for a
            // click, 256 and 512 when an edit gains or loses the focus.
            const int id = plat::LowWord(wParam), code = plat::HighWord(wParam);
            Note("command " + std::to_string(id) + " " + std::to_string(code));
            if (id == 1) plat::EndDialog(dialog, 1);
            // No control has id 2, so this command comes from Escape.
            if (id == 2) plat::EndDialog(dialog, 2);
            // The nested call runs its own modal loop, so this handler does not return until the
            // inner dialog has closed. The outer dialog stays open meanwhile.
            if (id == 99 && g_seen.openInnerOn4)
                g_seen.innerResult = plat::DialogBoxParam("INNER", dialog, InnerProc, 0);
            return 1;
        }
        case plat::WM_HSCROLL:
            // Notes the position read back from the control, so the event shows where the thumb
            // ended up after clamping.
            Note("hscroll " + std::to_string(lParam) + " " +
                 std::to_string(plat::TrackbarGetPos(dialog, 1000)));
            return 1;
        case plat::WM_ACTIVATE:
            Note("activate " + std::to_string(wParam));
            return 0;
        case plat::WM_HELP:
            Note("help");
            return 1;
        case plat::WM_PAINT:
            ++g_seen.paints;
            return 0;
        default:
            return 0;
    }
}

plat::ScreenBitmap* g_behind = nullptr;

plat::LResult MainProc(plat::WindowId window, uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (message == plat::WM_PAINT) plat::DrawBitmapToScreen(g_behind, 0, 0);
    if (message == plat::WM_TIMER) {
        ++g_seen.timers;
        // Activating the active dialog again is no change: it hears nothing.
        if (plat::TopDialog()) plat::SetActiveWindow(plat::TopDialog());
    }
    // A key seen here while a dialog is open has leaked past it; the keyboard case checks that
    // this note is absent.
    if (message == plat::WM_KEYDOWN) Note("main key");
    return plat::DefaultWindowProc(window, message, wParam, lParam);
}

class DialogToolkitTest : public zeph_test::HeadlessPlatformTest {
  protected:
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        plat::ResetForTests();
        plat::ResetDisplayPlatform();
        g_seen = Seen();
        device = plat::CreateVideoDevice();
        ASSERT_TRUE(plat::SetVideoDeviceMode(device, 640, 480, 32));
        primary = plat::CreatePrimarySurface(device, 1, true);
        ASSERT_NE(primary, nullptr);
        ASSERT_TRUE(plat::FlipToGdiSurface(device));
        // The picture must exist and be filled before the window is shown, because MainProc draws
        // it when asked to paint.
        g_behind = plat::CreateScreenBitmap(640, 480);
        uint32_t* px = const_cast<uint32_t*>(plat::ScreenBitmapPixels(g_behind));
        for (int i = 0; i < 640 * 480; ++i) px[i] = kBehind;
        ASSERT_NE(plat::CreateMainWindow("ZephrantTest", "t", 640, 480, MainProc), 0);
        plat::ShowMainWindow();
        // The timer belongs to the main window, so its ticks during a dialog prove that the modal
        // loop also serves other windows.
        plat::SetTimer(plat::MainWindow(), 1, 50);
        plat::RegisterDialogTemplate(&kTest);
        plat::RegisterDialogTemplate(&kInner);
        // Whatever showing the window queued goes first.
        plat::Message m;
        while (plat::PeekMessage(&m)) plat::DispatchMessage(m);
        // Notes caused by the setup itself are dropped, so the cases see just their own events.
        g_seen.events.clear();
    }
    void TearDown() override {
        // The window goes before the bitmap, since its procedure draws from the bitmap.
        plat::DestroyMainWindow();
        plat::DeleteScreenBitmap(g_behind);
        g_behind = nullptr;
        plat::ResetDisplayPlatform();
        HeadlessPlatformTest::TearDown();
    }

    // Runs the test dialog with a script; returns its result.
    plat::LResult Run(const std::string& script) {
        zeph_test::LoadScript(script);
        const plat::LResult r = plat::DialogBoxParam("TEST", plat::MainWindow(), TestProc, 7);
        // The script's end quits; the next case starts afresh.
        plat::headless::ClearScript();
        plat::Message m;
        // Empties the queue, including a quit left by the end of the script. With a quit still
        // waiting, the next DialogBoxParam would return -1 and open nothing.
        while (plat::PeekMessage(&m)) {
        }
        plat::detail::ResetDialogs();
        return r;
    }

    // Compares whole strings, so "command 1 0" does not match "command 501 0".
    bool Saw(const std::string& e) const {
        for (const auto& s : g_seen.events)
            if (s == e) return true;
        return false;
    }
    int Count(const std::string& e) const {
        int n = 0;
        for (const auto& s : g_seen.events) n += s == e;
        return n;
    }

    plat::VideoDevice* device = nullptr;
    plat::VideoSurface* primary = nullptr;
};

// Records a control's state into the journal through the script, so checks
// can run while the dialog is open.
TEST_F(DialogToolkitTest, KeysGoWhereADialogSendsThem) {
    struct Case {
        const char* script;
        plat::LResult result;
        const char* event;
    };
    const Case cases[] = {
        // Enter with the focus off any button presses the default button.
        {"key RETURN", 1, "command 1 0"},
        // Escape cancels even though the dialog has no Cancel button.
        {"key ESCAPE", 2, "command 2 0"},
        {"key F1; key ESCAPE", 2, "help"},
        // Alt and a mnemonic letter: the check box toggles and tells.
        {"key down LALT; key E; key up LALT; dialog expect 50 checked 1; key ESCAPE", 2, "command 50 0"},
        // Tab from the check box to the trackbar, arrows move it.
        {"dialog expect 50 focus 1; key TAB; dialog expect 1000 focus 1; key RIGHT; key ESCAPE", 2,
         "hscroll 1000 5"},
        // Shift+Tab goes back; Space on a button clicks it.
        {"key down LSHIFT; key TAB; key up LSHIFT; dialog expect 99 focus 1; key SPACE; key ESCAPE", 2,
         "command 99 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Cleared for each script, or an event from an earlier one could satisfy the checks below.
        g_seen.events.clear();
        // The result tells how the dialog ended: 1 through the default button, 2 through Escape.
        EXPECT_EQ(Run(c.script), c.result);
        EXPECT_TRUE(Saw(c.event));
        EXPECT_TRUE(Saw("init 7"));

        // Keys reached the dialog only, never the main window.
        EXPECT_FALSE(Saw("main key"));
    }
}

TEST_F(DialogToolkitTest, ClicksRadioGroupsAndDisabledControls) {
    // The click on the disabled 502 must leave 501 checked, and two clicks on the check box bring
    // it back to unchecked. The final click on 1 ends the dialog, which gives the result 1.
    EXPECT_EQ(Run("dialog click 501; dialog expect 501 checked 1; dialog expect 500 checked 0;"
                  "dialog click 502; dialog expect 502 checked 0; dialog expect 501 checked 1;"
                  "dialog click 50; dialog expect 50 checked 1; dialog click 50; dialog expect 50 checked 0;"
                  "dialog click 210; dialog click 1"),
              1);
    EXPECT_TRUE(Saw("command 501 0"));
    EXPECT_FALSE(Saw("command 502 0"));
    // Both clicks notify, the one that checks the box and the one that clears it.
    EXPECT_EQ(Count("command 50 0"), 2);
    // A static text tells its dialog about clicks here because its template has the notify style.
    EXPECT_TRUE(Saw("command 210 0"));
}

TEST_F(DialogToolkitTest, EditTakesTypingWithinItsLimitAndTellsItsFocus) {
    // After ANNA, Left puts the caret before the last A and Backspace removes the second N,
    // leaving ANA. Home and Delete leave NA. The digits go in before it, and the limit of 10
    // leaves room for 8 of them, hence 01234567NA. Tab then passes over the static 210.
    EXPECT_EQ(
        Run("dialog type 40 \"ANNA\"; dialog expect 40 text ANNA; dialog expect 40 focus 1;"
            "key LEFT; key BACK; dialog expect 40 text ANA; key HOME; key DELETE; dialog expect 40 text NA;"
            "text \"0123456789AB\"; dialog expect 40 text 01234567NA;"
            "key TAB; dialog expect 210 focus 0; dialog click 1"),
        1);
    // One note each: the focus came with the typing and left with Tab, and editing in between
    // sends neither.
    EXPECT_EQ(Count("command 40 256"), 1);  // EN_SETFOCUS
    EXPECT_EQ(Count("command 40 512"), 1);  // EN_KILLFOCUS
}

// An edit that gets the focus from the program or by Tab shows its whole
// text selected, drawn highlighted, so typing or Backspace replaces it; an
// arrow key drops the selection, and a click places the caret instead.
TEST_F(DialogToolkitTest, AnEditThatGetsTheFocusHasItsTextSelectedUntilAKeyOrClickMovesTheCaret) {
    std::vector<std::string> seen;
    int waited = -1;
    // Adds a script command that records the edit's text and whether it is highlighted. It holds
    // references to locals of this case, so scripts may use it only while the case runs.
    plat::headless::RegisterScriptCommand("probe", [&seen, &waited](const plat::headless::ScriptCall& c) {
        // Once more after the loop has run the keys and characters posted before.
        if (waited != c.line) {
            // The first call for a script line just remembers the line and asks to be called
            // again, which gives the loop a turn to deliver the input posted before it.
            waited = c.line;
            return plat::headless::ScriptResult::Retry();
        }
        // Rearmed, so that the next probe waits a turn again.
        waited = -1;
        const plat::WindowId d = plat::TopDialog();
        // The screen is read directly, so the dialog is painted first to show its current state.
        plat::RepaintDialogs();
        plat::WindowRect r{};
        plat::DlgItemScreenRect(d, 40, &r);
        int highlighted = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                highlighted += (plat::ScreenPixels()[y * 640 + x] & 0xFFFFFF) == 0x0A246A;
        seen.push_back(plat::DlgItemText(d, 40) + (highlighted > 0 ? " selected" : ""));
        return plat::headless::ScriptResult::Continue();
    });
    // Tab followed by Shift+Tab leaves the edit and returns to it, which selects its text.
    // Backspace then clears BO at once. After Left the selection is gone and the caret stands
    // before the Y, so X gives CXY. The click puts the caret at the end, so Z gives CXYZ. The last
    // text replaces the selection first and is then cut to 10 characters.
    EXPECT_EQ(
        Run("dialog type 40 \"ANNA\"; probe; key TAB; dialog type 40 \"BO\"; probe;"
            "key TAB; key down LSHIFT; key TAB; key up LSHIFT; probe; key BACK; probe; text \"CY\";"
            "key TAB; key down LSHIFT; key TAB; key up LSHIFT; key LEFT; probe; text \"X\"; probe;"
            "key TAB; dialog click 40; probe; text \"Z\"; probe;"
            "key TAB; key down LSHIFT; key TAB; key up LSHIFT; text \"0123456789AB\"; probe; dialog click 1"),
        1);
    const std::vector<std::string> want = {"ANNA", "BO",  "BO selected", "",          "CY",
                                           "CXY",  "CXY", "CXYZ",        "0123456789"};
    EXPECT_EQ(seen, want);
}

TEST_F(DialogToolkitTest, TrackbarKeysAndDragSendOneScrollPerMove) {
    // From 4: End goes to 9, the second End changes nothing, Home goes to 0 and Page Down to 1.
    // The drags go to 6 and, with 60 clamped to the range, to 9.
    EXPECT_EQ(Run("key TAB; dialog expect 1000 focus 1; key END; key END; key HOME; key NEXT;"
                  "dialog trackbar 1000 6; dialog trackbar 1000 60; dialog click 1"),
              1);
    EXPECT_TRUE(Saw("hscroll 1000 9"));
    EXPECT_TRUE(Saw("hscroll 1000 0"));
    EXPECT_TRUE(Saw("hscroll 1000 1"));
    EXPECT_TRUE(Saw("hscroll 1000 6"));
    // End twice and a drag past the end: one message each for a real move.
    EXPECT_EQ(Count("hscroll 1000 9"), 2);
}

TEST_F(DialogToolkitTest, TimerRunsInsideAndPaintOnlyWhenInvalidated) {
    EXPECT_EQ(Run("advance 50; frames 40; advance 50; frames 40; dialog click 1"), 1);
    // At least 40 ticks of the main window's timer must arrive during the 80 scripted frames,
    // while the dialog holds the loop.
    EXPECT_GE(g_seen.timers, 40);
    // The opening paint only: repaints behind the dialog do not ask it again.
    EXPECT_EQ(g_seen.paints, 1);
    // MainProc activates the open dialog on each tick, and still the dialog may hear of its
    // activation only once.
    EXPECT_EQ(Count("activate 1"), 1);
}

TEST_F(DialogToolkitTest, NestedDialogMovesActivationAndBack) {
    g_seen.openInnerOn4 = true;
    EXPECT_EQ(
        Run("dialog click 99; dialog expect INNER; deactivate; activate; dialog click 2; dialog expect TEST;"
            "dialog click 1"),
        1);
    // The inner dialog's result reaches the outer procedure, which carries on afterwards and is
    // ended by its own button.
    EXPECT_EQ(g_seen.innerResult, 2);
    // The outer dialog loses the activation before the inner one gains it. Deactivating and
    // activating the program reaches the inner dialog alone. When that closes, the outer one is
    // told it is active, and the inner one hears nothing more.
    const std::vector<std::string> want = {"activate 0", "inner activate 1", "inner activate 0",
                                           "inner activate 1", "activate 1"};
    std::vector<std::string> got;
    for (const auto& e : g_seen.events)
        if (e.find("activate") != std::string::npos) got.push_back(e);
    // Makes sure the range compared below exists, as the iterators would otherwise run past the
    // end.
    ASSERT_GE(got.size(), want.size() + 1);
    // The first is the outer dialog's own opening.
    EXPECT_EQ(got[0], "activate 1");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 1 + want.size()), want);
}

TEST_F(DialogToolkitTest, QuitEndsEveryDialogWithZeroAndNoNewOneOpens) {
    g_seen.openInnerOn4 = true;
    zeph_test::LoadScript("dialog click 99; dialog expect INNER; quit 3");
    // Called directly and not through Run, because Run empties the queue and would swallow the
    // quit that is looked for at the end.
    EXPECT_EQ(plat::DialogBoxParam("TEST", plat::MainWindow(), TestProc, 7), 0);
    EXPECT_EQ(g_seen.innerResult, 0);
    EXPECT_EQ(plat::OpenDialogCount(), 0);
    // With the quit still pending a new dialog is refused with -1, which differs from the 0 of a
    // dialog that was open when the quit came.
    EXPECT_EQ(plat::DialogBoxParam("TEST", plat::MainWindow(), TestProc, 7), -1);
    // The quit is still there for the program's own loop.
    plat::Message m;
    bool quit = false;
    // Other messages may stand before the quit, so up to ten are read. The 3 is the exit code
    // given in the script.
    for (int i = 0; i < 10 && !quit; ++i)
        if (plat::PeekMessage(&m) && m.message == plat::WM_QUIT) quit = m.wParam == 3;
    EXPECT_TRUE(quit);
}

TEST_F(DialogToolkitTest, BlockedKeyboardReachesNoDialogButTheMouseDoes) {
    plat::BlockDialogKeyboard(true);
    // Escape would end the dialog with 2 and Return with 1. The dialog must still be there after
    // both, so the result 1 can only come from the click.
    EXPECT_EQ(Run("key ESCAPE; key RETURN; frames 3; dialog expect TEST; dialog click 1"), 1);
    EXPECT_FALSE(Saw("command 2 0"));
    EXPECT_EQ(Count("command 1 0"), 1);
    // The block is global and not tied to one dialog, so it is lifted for the cases that follow.
    plat::BlockDialogKeyboard(false);
}

TEST_F(DialogToolkitTest, UnknownTemplateOrMissingFontOpensNothing) {
    // The journal is emptied so that the two traces counted below come from the two refusals here.
    plat::headless::ClearJournal();
    EXPECT_EQ(plat::DialogBoxParam("NOSUCH", plat::MainWindow(), TestProc, 0), -1);
    // Points the dialogs at a font file that does not exist. It is unset right after the call,
    // since the environment lasts for the whole process.
    setenv("ZEPHRANT_DIALOG_FONT", "/nonexistent/font.ttf", 1);
    EXPECT_EQ(plat::DialogBoxParam("TEST", plat::MainWindow(), TestProc, 0), -1);
    unsetenv("ZEPHRANT_DIALOG_FONT");
    int traces = 0;
    // Searching backwards from position 0 matches only at the start of the line, so this is a
    // prefix test.
    for (const auto& line : plat::headless::Journal()) traces += line.rfind("trace dialogs: ", 0) == 0;
    EXPECT_EQ(traces, 2);
    EXPECT_TRUE(g_seen.events.empty());
    EXPECT_EQ(plat::OpenDialogCount(), 0);
}

TEST_F(DialogToolkitTest, PaintKeepsThePictureBehindAndTextInsideControls) {
    // The checks run when the click on 1 reaches the procedure, before TestProc is asked to end
    // the dialog, so the dialog is still on screen.
    zeph_test::LoadScript("dialog expect TEST; echo shown; dialog click 1");
    // The paint is checked while the dialog is up, from the script's echo.
    struct Check {
        // A dialog procedure is a plain function pointer. A static member of a local struct fits
        // that and keeps the checks inside this case.
        static plat::LResult Proc(plat::WindowId dialog, uint32_t message, plat::WParam wParam,
                                  plat::LParam lParam) {
            if (message == plat::WM_INITDIALOG) plat::MoveWindow(dialog, 100, 50, 216, 236);
            if (message == plat::WM_COMMAND && plat::LowWord(wParam) == 1) {
                plat::RepaintDialogs();
                plat::WindowRect d{};
                plat::GetWindowRect(dialog, &d);
                const uint32_t* px = plat::ScreenPixels();
                int outside = 0, inside = 0;
                for (int y = 0; y < 480; ++y)
                    for (int x = 0; x < 640; ++x) {
                        // Right and bottom are exclusive, so a dialog moved to 100, 50 with a
                        // width of 216 covers the columns 100 to 315.
                        const bool in = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
                        const bool behind = px[y * 640 + x] == kBehind;
                        // The main window is one solid colour, so another colour outside the
                        // dialog means it painted too far, and that colour inside means a spot it
                        // left unpainted.
                        if (!in && !behind) ++outside;
                        if (in && behind) ++inside;
                    }
                EXPECT_EQ(outside, 0);
                EXPECT_EQ(inside, 0);
                // Checks controls with a caption of their own. The edit and the trackbar are left
                // out, as are the controls with id -1, which cannot be told apart by id.
                for (int id : {50, 500, 501, 502, 210, 1, 99}) {
                    plat::WindowRect c{}, t{};
                    EXPECT_TRUE(plat::DlgItemScreenRect(dialog, id, &c));
                    EXPECT_TRUE(plat::DlgItemTextRect(dialog, id, &t)) << id;
                    EXPECT_GE(t.left, c.left) << id;
                    EXPECT_LE(t.right, c.right) << id;
                    EXPECT_GE(t.top, c.top) << id;
                    EXPECT_LE(t.bottom, c.bottom) << id;
                }
            }
            // Hands the message on, so that the dialog is set up, noted and ended as in the other
            // cases.
            return TestProc(dialog, message, wParam, lParam);
        }
    };
    EXPECT_EQ(plat::DialogBoxParam("TEST", plat::MainWindow(), Check::Proc, 7), 1);
}

}  // namespace

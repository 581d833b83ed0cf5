// Every dialog of the game captured at 640 x 480 x 8 and 1024 x 768 x 32 for
// people to look at (kept as PNG in the build folder), each checked: outside
// the open dialogs the screen is the snapshot taken when they opened, every
// control's text lies inside its control, and each dialog fits the screen.
// Also: names from a foreign score file that fill all 40 bytes, with control
// bytes and bytes above 127, stay inside their controls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

constexpr uint32_t kOpenMessage = plat::WM_USER + 78;
int g_open = 0;  // 1 options, 2 high scores with a new third place, 3 about, 4 send score, 5 high scores

// Opens a dialog from inside the window procedure, where the game's own commands would open it,
// and passes every other message on. The value 2 shows a new score of 8500 at index 2, and 5 the
// same dialog with nothing to enter.
plat::LResult Hooked(plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == kOpenMessage) {
        if (wp == 1) ShowOptionsDialog(1);
        if (wp == 2) ShowHighScoresDialog(2, 8500);
        if (wp == 3) ShowAboutDialog(plat::MainWindow());
        if (wp == 4) ShowSendScoreDialog(plat::MainWindow());
        if (wp == 5) ShowHighScoresDialog(-1, 0);
        return 0;
    }
    return MainWindowProc(w, m, wp, lp);
}

// Touching edges count as inside, so a text that exactly fills its control passes.
bool Inside(const plat::WindowRect& in, const plat::WindowRect& out) {
    return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
}

// The checks on the screen as it is now, with the dialogs repainted.
struct Checker {
    // Template names in the order of the checks; the test compares them with the full list, so a
    // check that gave up early is noticed by its missing name.
    std::vector<std::string> seen;
    // Collected here and reported by the test once the program has ended, since the checks run in
    // the middle of the game's message loop.
    std::vector<std::string> failures;

    // Needs at least one open dialog, because the first rectangle in the list is taken as the top
    // one. The scripts wait for a dialog by name before they check.
    void Check(const std::string& name) {
        plat::RepaintDialogs();
        const int32_t w = plat::ScreenWidth(), h = plat::ScreenHeight();
        const uint32_t* screen = plat::ScreenPixels();
        const plat::ScreenBitmap* snapshot = DisplayDevice.GdiSnapshot;
        if (!screen || !snapshot) {
            failures.push_back(name + ": no screen or no snapshot");
            return;
        }
        const uint32_t* behind = plat::ScreenBitmapPixels(snapshot);
        // The open dialogs are the top one and its owners.
        std::vector<plat::WindowRect> open;
        // Follows the owners down until the main window, which is no dialog. With the key dialog
        // on top this gives three rectangles: keys, keyboard and options.
        for (plat::WindowId d = plat::TopDialog(); d && plat::IsDialog(d); d = plat::WindowOwner(d)) {
            plat::WindowRect r;
            plat::GetWindowRect(d, &r);
            open.push_back(r);
        }
        const plat::WindowRect screenRect{0, 0, w, h};
        if (!Inside(open.front(), screenRect))
            failures.push_back(name + ": the dialog does not fit the screen");
        int64_t outsideDiffers = 0, insideSame = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                bool in = false;
                for (const auto& r : open)
                    in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                const bool same = screen[y * w + x] == behind[y * w + x];
                // A pixel under any open dialog may differ; elsewhere it must equal the snapshot
                // exactly.
                if (!in && !same) ++outsideDiffers;
                // Matches count only within the top dialog, whose area is the measure below.
                if (in && same && x >= open.front().left && x < open.front().right && y >= open.front().top &&
                    y < open.front().bottom)
                    ++insideSame;
            }
        if (outsideDiffers)
            failures.push_back(name + ": " + std::to_string(outsideDiffers) + " pixels changed outside");
        // The dialog covers what is behind it (only its dark text and lines may
        // match the picture there).
        const plat::WindowRect& t = open.front();
        // Fails when more than a fifth of the dialog equals the picture behind it. For 300 x 200
        // pixels, 12000 matches still pass and 12001 do not. Widening the first factor keeps the
        // product from overflowing.
        if (insideSame * 5 > int64_t{t.right - t.left} * (t.bottom - t.top))
            failures.push_back(name + ": the dialog shows the snapshot through it");
        const plat::WindowId top = plat::TopDialog();
        // Goes by position in the dialog, not by control id, so controls without an id of their
        // own are covered too.
        for (int32_t i = 0; i < plat::DlgItemCount(top); ++i) {
            plat::WindowRect control, text;
            bool hasText = false;
            plat::DlgItemRectsAt(top, i, &control, &text, &hasText);
            if (hasText && !Inside(text, control))
                failures.push_back(name + ": the text of control " + std::to_string(i) + " leaves it");
        }
        seen.push_back(plat::DialogTemplateName(top));
    }
};

Checker g_checker;

class DialogCapturesTest : public zeph_test::ShellTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        zeph_test::WriteMinimalArchive(dir_.path());
        // The checker is global, so each test has to begin with empty lists.
        g_checker = Checker();
        plat::headless::RegisterScriptCommand("open", [](const ScriptCall& c) {
            // Done here and not in SetUp because the main window exists only after WinMain has
            // created it. The message is posted, so the script command returns and can go on to
            // drive the dialog.
            plat::SetWindowProcedure(plat::MainWindow(), Hooked);
            plat::PostMessage(plat::MainWindow(), kOpenMessage, std::stoi(c.args.at(0)), 0);
            return ScriptResult::WaitFrames(1);
        });
        plat::headless::RegisterScriptCommand("check", [](const ScriptCall& c) {
            // Tries again until the queue is empty, so the screen is compared only when pending
            // paints and clicks are done.
            if (plat::MessagePending()) return ScriptResult::Retry();
            g_checker.Check(c.args.at(0));
            return ScriptResult::Continue();
        });
    }

    // Writes the display mode to the score file, resets the state in memory and runs the whole
    // program, which reads the file again. High scores set by a test take the same way. Returns
    // the program's exit code.
    int32_t Run(int32_t resolution, int32_t format, const std::string& script) {
        CurrentSettings.ResolutionSetting = resolution;
        CurrentSettings.ColourDepthSetting = format;
        EXPECT_EQ(SaveScoreFile(), 1);
        ResetScoreFile();
        zeph_test::LoadScript("advance 60; frames 3; advance 60; frames 3; expect phase MainMenu; " + script);
        return WinMain(1, 0, "/R", 1);
    }

    zeph_test::TempWorkDir dir_;
};

TEST_P(DialogCapturesTest, EveryDialogOverTheSnapshot) {
    const int mode = GetParam();
    // Mode 0 is 640 x 480 with 8 bits, mode 1 is 1024 x 768 with 32 bits, as the tags of the file
    // names say.
    const int32_t resolution = mode == 0 ? 0 : 2, format = mode == 0 ? 0 : 4;
    const std::string out = std::string(ZEPH_BINARY_DIR) + "/dialog_captures";
    std::filesystem::create_directories(out);
    const std::string tag = mode == 0 ? "_640x480x8" : "_1024x768x32";
    // Pairs a check with a picture, so a capture shows the same screen that was checked.
    auto shot = [&](const std::string& name) {
        return "check " + name + "; dialog capture " + out + "/" + name + tag + ".png; ";
    };
    // Walks through all dialogs in one run, closing each with its button or Escape before the next
    // group opens. The check named after_nested takes no picture: it makes sure that the options
    // dialog is intact after three dialogs were opened over it.
    const std::string script =
        "open 1; dialog expect OPTIONS; " + shot("options") +
        "dialog click 501; dialog click 1; dialog expect NEWVIDEOMODE; " + shot("new_video_mode") +
        "dialog click 2; dialog expect none; open 1; dialog expect OPTIONS; dialog click 4;"
        "dialog expect KEYBOARDDIALOG; " +
        shot("change_controls") + "dialog click 1001; dialog expect KEYSDIALOG; " + shot("keys") +
        "dialog click 2; dialog expect KEYBOARDDIALOG; dialog click 4; dialog expect RESTOREKEYS; " +
        shot("restore_keys") +
        "dialog click 2; dialog click 2; dialog expect OPTIONS; check after_nested; dialog click 2; dialog "
        "expect none;"
        "open 2; dialog expect TOPDIALOG; " +
        shot("high_scores") +
        "key ESCAPE; dialog expect none; open 5; dialog click 10; dialog expect RESETSCORE; " +
        shot("reset_score") +
        "dialog click 2; key ESCAPE; dialog expect none; open 3; dialog expect ABOUT; " + shot("about") +
        "dialog click 1; dialog expect none; open 4; dialog expect SENDSCORE; " + shot("send_score") +
        "dialog click 2; dialog expect none; quit";
    EXPECT_EQ(Run(resolution, format, script), 0);
    // OPTIONS stands here twice, the second time for after_nested, which is why there are ten
    // checks but nine pictures.
    const std::vector<std::string> all = {"OPTIONS",     "NEWVIDEOMODE", "KEYBOARDDIALOG", "KEYSDIALOG",
                                          "RESTOREKEYS", "OPTIONS",      "TOPDIALOG",      "RESETSCORE",
                                          "ABOUT",       "SENDSCORE"};
    EXPECT_EQ(g_checker.seen, all);
    for (const std::string& f : g_checker.failures) ADD_FAILURE() << f;
    for (const char* name : {"options", "new_video_mode", "change_controls", "keys", "restore_keys",
                             "high_scores", "reset_score", "about", "send_score"})
        EXPECT_TRUE(std::filesystem::exists(out + "/" + name + tag + ".png")) << name;
}

INSTANTIATE_TEST_SUITE_P(Modes, DialogCapturesTest, ::testing::Values(0, 1));

}  // namespace

namespace {

// Reuses the setup and Run of the capture tests without a parameter, so GetParam must not be
// called from code these tests reach.
class ForeignNamesTest : public DialogCapturesTest {};

// Names that fill the field to its last byte, with control bytes and bytes
// above 127, drawn only inside their own controls.
TEST_F(ForeignNamesTest, LongNamesWithStrangeBytesStayInsideTheirControls) {
    ClearHighScores();
    // Inserted from high to low, so row i of the table is the i-th one made and its name can be
    // replaced in place.
    for (int i = 0; i < 10; ++i) InsertHighScore(90000 - 1000 * i, "", 1, 0);
    for (int i = 0; i < 10; ++i) {
        HighScoreEntry& e = HighScoreTable[i];
        for (int k = 0; k < 40; ++k) {
            // The four kinds alternate, shifted by one for each row. Row 0 starts with W, byte 2,
            // byte 134, M. Control bytes run from 1 to 31 and high ones end at 128 + 3 * 39 = 245,
            // so no byte is zero and nothing ends the name early.
            const int kind = (k + i) % 4;
            e.Name[k] = static_cast<char>(kind == 0   ? 'W'
                                          : kind == 1 ? 1 + (k % 31)
                                          : kind == 2 ? 128 + 3 * k
                                                      : 'M');
        }
        // Both words cover the name, so they are made anew after it has changed.
        e.CheckWord1 = MakeEntryCheckWord1(e);
        e.CheckWord2 = MakeEntryCheckWord2(e);
    }
    std::vector<std::string> problems;
    plat::headless::RegisterScriptCommand("names", [&](const ScriptCall&) {
        if (plat::MessagePending()) return ScriptResult::Retry();
        const plat::WindowId top = plat::TopDialog();
        const int32_t w = plat::ScreenWidth(), h = plat::ScreenHeight();
        plat::RepaintDialogs();
        // A copy is needed because the next repaint draws into the same screen memory.
        const std::vector<uint32_t> with(plat::ScreenPixels(), plat::ScreenPixels() + size_t(w) * h);
        std::vector<plat::WindowRect> rects;
        for (int i = 0; i < 10; ++i) {
            // Of the 40 bytes 39 are shown; the last place in the field gives way to the end of
            // the text.
            if (plat::DlgItemText(top, 30 + i).size() != 39)
                problems.push_back("row " + std::to_string(i) + " text");
            plat::WindowRect r;
            plat::DlgItemScreenRect(top, 30 + i, &r);
            rects.push_back(r);
            // Blanking the names and painting again leaves the names themselves as the only
            // difference between the two pictures.
            plat::SetDlgItemText(top, 30 + i, "");
        }
        plat::RepaintDialogs();
        const uint32_t* without = plat::ScreenPixels();
        int64_t strays = 0, drawn = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (with[size_t(y) * w + x] == without[size_t(y) * w + x]) continue;
                bool in = false;
                for (const auto& r : rects)
                    in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                // The condition picks which of the two counters goes up.
                ++(in ? drawn : strays);
            }
        if (strays) problems.push_back(std::to_string(strays) + " pixels drawn outside the name controls");
        // Keeps the test from passing when the names are not drawn at all, as then no pixel could
        // stray either.
        if (drawn < 1000) problems.push_back("the names hardly show");
        return ScriptResult::Continue();
    });
    EXPECT_EQ(Run(0, 4, "open 5; dialog expect TOPDIALOG; names; key ESCAPE; dialog expect none; quit"), 0);
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace

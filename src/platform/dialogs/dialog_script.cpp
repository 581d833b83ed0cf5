// The headless script's "dialog" command: acts on and checks the dialog on
// top, the one a person would be looking at.
//   dialog expect TEMPLATE | none      waits (a while) until it is on top
//   dialog click ID | dialog check ID   a click on the control (check: only when unchecked)
//   dialog trackbar ID POS             drags the trackbar to POS
//   dialog type ID "TEXT"              types TEXT into the edit
//   dialog expect ID text|checked|enabled|visible|focus VALUE
//   dialog capture FILE.png            the screen picture with the dialogs
#include <map>

#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/platform_internal.h"

namespace plat::detail {

namespace {

using headless::ScriptCall;
using headless::ScriptResult;

// Idle steps a command waits for its dialog before it fails.
constexpr int kPatience = 2000;
std::map<int, int> g_waits;  // by script line

ScriptResult WaitOr(const ScriptCall& c, const std::string& why) {
    int& n = g_waits[c.line];
    if (++n > kPatience) {
        n = 0;
        return ScriptResult::Error(why);
    }
    return ScriptResult::Retry();
}

ScriptResult Done(const ScriptCall& c, ScriptResult r) {
    g_waits.erase(c.line);
    return r;
}

bool ParseId(const std::string& text, int32_t* id) {
    int64_t v;
    if (!headless::ParseInteger(text, &v) || v < -1 || v > 65535) return false;
    *id = static_cast<int32_t>(v);
    return true;
}

std::string Flag(bool b) { return b ? "1" : "0"; }

ScriptResult Expect(const ScriptCall& c, WindowId top) {
    int32_t id;
    if (c.args.size() == 2) {
        const std::string& want = c.args[1];
        const std::string have = top ? DialogTemplateName(top) : "none";
        if (have == want) return Done(c, ScriptResult::Continue());
        return WaitOr(c, "dialog on top is " + have + ", not " + want);
    }
    if (c.args.size() != 4 || !ParseId(c.args[1], &id))
        return ScriptResult::Error("dialog expect needs TEMPLATE, or ID WHAT VALUE");
    if (!top) return WaitOr(c, "no dialog open");
    if (!HasDlgItem(top, id))
        return ScriptResult::Error("no control " + c.args[1] + " in " + DialogTemplateName(top));
    const std::string& what = c.args[2];
    std::string have;
    if (what == "text") {
        have = DlgItemText(top, id);
    } else if (what == "checked") {
        have = Flag(IsDlgButtonChecked(top, id));
    } else if (what == "enabled") {
        have = Flag(IsDlgItemEnabled(top, id));
    } else if (what == "visible") {
        have = Flag(IsDlgItemVisible(top, id));
    } else if (what == "focus") {
        have = Flag(DlgFocus(top) == id);
    } else {
        return ScriptResult::Error("dialog expect: unknown property '" + what + "'");
    }
    if (have != c.args[3])
        return ScriptResult::Error("dialog control " + c.args[1] + " " + what + " is '" + have + "', not '" +
                                   c.args[3] + "'");
    return Done(c, ScriptResult::Continue());
}

}  // namespace

headless::ScriptCommand DialogScriptCommand() {
    return [](const ScriptCall& c) -> ScriptResult {
        if (c.args.empty()) return ScriptResult::Error("dialog needs an action");
        const std::string& action = c.args[0];
        // Keys and clicks posted before are taken first, as a person's would be.
        if (MessagePending()) return WaitOr(c, "the program does not get idle");
        const WindowId top = TopDialog();
        if (action == "expect") return Expect(c, top);
        if (action == "capture") {
            if (c.args.size() != 2) return ScriptResult::Error("dialog capture needs FILE.png");
            if (!top) return WaitOr(c, "no dialog open");
            RepaintDialogs();
            if (!CaptureScreenPng(c.args[1].c_str())) return ScriptResult::Error("cannot write " + c.args[1]);
            return Done(c, ScriptResult::Continue());
        }
        int32_t id;
        if (c.args.size() < 2 || !ParseId(c.args[1], &id))
            return ScriptResult::Error("dialog " + action + " needs an ID");
        if (!top) return WaitOr(c, "no dialog open");
        if (!HasDlgItem(top, id))
            return ScriptResult::Error("no control " + c.args[1] + " in " + DialogTemplateName(top));
        if (action == "click" || action == "check") {
            if (c.args.size() != 2) return ScriptResult::Error("dialog " + action + " needs one ID");
            if (action == "check" && IsDlgButtonChecked(top, id)) return Done(c, ScriptResult::Continue());
            ClickDialogControl(top, id);
            // The click is taken before the next command looks.
            return Done(c, ScriptResult::WaitFrames(1));
        }
        if (action == "trackbar") {
            int64_t pos;
            if (c.args.size() != 3 || !headless::ParseInteger(c.args[2], &pos))
                return ScriptResult::Error("dialog trackbar needs ID and POS");
            if (!DragTrackbar(top, id, static_cast<int32_t>(pos)))
                return ScriptResult::Error("control " + c.args[1] + " is no usable trackbar");
            return Done(c, ScriptResult::Continue());
        }
        if (action == "type") {
            if (c.args.size() != 3) return ScriptResult::Error("dialog type needs ID and \"TEXT\"");
            if (!TypeIntoDialog(top, id, c.args[2]))
                return ScriptResult::Error("control " + c.args[1] + " is no usable edit");
            return Done(c, ScriptResult::WaitFrames(1));
        }
        return ScriptResult::Error("dialog: unknown action '" + action + "'");
    };
}

void ResetDialogScript() { g_waits.clear(); }

}  // namespace plat::detail

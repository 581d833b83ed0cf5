// The help pages the game opens beside its data ("ZEPHRANT/index.htm" and the
// topics of the dialogs' Help buttons): short static HTML, the default
// bindings named by the system's key names and the screen sizes from the
// display's table.
#include <string>
#include <vector>

#include "demo/demo.h"
#include "graphics/display.h"
#include "platform/keys.h"
#include "resources/score_file.h"

namespace zdat::demo {

namespace {

// Rewrites the three characters that HTML reads as markup in running text; quotes pass unchanged,
// so the result fits between tags but not inside an attribute value. Each input character is
// looked at once, so the ampersand of an entity just written is not escaped a second time.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the plain, unescaped key name. A binding on another device and a key the platform cannot
// name both give an empty string, which leaves an empty cell in the controls table, where BoundKey
// in extras.cpp gives a question mark.
std::string KeyName(const KeyBinding& b) {
    if (b.Device != DeviceKeyboard) return "";
    char name[64] = {};
    if (plat::KeyNameText(plat::KeyMessageLParam(static_cast<uint8_t>(b.Code), true, false), name,
                          static_cast<int>(sizeof name)) == 0)
        return "";
    return name;
}

// Wraps a body in the shared frame. The title is escaped here, for both places it appears, but the
// body goes in as it stands: callers must escape outside text themselves and close their block
// elements, because the contents paragraph follows directly.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escape(title) +
           "</title>\n</head>\n<body>\n<h1>" + Escape(title) + "</h1>\n" + body +
           "<p><a href=\"index.htm\">Contents</a></p>\n</body>\n</html>\n";
}

// The link targets must match the file names in HelpPages, and the High_Scores fragment must match
// the anchor in InstructionPage.
std::string IndexPage() {
    return Page("Zephrant Help",
                "<p>A pinball table that is also a space shooter: your balls, and the enemies' own fireballs "
                "sent back by the flippers, destroy the ships above the table.</p>\n<ul>\n"
                "<li><a href=\"Instruction.htm\">How to play</a></li>\n"
                "<li><a href=\"Instruction.htm#High_Scores\">High Scores</a></li>\n"
                "<li><a href=\"Settings.htm\">Options</a></li>\n"
                "<li><a href=\"Controls.htm\">Change Controls</a></li>\n</ul>\n");
}

// The High Scores heading carries its anchor both as an id and as a named anchor, so a lookup by
// either form finds it. Keep the spelling, since the index links to it.
std::string InstructionPage() {
    return Page("How to play",
                "<h2>The game</h2>\n<p>Each mission sends waves of ships over the table. Hit them with the "
                "ball, or strike their fireballs back with a flipper, until the wave is gone. The ships fire "
                "at the flippers: a flipper hit too often breaks, and a lost ball costs a life. Clear the "
                "missions of a world to reach the next one; the bosses guard the later worlds.</p>\n"
                "<h2>Pickups</h2>\n<p>A destroyed ship may leave a capsule behind. Roll the ball over it to "
                "collect it: an extra life, more balls, the fireball, a shield, repaired flippers, frozen "
                "ships, an explosion that hits every ship, or more time.</p>\n"
                "<h2 id=\"High_Scores\"><a name=\"High_Scores\"></a>High Scores</h2>\n"
                "<p>The ten best games are kept with their names. A game that reaches the table asks for "
                "your name when it ends. <b>Reset High Scores</b> in the high-score window clears the "
                "table.</p>\n<p>See also <a href=\"Controls.htm\">Change Controls</a> and "
                "<a href=\"Settings.htm\">Options</a>.</p>\n");
}

std::string SettingsPage() {
    const char* const levels[3] = {"Low", "Medium", "High"};
    std::string sizes;
    // The label is picked by the index r and not by the number of lines written, so when the table
    // refuses an index that line drops out and the others keep their right labels.
    for (int32_t r = 0; r < 3; ++r) {
        int32_t w = 0, h = 0;
        if (!ResolutionSize(r, &w, &h)) continue;
        sizes += "<li><b>" + std::string(levels[r]) + "</b>: " + std::to_string(w) + " &times; " +
                 std::to_string(h) + "</li>\n";
    }
    return Page("Options",
                "<h2>Sound Volume</h2>\n<p><b>Effects</b> and <b>Game</b> switch the two groups of sounds on "
                "or off; each slider sets its group's volume, and plays a sample as it moves.</p>\n"
                "<h2>Resolution</h2>\n<ul>\n" +
                    sizes +
                    "</ul>\n<h2>Color Depth</h2>\n<ul>\n<li><b>Low</b>: 256 colors</li>\n"
                    "<li><b>Medium</b>: high color</li>\n<li><b>High</b>: true color</li>\n</ul>\n"
                    "<p>A new resolution or color depth restarts the game once you confirm it; choices the "
                    "display cannot show are greyed out.</p>\n<h2>Graphics</h2>\n<p><b>Display Nudge</b> "
                    "shakes the picture when you nudge the table.</p>\n<h2>Change Controls</h2>\n"
                    "<p>Opens the <a href=\"Controls.htm\">controls</a>.</p>\n");
}

std::string ControlsPage() {
    // Indexed by action value, so the order must follow the action constants. A new action before
    // ActionStart needs its label here too: a missing one would be a null pointer, from which no
    // std::string can be built.
    const char* const actions[ActionStart + 1] = {"Left Flipper", "Right Flipper",    "Nudge from Left",
                                                  "Nudge Up",     "Nudge from Right", "Start"};
    std::string rows;
    for (int32_t a = 0; a <= ActionStart; ++a)
        rows += "<tr><td>" + std::string(actions[a]) + "</td><td>" +
                Escape(KeyName(DefaultKeyBindings[0][a])) + "</td></tr>\n";
    // Only the keys of binding set 0 are listed. Their names come from the system and may hold a
    // markup character, hence the escaping of each row's key, while the fixed labels need none.
    return Page(
        "Change Controls",
        "<p>The controls and their default keys:</p>\n<table>\n<tr><th>Control</th><th>Key</th></tr>\n" +
            rows +
            "</table>\n<p>To change one, click its button in <b>Change Controls</b> and press the new "
            "key, joystick button or direction. <b>Restore Defaults</b> brings the keys above "
            "back.</p>\n");
}

}  // namespace

// Each pair is a file name and its finished HTML. The pages link to each other by bare name, so
// they must be written into one folder, as MakeDemo does.
std::vector<std::pair<std::string, std::string>> HelpPages() {
    return {{"index.htm", IndexPage()},
            {"Instruction.htm", InstructionPage()},
            {"Settings.htm", SettingsPage()},
            {"Controls.htm", ControlsPage()}};
}

}  // namespace zdat::demo

// The levels group: the master script and the level files of the campaign,
// from the checked-in texts; W1M1 plain, the others in data containers, so
// both readings of a script are played.
#include "demo/demo.h"
#include "lib/level_script_writer.h"

namespace zdat::demo {

std::vector<Member> LevelsGroup(const Context&) {
    std::vector<Member> members;
    for (const LevelText& t : DemoLevelTexts()) {
        const std::string name = t.name;
        ScriptFile file;
        file.name = name == "SA_LEVEL" ? "RES\\SA_LEVEL.SCC" : "RES\\LEVELS\\" + name + ".SCC";
        file.text = t.text;
        members.push_back({file.name, ScriptFileBytes(file, name != "W1M1"), "levels"});
    }
    return members;
}

}  // namespace zdat::demo

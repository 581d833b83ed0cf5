// The demo's tuning text: every scalar key at its compiled-in default, taken
// from the engine's key table, then the demo table's own values (later lines
// win). A lower-case key and both comment forms keep the reader's paths used.
#include "resources/tuning.h"

#include <charconv>
#include <cmath>

#include "demo/demo.h"
#include "lib/container_writer.h"
#include "resources/file_layer.h"

namespace zdat::demo {

namespace {

std::string Number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<float>(v));
    return std::string(buf, r.ptr);
}

}  // namespace

std::string DemoTuningText() {
    std::string t = "// Zephrant demo table: tuning constants\r\n";
    for (int32_t i = 0; i < TuningKeyCount; ++i) {
        const TuningKey& k = TuningKeys[i];
        // BALLMAXSPEED also sets every SURFNONLINEARMINSPEED entry: left out, so
        // the text changes nothing but the table's own keys.
        if (k.target == TuningTarget::None || k.target == TuningTarget::BallMaxSpeed) continue;
        const double v = k.form == TuningForm::Rad ? k.default_value * 180.0 / M_PI : k.default_value;
        t += std::string(k.key) + " " + Number(v) + "\r\n";
    }
    t += "planemu 0.006\r\n";
    t += "COMMENTBEGIN\r\nBALLSTARTDX 5\r\nCOMMENTBEGIN\r\nBALLSTARTDY 5\r\nCOMMENTEND\r\nPLANEG "
         "1\r\nCOMMENTEND\r\n";
    t += "// The lane's launch: straight up, fast enough for the upper table; its exit arc\r\n"
         "// throws the ball into play.\r\n";
    t += "BALLSTARTDX 0\r\nBALLSTARTDY -10.1\r\nBALLSTARTDYRAND 0.3\r\n";
    t += "// The lane faces lose no more on a turn to the right than on one to the left.\r\n";
    t += "KREFLECTION" + std::to_string(kLaneWallCode) + " " + Number(kLaneWallReflection) + "\r\n";
    t += "// Balls roll along guides and walls.\r\nMAXTANGENT1 15\r\nMAXTANGENT15 15\r\n";
    t += "// No endless bounce on a closed gate or between kickers.\r\n";
    t += "RANDOMMULT18 20\r\nRANDOMMULT22 8\r\nRANDOMMULT12 8\r\n";
    t +=
        "// A closed gate kicks whatever touches it, however slowly: a ball at rest on it is thrown out.\r\n";
    t += "MAXNORMALSPEEDS18 0\r\n";
    t += "SURFACEDELAY12 1\r\n";
    t += "// The flippers: a ball that falls on a raised one loses most of its speed (a cradle),\r\n"
         "// a slow one rolls along it, and a stroke does not pause at a hit, so a ball lying on\r\n"
         "// the blade is carried up the stroke and leaves it fast and steep.\r\n";
    t += "KREFLECTION11 0.15\r\nMAXTANGENT11 15\r\nMAXFLIPPERCOUNTER 0\r\nFLIPPERHARD 1\r\n"
         "MAXBALLRANGE 14\r\n";
    t += "// The autoplayer answers shots.\r\nAISHOTPRESSY 1750\r\n";
    t += "MAXRELEASETIME0 200\r\nMAXRELEASETIME1 100\r\n";
    return t;
}

std::vector<Member> TuningGroup(const Context&) {
    const std::string name = "RES\\ZEPHRANT.CDA";
    const std::string text = DemoTuningText();
    return {
        {name, BuildCdataContainer(text, static_cast<uint32_t>(HashResourceName(name.c_str()))), "tuning"}};
}

}  // namespace zdat::demo

// zdat report: the score report as the game builds it for a given score,
// player and nonce: the 104 bytes in hex, the 208 letters and the address
// (none without a usable host).
#include <cstdio>
#include <cstring>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "resources/score_file.h"
#include "resources/score_report.h"

namespace {

// Returns 2, the code for wrong arguments, so a caller can tell it from the 0 of a printed report.
int Usage() {
    std::fprintf(stderr,
                 "usage: zdat report --score S --world W --mission M --difficulty D --id N --name NAME "
                 "--nonce N [--host H]\n");
    return 2;
}

// Options are read as name and value pairs in any order, and a repeated one overrides the earlier
// value. The have flags tell an option that was given as 0 from one that was left out. Only --host
// may be missing.
int RunReport(int argc, char** argv) {
    long score = 0, world = 0, mission = 0, difficulty = 0, id = 0, nonce = 0;
    bool haveScore = false, haveWorld = false, haveMission = false, haveDifficulty = false, haveId = false,
         haveNonce = false, haveName = false;
    std::string name, host;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option takes a value, so a name in last place is refused before it is even looked
        // at.
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        bool ok = true;
        // The chained assignment stores the parse result in both flags, so a value out of range
        // ends the run at the check below.
        if (a == "--score")
            ok = haveScore = zdat::ParseLongArg(v, INT32_MIN, INT32_MAX, &score);
        else if (a == "--world")
            ok = haveWorld = zdat::ParseLongArg(v, INT32_MIN, INT32_MAX, &world);
        else if (a == "--mission")
            ok = haveMission = zdat::ParseLongArg(v, INT32_MIN, INT32_MAX, &mission);
        else if (a == "--difficulty")
            ok = haveDifficulty = zdat::ParseLongArg(v, 0, 2, &difficulty);
        else if (a == "--id")
            ok = haveId = zdat::ParseLongArg(v, INT32_MIN, INT32_MAX, &id);
        else if (a == "--nonce")
            ok = haveNonce = zdat::ParseLongArg(v, 0, 0xFFFFFFFFL, &nonce);
        else if (a == "--name")
            name = v, haveName = true;
        else if (a == "--host")
            host = v;
        else
            ok = false;
        if (!ok) return Usage();
    }
    if (!haveScore || !haveWorld || !haveMission || !haveDifficulty || !haveId || !haveNonce || !haveName)
        return Usage();

    // BuildScoreReport takes no id argument, so the id goes into the global settings before the
    // call.
    CurrentSettings.InstallationId = int32_t(id);
    ScoreReport report;
    // The casts lose nothing, since the parse limits keep these values within 32 bits. Difficulty
    // comes before world and mission here, unlike in the usage text.
    BuildScoreReport(&report, name.c_str(), int32_t(score), int32_t(difficulty), int32_t(world),
                     int32_t(mission));
    char letters[ScoreReportLettersSize];
    // Encoding comes before the printing, so the hex below shows the bytes as they stand after
    // this call.
    EncodeScoreReport(&report, letters, uint32_t(nonce));
    std::printf("bytes: ");
    for (uint8_t b : report.Bytes) std::printf("%02x", b);
    std::printf("\nletters: %s\n", letters);
    // An empty result means no usable host, and the address is then printed as none.
    const std::string usable = UsableScoreHost(host);
    std::printf("address: %s\n", usable.empty() ? "none" : ScoreReportAddress(usable, letters).c_str());
    return 0;
}

}  // namespace

ZDAT_COMMAND("report",
             "--score S --world W --mission M --difficulty D --id N --name NAME --nonce N [--host H]: the "
             "score report's bytes, letters and address",
             RunReport);

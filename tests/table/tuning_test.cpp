/*
 * Checks that tuning text changes exactly the variables, surface tables and ball fields it should,
 * and nothing else. The text tests reset the state, copy it, edit the copy into the expected
 * result, run the reader and compare the two. The file tests work in a temporary directory, where
 * they build containers and archives and tell from the resulting values which source was read.
 * Both kinds share the program's global tuning state, so each scenario has to begin from a known
 * reset or account for what the last read left.
 */
#include "resources/tuning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "resources/file_layer.h"
#include "table/balls.h"
#include "table/surface_map.h"

namespace {

// A read as the game does it: the tuning read, then the ball values into the
// balls.
int32_t ReadIntoBalls() {
    // The ball step runs whatever the result is, because a read that returns 0 may already have
    // applied the lines before the one that stopped it.
    const int32_t result = ReadTuningConstants();
    ApplyTuningToBalls();
    return result;
}
// Same two steps for text held in memory. The size is passed separately, so the text may contain
// NUL bytes and needs no terminator.
int32_t ApplyIntoBalls(const char* text, size_t size) {
    const int32_t result = ApplyTuningText(text, size);
    ApplyTuningToBalls();
    return result;
}

// Everything the tuning reader may write.
struct TuningState {
    // One value per TuningKeys entry, at the same index. A double holds both float and 32-bit
    // integer values exactly, so widening loses nothing in the comparison.
    std::vector<double> scalars;
    SurfaceMaterialTables materials;
    float ball[3][3];  // PlaneFriction, PlaneGravity, MaxSpeed per ball

    static TuningState Capture() {
        TuningState s;
        for (int32_t i = 0; i < TuningKeyCount; ++i) {
            const TuningKey& k = TuningKeys[i];
            // A key with neither pointer has no variable behind it; it still pushes 0.0, so that
            // scalars[i] keeps matching TuningKeys[i].
            if (k.int_value != nullptr)
                s.scalars.push_back(*k.int_value);
            else if (k.float_value != nullptr)
                s.scalars.push_back(*k.float_value);
            else
                s.scalars.push_back(0.0);
        }
        std::memcpy(&s.materials, &SurfaceMaterials, sizeof(s.materials));
        for (int b = 0; b < 3; ++b) {
            s.ball[b][0] = Balls[b].PlaneFriction;
            s.ball[b][1] = Balls[b].PlaneGravity;
            s.ball[b][2] = Balls[b].MaxSpeed;
        }
        return s;
    }
    // Returns a reference so that a test case can write its expected value into the copy. The
    // value must be the one the variable really holds after conversion: for a float variable write
    // 0.3f, since the double 0.3 differs from it and the comparison is exact.
    double& Scalar(const char* key) {
        for (int32_t i = 0; i < TuningKeyCount; ++i)
            if (std::strcmp(TuningKeys[i].key, key) == 0) return scalars[i];
        // A misspelt key in a test case fails the test here but lets it carry on; the static dummy
        // gives the returned reference something that outlives the call.
        ADD_FAILURE() << "no key " << key;
        static double dummy;
        return dummy;
    }
};

// Compares every captured value, not just the ones a case names, so a write to a neighbouring
// entry or an unrelated key is caught too. Floats are compared exactly, without tolerance.
void ExpectSameState(const TuningState& want, const TuningState& got, const std::string& what) {
    for (int32_t i = 0; i < TuningKeyCount; ++i)
        EXPECT_EQ(want.scalars[i], got.scalars[i]) << what << ": " << TuningKeys[i].key;
    // Views the start of the structure as eight consecutive tables of 256 floats: table 2, for
    // example, begins at float 512. This relies on those tables standing first, without gaps, and
    // in the same order as TuningFamilyNames; otherwise the failure messages would name the wrong
    // family.
    for (int f = 0; f < 8; ++f) {
        const float* w = reinterpret_cast<const float*>(&want.materials) + 256 * f;
        const float* g = reinterpret_cast<const float*>(&got.materials) + 256 * f;
        for (int e = 0; e < 256; ++e) EXPECT_EQ(w[e], g[e]) << what << ": " << TuningFamilyNames[f] << e;
    }
    // These two tables are compared through their own members, outside the float view above.
    for (int e = 0; e < 256; ++e) {
        EXPECT_EQ(want.materials.SURFACEDELAY[e], got.materials.SURFACEDELAY[e])
            << what << ": SURFACEDELAY" << e;
        EXPECT_EQ(want.materials.RANDOMMULT[e], got.materials.RANDOMMULT[e]) << what << ": RANDOMMULT" << e;
    }
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(want.ball[b][j], got.ball[b][j]) << what << ": ball " << b << " field " << j;
}

// The state a table load leaves before the tuning file is read.
void ResetAll() {
    ResetTuningConstantsToDefaults();
    InitSurfaceMaterials();
    // The ball fields are set by hand here, so ball keys applied by one case cannot show up in the
    // next.
    for (BallRecord& b : Balls) {
        b.PlaneFriction = 0.006f;
        b.PlaneGravity = 0.03f;
        b.MaxSpeed = 20.0f;
    }
}

// Calculates in double and rounds to float once. The MAXTANGENT cases compare exactly, so a
// calculation done in float throughout could miss by the last bit.
float Rad(double degrees) { return static_cast<float>(degrees * M_PI / 180.0); }

// Captured before any test runs: the variables' own initial values.
const TuningState kInitialState = TuningState::Capture();

// Compares the snapshot taken at start-up with the state after an explicit reset, so a variable
// whose initializer disagrees with its default in the key table is reported by key. Only the
// scalars are compared.
TEST(TuningDefaults, InitialValuesMatchTheKeyTable) {
    TuningState initial = kInitialState;
    ResetTuningConstantsToDefaults();
    TuningState reset = TuningState::Capture();
    for (int32_t i = 0; i < TuningKeyCount; ++i)
        EXPECT_EQ(initial.scalars[i], reset.scalars[i]) << TuningKeys[i].key;
    // A few defaults as the table prints them.
    EXPECT_EQ(MaxFlipperCounter, 7);
    // The angles are in radians: these four are 85, 45, 0.125 and 30 degrees.
    EXPECT_FLOAT_EQ(MaxDeltaNormaFlipA, 1.4835299f);
    EXPECT_FLOAT_EQ(MaxFlipperNormalAngle, 0.7853982f);
    EXPECT_FLOAT_EQ(RandomAngle, 0.0021816615f);
    EXPECT_FLOAT_EQ(ReflectionMinAngle, 0.5235988f);
    EXPECT_EQ(AiShotPressY, 5700);
    EXPECT_EQ(MaxNudgeDistance, 2000.0f);
    EXPECT_EQ(BallStartDx, -2.0f);
}

struct TextCase {
    const char* name;
    std::string text;
    // Left empty when the text must change nothing.
    std::function<void(TuningState&)> expect;  // applies the expected changes
    // 1 when the text was read to its end, even if lines in it were ignored; 0 when an over-long
    // line stopped the read.
    int32_t result;
};

TEST(TuningText, TableOfTexts) {
    // The key takes 11 characters and the number 4, so 235 spaces make a line of exactly 250 and
    // 236 make 251, one on each side of the length limit.
    const std::string long_ok = "FLIPPERHARD" + std::string(250 - 11 - 4, ' ') + "0.25";
    const std::string long_bad = "FLIPPERHARD" + std::string(251 - 11 - 4, ' ') + "0.25";
    ASSERT_EQ(long_ok.size(), 250u);
    ASSERT_EQ(long_bad.size(), 251u);
    // Some rules show only in the combination of lines. In the nested case one COMMENTEND closes
    // just the inner comment, so FLIPPERHARD is still skipped. In the slash case the slash also
    // disables COMMENTBEGIN, or BUMPERSPEED would be lost. Integer keys convert in two ways:
    // AIPRESSTIME gives 500 for 499.5 and -2 for -2.7, as adding 0.5 and truncating would, while
    // MAXFLIPPERCOUNTER simply truncates -3.9 to -3.
    const std::vector<TextCase> cases = {
        {"lower-case key into all three balls", "planemu 0.01",
         [](TuningState& s) {
             for (auto& b : s.ball) b[0] = 0.01f;
         },
         1},
        {"PLANEG and BALLMAXSPEED", "PLANEG 0.05\nBALLMAXSPEED 30",
         [](TuningState& s) {
             for (auto& b : s.ball) b[1] = 0.05f, b[2] = 30.0f;
             // BALLMAXSPEED also fills this whole surface table, which is why its order relative
             // to single SURFNONLINEARMINSPEED entries matters in the cases further down.
             for (float& e : s.materials.SURFNONLINEARMINSPEED) e = 30.0f;
         },
         1},
        {"nudge distance below 200", "MAXNUDGEDISTANCE 150",
         [](TuningState& s) { s.Scalar("MAXNUDGEDISTANCE") = 200; }, 1},
        {"nudge distance 250", "MAXNUDGEDISTANCE 250",
         [](TuningState& s) { s.Scalar("MAXNUDGEDISTANCE") = 250; }, 1},
        {"negative surface delay", "SURFACEDELAY3 -5",
         [](TuningState& s) { s.materials.SURFACEDELAY[3] = 0; }, 1},
        {"surface delay truncates", "SURFACEDELAY3 7.9",
         [](TuningState& s) { s.materials.SURFACEDELAY[3] = 7; }, 1},
        {"random mult keeps negatives", "RANDOMMULT9 -3.5",
         [](TuningState& s) { s.materials.RANDOMMULT[9] = -3; }, 1},
        {"round up", "AIPRESSTIME 499.5", [](TuningState& s) { s.Scalar("AIPRESSTIME") = 500; }, 1},
        {"round toward zero", "AIPRESSTIME -2.7", [](TuningState& s) { s.Scalar("AIPRESSTIME") = -2; }, 1},
        {"int form truncates", "MAXFLIPPERCOUNTER -3.9",
         [](TuningState& s) { s.Scalar("MAXFLIPPERCOUNTER") = -3; }, 1},
        {"degrees to radians", "MAXDELTANORMAFLIPA 90",
         [](TuningState& s) { s.Scalar("MAXDELTANORMAFLIPA") = static_cast<float>(M_PI / 2); }, 1},
        {"nested comments", "COMMENTBEGIN\nCOMMENTBEGIN\nCOMMENTEND\nFLIPPERHARD 0.5\nCOMMENTEND", nullptr,
         1},
        {"comment keywords in lower case", "commentbegin\nFLIPPERHARD 0.5\ncommentend\nBUMPERSPEED 3",
         [](TuningState& s) { s.Scalar("BUMPERSPEED") = 3; }, 1},
        {"unmatched COMMENTEND", "COMMENTEND\nCOMMENTEND\nFLIPPERHARD 0.5",
         [](TuningState& s) { s.Scalar("FLIPPERHARD") = 0.5f; }, 1},
        {"slash lines",
         "/FLIPPERHARD 0.5\n// FLIPPERHARD 0.5\n//FLIPPERHARD 0.5\n/ COMMENTBEGIN\nBUMPERSPEED 3",
         [](TuningState& s) { s.Scalar("BUMPERSPEED") = 3; }, 1},
        {"later line wins", "MUWALL5 0.2\nFLIPPERHARD 0.5\nMUWALL5 0.3",
         [](TuningState& s) {
             s.materials.MUWALL[5] = 0.3f;
             s.Scalar("FLIPPERHARD") = 0.5f;
         },
         1},
        {"MAXTANGENT alone is entry 255", "MAXTANGENT 10",
         [](TuningState& s) { s.materials.MAXTANGENT[255] = Rad(10); }, 1},
        {"MAXTANGENT7 is entry 7", "MAXTANGENT7 10",
         [](TuningState& s) { s.materials.MAXTANGENT[7] = Rad(10); }, 1},
        {"MAXNORMALSPEED is entry 255", "MAXNORMALSPEED 0.5\nMAXNORMALSPEEDS3 0.7",
         [](TuningState& s) {
             // The bare key is spelt without the final S and sets entry 255, while the indexed
             // form needs the S. MAXNORMALSPEED12 is therefore among the rejected spellings below.
             s.materials.MAXNORMALSPEEDS[255] = 0.5f;
             s.materials.MAXNORMALSPEEDS[3] = 0.7f;
         },
         1},
        {"family edges",
         "MUWALL0 1\nMUWALL255 2\nGPLANE17 0.5\nKREFLECTION22 0.9\nABSREFLECTION1 0.1\nSURFNONLINEARMINREFL4 "
         "0.3",
         [](TuningState& s) {
             s.materials.MUWALL[0] = 1;
             s.materials.MUWALL[255] = 2;
             s.materials.GPLANE[17] = 0.5f;
             s.materials.KREFLECTION[22] = 0.9f;
             s.materials.ABSREFLECTION[1] = 0.1f;
             s.materials.SURFNONLINEARMINREFL[4] = 0.3f;
         },
         1},
        {"bad family spellings",
         "MUWALL012 1\nMUWALL256 1\nMUWALL 1\nMUWALL-1 1\nMUWALL+5 1\nMUWALL5X 1\nMUWALL1000 "
         "1\nMAXNORMALSPEED12 1",
         nullptr, 1},
        {"BALLMAXSPEED then a surface entry", "BALLMAXSPEED 30\nSURFNONLINEARMINSPEED5 7",
         [](TuningState& s) {
             for (auto& b : s.ball) b[2] = 30.0f;
             for (float& e : s.materials.SURFNONLINEARMINSPEED) e = 30.0f;
             // The single entry comes after the bulk fill, so its 7 survives.
             s.materials.SURFNONLINEARMINSPEED[5] = 7.0f;
         },
         1},
        {"a surface entry then BALLMAXSPEED", "SURFNONLINEARMINSPEED5 7\nBALLMAXSPEED 30",
         [](TuningState& s) {
             for (auto& b : s.ball) b[2] = 30.0f;
             // In this order the fill overwrites the 7 already stored in entry 5.
             for (float& e : s.materials.SURFNONLINEARMINSPEED) e = 30.0f;
         },
         1},
        {"key without a number is ignored", "FLIPPERHARD 0.5\nNUDGESPEED\nBUMPERSPEED x1",
         [](TuningState& s) { s.Scalar("FLIPPERHARD") = 0.5f; }, 1},
        {"non-finite numbers ignored", "FLIPPERHARD nan\nBUMPERSPEED inf\nNUDGESPEED 1e40\nMUWALL3 -inf",
         nullptr, 1},
        {"int out of range ignored",
         "MAXFLIPPERCOUNTER 1e12\nAIPRESSTIME 2147483648\nSURFACEDELAY2 -3e9\nRANDOMMULT1 5e9", nullptr, 1},
        {"int range edges", "MAXFLIPPERCOUNTER 2147483520\nFLIPRETURNCOUNTER -2147483648",
         [](TuningState& s) {
             // 2147483520 is the largest float below 2^31, and -2^31 is itself a float, so these
             // are the outermost values that fit a 32-bit integer. The case before shows
             // 2147483648 being ignored.
             s.Scalar("MAXFLIPPERCOUNTER") = 2147483520.0;
             s.Scalar("FLIPRETURNCOUNTER") = -2147483648.0;
         },
         1},
        {"keys with no effect", "MAXTILTCOUNTER 5\nSOUNDSCALE 2\nMAXPLUNGERSPEED 9\nUNKNOWNKEY 4", nullptr,
         1},
        {"line ends and blanks", "\r\n\n  \t\nFLIPPERHARD\t0.5\r\rBUMPERSPEED   3\r\nNUDGESPEED 0.25",
         [](TuningState& s) {
             s.Scalar("FLIPPERHARD") = 0.5f;
             s.Scalar("BUMPERSPEED") = 3;
             s.Scalar("NUDGESPEED") = 0.25f;
         },
         1},
        {"trailing words after the number", "FLIPPERHARD 0.5 extra words",
         [](TuningState& s) { s.Scalar("FLIPPERHARD") = 0.5f; }, 1},
        {"a 250-character line is read", long_ok, [](TuningState& s) { s.Scalar("FLIPPERHARD") = 0.25f; }, 1},
        {"a 251-character line stops the read", "BUMPERSPEED 3\n" + long_bad + "\nNUDGESPEED 0.25",
         [](TuningState& s) { s.Scalar("BUMPERSPEED") = 3; }, 0},
        {"NUL ends a line", std::string("FLIPPERHARD 0.5\0BUMPERSPEED 3\0\0\r\n\0NUDGESPEED 0.25", 49),
         [](TuningState& s) {
             // The explicit length of 49 keeps the text beyond the first NUL; built from the
             // literal alone, the string would end after 0.5.
             s.Scalar("FLIPPERHARD") = 0.5f;
             s.Scalar("BUMPERSPEED") = 3;
             s.Scalar("NUDGESPEED") = 0.25f;
         },
         1},
        {"NUL inside a key splits it", std::string("FLIPPER\0HARD 0.5", 16), nullptr, 1},
        {"only NULs", std::string(5, '\0'), nullptr, 1},
        {"empty text", "", nullptr, 1},
    };
    for (const TextCase& c : cases) {
        ResetAll();
        // Has to be captured after the reset and before the text is applied, so that it holds the
        // starting state plus only the expected edits.
        TuningState want = TuningState::Capture();
        // Calling an empty std::function throws, so cases without expected changes skip this and
        // compare with the plain reset state.
        if (c.expect) c.expect(want);
        EXPECT_EQ(ApplyIntoBalls(c.text.data(), c.text.size()), c.result) << c.name;
        ExpectSameState(want, TuningState::Capture(), c.name);
    }
}

// The key/number split agrees with the C library's "%s %f" scan.
TEST(TuningText, NumberSplitMatchesScanf) {
    // Covers signs, exponents, hexadecimal, bare punctuation, trailing characters and values near
    // or beyond the limits of float. A number is taken as far as it parses: "5x" gives 5 and "1,5"
    // gives 1.
    const char* numbers[] = {"1.5",  "  -3e2", "+.5",   "0x1p3", "abc",        "5x",    ".",   "-",
                             "1,5",  "7.",     "-0",    "1e-3",  "1e5.0",      "00012", "+2",  "1.2.3",
                             "e5",   ".e1",    "\t2.5", "3f",    "0x",         "1e+",   "NaN", "-Inf",
                             "1e38", "3e38",   "1e-45", "1e-50", "99999999999"};
    for (const char* num : numbers) {
        ResetAll();
        std::string line = std::string("FLIPPERHARD ") + num;
        // 250 characters for the key plus the terminating NUL.
        char key[251];
        float f = 0;
        int n = std::sscanf(line.c_str(), "%250s %f", key, &f);
        // Must be computed before the text is applied, because the fallback is the value
        // FlipperHard has after the reset. "abc" falls back since only the key converts (n is 1),
        // and "NaN" since it converts but is not finite.
        float want = (n == 2 && std::isfinite(f)) ? f : FlipperHard;
        ApplyIntoBalls(line.data(), line.size());
        EXPECT_EQ(FlipperHard, want) << "'" << line << "'";
    }
}

// Gives each test an empty directory of its own and makes it the working directory, because the
// reader is called without a path and has to find its files by relative name.
class TuningFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/zeph_tuning_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directory(dir_ / "RES");
        std::filesystem::current_path(dir_);
        ResetAll();
    }
    void TearDown() override {
        // Leaves the directory before deleting it, so the process is not left with a working
        // directory that no longer exists.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // Replaces any file of that name. The stream is a temporary, so the file is flushed and closed
    // when the statement ends and a read right after it sees all the bytes.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::filesystem::path old_, dir_;
};

TEST_F(TuningFiles, FileSelection) {
    // The two files give FLIPPERHARD different values and only the CDA names BUMPERSPEED, so the
    // results tell which one was read and whether the other was read as well.
    const auto cdc = zdat::BuildCdataContainer("FLIPPERHARD 0.5\n", 0x1234);
    const auto cda = zdat::BuildCdataContainer("FLIPPERHARD 0.25\nBUMPERSPEED 3\n", 0xCAFEBABE);

    // Neither: nothing changes.
    EXPECT_EQ(ReadIntoBalls(), 0);
    EXPECT_FLOAT_EQ(FlipperHard, 0.7f);

    // Only the CDA.
    Write("RES/ZEPHRANT.CDA", cda);
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.25f);
    EXPECT_FLOAT_EQ(BumperSpeed, 3.0f);

    // A valid CDC wins and the CDA is not read.
    ResetAll();
    Write("ZEPHRANT.CDC", cdc);
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.5f);
    // Still the default; a 3 here would mean the CDA had been applied too.
    EXPECT_FLOAT_EQ(BumperSpeed, 4.0f);

    // A corrupt CDC falls back to the CDA.
    ResetAll();
    auto bad = cdc;
    // Flips one bit of the last byte in a copy. The CDA written earlier is still on disk to fall
    // back to.
    bad.back() ^= 0x01;
    Write("ZEPHRANT.CDC", bad);
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.25f);

    // A plain text file is not a container.
    ResetAll();
    // Read as plain text this would set FlipperHard to 1, so the 0.25 below proves that it was
    // rejected and the CDA used.
    Write("ZEPHRANT.CDC",
          std::vector<uint8_t>{'F', 'L', 'I', 'P', 'P', 'E', 'R', 'H', 'A', 'R', 'D', ' ', '1', '\n',
                               'F', 'L', 'I', 'P', 'P', 'E', 'R', 'H', 'A', 'R', 'D', ' ', '1', '\n'});
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.25f);

    // A too-long line in the chosen file: result 0, earlier lines kept.
    ResetAll();
    Write("ZEPHRANT.CDC",
          zdat::BuildCdataContainer("BUMPERSPEED 2\n" + std::string(300, 'X') + "\nFLIPPERHARD 0.1\n", 7));
    EXPECT_EQ(ReadIntoBalls(), 0);
    EXPECT_FLOAT_EQ(BumperSpeed, 2.0f);
    // The default rather than 0.25: a valid container whose text stops early does not fall back to
    // the CDA.
    EXPECT_FLOAT_EQ(FlipperHard, 0.7f);
}

// Both names go through the file layer: an archive member comes before a loose
// file of the same name.
TEST_F(TuningFiles, ArchiveMembersAndLooseFiles) {
    zdat::ArchiveWriter archive;
    ASSERT_TRUE(archive.Add("ZEPHRANT.CDC", zdat::BuildCdataContainer("FLIPPERHARD 0.5\n", 1)));
    // The member name uses a backslash, while the loose file in the test above is written with a
    // forward slash; the reader has to reach both.
    ASSERT_TRUE(archive.Add("RES\\ZEPHRANT.CDA", zdat::BuildCdataContainer("BUMPERSPEED 3\n", 2)));
    ASSERT_TRUE(archive.WriteFile((dir_ / "ZEPHRANT.DAT").string()));
    Write("ZEPHRANT.CDC", zdat::BuildCdataContainer("FLIPPERHARD 0.25\n", 3));
    ASSERT_EQ(MountArchive((dir_ / "ZEPHRANT.DAT").c_str()), 1);
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.5f);
    // The member CDA would have set 3, so it was not read once the CDC was accepted.
    EXPECT_FLOAT_EQ(BumperSpeed, 4.0f);
    // TearDown does not unmount anything, so each mount is undone here, and in this case before
    // the archive file is written again under the same name.
    UnmountAllArchives();

    // Only the member CDA, with a corrupt loose CDC in front of it.
    zdat::ArchiveWriter only_cda;
    ASSERT_TRUE(only_cda.Add("RES\\ZEPHRANT.CDA", zdat::BuildCdataContainer("BUMPERSPEED 3\n", 2)));
    ASSERT_TRUE(only_cda.WriteFile((dir_ / "ZEPHRANT.DAT").string()));
    auto bad = zdat::BuildCdataContainer("FLIPPERHARD 0.25\n", 3);
    // Inverting one byte leaves the CDC present but invalid, so the reader has to move on to the
    // CDA inside the archive.
    bad[16] ^= 0xFF;
    Write("ZEPHRANT.CDC", bad);
    // Clears the 0.5 left by the first half, so that the default 0.7 below shows the corrupt CDC
    // had no effect.
    ResetAll();
    ASSERT_EQ(MountArchive((dir_ / "ZEPHRANT.DAT").c_str()), 1);
    EXPECT_EQ(ReadIntoBalls(), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.7f);
    EXPECT_FLOAT_EQ(BumperSpeed, 3.0f);
    UnmountAllArchives();
}

// Each read starts from what the previous one left; a new game re-applies the
// ball keys after the balls were reset.
TEST_F(TuningFiles, RereadAppliesBallKeysAgain) {
    Write("ZEPHRANT.CDC", zdat::BuildCdataContainer("PLANEMU 0.01\nMUWALL4 0.5\n", 99));
    EXPECT_EQ(ReadIntoBalls(), 1);
    for (BallRecord& b : Balls) {
        EXPECT_FLOAT_EQ(b.PlaneFriction, 0.01f);
        // Stands in for the ball reset of a new game; the second read must bring 0.01 back.
        b.PlaneFriction = 0.006f;
    }
    // Overwritten by hand to show that an unchanged file is applied in full again, not skipped as
    // already read.
    SurfaceMaterials.MUWALL[4] = -0.1f;
    FlipperHard = 0.33f;  // not named by the file: stays
    EXPECT_EQ(ReadIntoBalls(), 1);
    for (BallRecord& b : Balls) EXPECT_FLOAT_EQ(b.PlaneFriction, 0.01f);
    EXPECT_FLOAT_EQ(SurfaceMaterials.MUWALL[4], 0.5f);
    EXPECT_FLOAT_EQ(FlipperHard, 0.33f);
}

// The ball keys reach the balls only from the read that names them: a later
// read without them leaves what the game set in the balls.
TEST_F(TuningFiles, ReadWithoutBallKeysLeavesTheBalls) {
    Write("ZEPHRANT.CDC", zdat::BuildCdataContainer("PLANEMU 0.01\nPLANEG 0.05\nBALLMAXSPEED 30\n", 98));
    EXPECT_EQ(ReadIntoBalls(), 1);
    // 1.5 is neither a value from the file nor one from ResetAll, so any later write to the balls
    // would show.
    for (BallRecord& b : Balls) b.PlaneFriction = b.PlaneGravity = b.MaxSpeed = 1.5f;
    Write("ZEPHRANT.CDC", zdat::BuildCdataContainer("FLIPPERHARD 0.5\n", 97));
    EXPECT_EQ(ReadIntoBalls(), 1);
    for (const BallRecord& b : Balls) {
        EXPECT_EQ(b.PlaneFriction, 1.5f);
        EXPECT_EQ(b.PlaneGravity, 1.5f);
        EXPECT_EQ(b.MaxSpeed, 1.5f);
    }
    // No file at all: the same.
    std::filesystem::remove(dir_ / "ZEPHRANT.CDC");
    // The ball step still runs after a read that found nothing, and it must not repeat the ball
    // values of the first read.
    EXPECT_EQ(ReadIntoBalls(), 0);
    EXPECT_EQ(Balls[0].PlaneFriction, 1.5f);
}

TEST_F(TuningFiles, DumpCommand) {
    Write("t.cda", zdat::BuildCdataContainer(
                       "FLIPPERHARD 0.5\nMUWALL12 0.25\nMAXDELTANORMAFLIPA 90\nSURFACEDELAY3 -5\n", 5));
    // The relative file name works because the child process inherits the working directory set in
    // SetUp.
    std::string cmd = std::string(ZDAT_PATH) + " tuning dump t.cda";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // pclose returns the child's wait status, which is 0 only if it exited normally with code 0.
    EXPECT_EQ(pclose(p), 0);
    // The line breaks on both sides tie the match to one whole line, so neither a longer key nor a
    // longer number such as 0.55 can satisfy it.
    EXPECT_NE(out.find("\nFLIPPERHARD 0.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nMUWALL12 0.25\n"), std::string::npos);
    // The variable holds radians, so the dump has to convert back to degrees for its output to be
    // readable as tuning text.
    EXPECT_NE(out.find("\nMAXDELTANORMAFLIPA 90\n"), std::string::npos);
    EXPECT_NE(out.find("\nBUMPERSPEED 4\n"), std::string::npos);
    EXPECT_NE(out.find("\nPLANEMU 0.006\n"), std::string::npos);
    EXPECT_NE(out.find("\nMUWALL255 0.001\n"), std::string::npos);
    // The -5 is stored as 0 and entry 3 then gets no line, whereas entry 255 is listed even though
    // its value is 0. The space after the 3 keeps entries such as 30 from matching.
    EXPECT_EQ(out.find("\nSURFACEDELAY3 "), std::string::npos);
    EXPECT_NE(out.find("\nSURFACEDELAY255 0\n"), std::string::npos);
    // The dump is itself a tuning text that reproduces the state.
    ResetAll();
    // The dump ran in another process and left this one's variables alone, so the values checked
    // below can only come from the dumped text.
    ASSERT_EQ(ApplyIntoBalls(out.data(), out.size()), 1);
    EXPECT_FLOAT_EQ(FlipperHard, 0.5f);
    EXPECT_FLOAT_EQ(SurfaceMaterials.MUWALL[12], 0.25f);
    EXPECT_FLOAT_EQ(MaxDeltaNormaFlipA, static_cast<float>(M_PI / 2));
}

}  // namespace

// The HUD panels: the texts and their places read back from the panels'
// canvases with a decoder of the test font's glyphs (each glyph one colour of
// its own), against Python's formatting and an independent layout of the
// glyph widths; when the panels show and hide.
#include "shell/hud.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/fonts.h"
#include "graphics/sprite_instance.h"
#include "resources/program_state.h"
#include "support/menu_fixture.h"
#include "support/oracle.h"
#include "support/run_command.h"
#include "support/shell_fixture.h"
#include "table/table_objects.h"

namespace {

// One text read back from a canvas band.
struct Read {
    // Decode fills this in. first and last are the pixel columns where the text begins and ends,
    // both inclusive, and top is the canvas row it was read from. While they are -1 no glyph has
    // been met, and Decode itself relies on that.
    std::string text;
    int32_t first = -1, last = -1, top = -1;
};

// The text whose glyphs' top row lies in rows [top0, top1) of the layer's canvas.
Read Decode(const TextLayer& layer, int32_t top0, int32_t top1) {
    Read r;
    const BitmapFont& font = *layer.Font;
    // The search stops at the first row with a non-zero pixel, after finishing that row. top1 must
    // not exceed the canvas height, since the loop does not compare the two.
    for (int32_t y = top0; y < top1 && r.top < 0; ++y)
        for (int32_t x = 0; x < layer.Width; ++x)
            if (layer.Canvas[y * layer.Width + x]) r.top = y;
    // An empty band gives an empty text and leaves the three places at -1.
    if (r.top < 0) return r;
    // One row is enough because a glyph of the test font is expected to fill its top row in its
    // own colour, so the length of a run of equal pixels is the glyph's width.
    const uint8_t* row = layer.Canvas + r.top * layer.Width;
    int32_t x = 0;
    while (x < layer.Width) {
        if (!row[x]) {
            ++x;
            continue;
        }
        const uint8_t v = row[x];
        // Two equal digits side by side, as in "1,000", stay apart only because the zero pixels of
        // the letter spacing end the run between them.
        int32_t end = x;
        while (end < layer.Width && row[end] == v) ++end;
        // A gap wider than the letter spacing is a space.
        if (r.last >= 0 && x - r.last - 1 > font.LetterSpacing) r.text += ' ';
        // Glyph colours follow the order of the font's list, so subtracting the colour of glyph 0
        // gives the index into GlyphList.
        const int32_t g = v - zeph_test::TestGlyphIndex(0);
        const bool known = g >= 0 && g < GlyphListLength(font.GlyphList);
        // An unknown colour or a run of the wrong width, such as a glyph cut off at the canvas
        // edge, reads as '?', so the text comparison fails instead of accepting a damaged glyph.
        r.text += known && font.GlyphList[g].Width == end - x ? char(font.GlyphList[g].Character) : '?';
        if (r.first < 0) r.first = x;
        r.last = end - 1;
        x = end;
    }
    return r;
}

// A newline at the very end adds no empty line, so six printed lines give exactly six entries, the
// count the tests ask for.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The arguments reach a shell as they stand, so a caller has to quote texts itself. Python's error
// output is dropped; a failure shows in the exit code and the number of lines.
std::string Oracle(const std::string& args, int* code) {
    return zeph_test::RunCommand(
        "python3 '" + std::string(ZEPH_SOURCE_DIR) + "/tests/shell/hud_oracle.py' " + args + " 2>/dev/null",
        code);
}

class HudTest : public zeph_test::ShellTest {
  protected:
    void Start(int32_t width, bool withDig800 = true) {
        ASSERT_TRUE(zeph_test::StartMenuDisplay(dir_.path(), zeph_test::MenuFixtureMembers(-1, withDig800),
                                                width, kDisplayFormat32Bit));
        SplashShown = 0;
        MainMenuShown = 0;
        // Both displays must stand on the lit frame before a draw, because a draw at another frame
        // hides the panel.
        TableObjects[LevelDisplayObject].Frame = LitDisplayFrame;
        TableObjects[ScoreDisplayObject].Frame = LitDisplayFrame;
    }

    // The six texts as the panels show them, level panel first.
    static std::vector<Read> Panels() {
        const TextLayer& level = HudTextLayers[kLevelPanelLayer];
        const TextLayer& score = HudTextLayers[kScorePanelLayer];
        const int32_t w = Display.width;
        // Scales a row of the 1024-wide art to the screen and rounds to the nearest pixel: at 640
        // wide, row 20 becomes 12.5 and then 13, and row 60 becomes 37.5 and then 38.
        auto at = [w](int32_t art) { return int32_t(art * w / 1024.0 + 0.5); };
        // The bands meet without overlapping, and a text belongs to the band that holds its top
        // row. A glyph reaching down into the next band would be read as that band's text, so
        // these limits have to follow any change in the panel layout.
        return {Decode(level, 0, at(20)), Decode(level, at(20), at(60)), Decode(level, at(60), level.Height),
                Decode(score, 0, at(40)), Decode(score, at(40), at(80)), Decode(score, at(80), score.Height)};
    }

    // Stores the values and draws both panels at once. Panels and Shown report the state after the
    // last draw, so a test that changes a global afterwards must draw again.
    static void Set(uint32_t time, int32_t score, int32_t award, int32_t world, int32_t mission,
                    int32_t lives) {
        LevelTimeLeft = time;
        Score = score;
        LastAwardTimesWorld = award;
        World = world;
        Mission = mission;
        Lives = lives;
        DrawInfoPanel();
        DrawScorePanel();
    }

    // A panel counts as shown when its sprite's depth is positive; what the canvas holds plays no
    // part.
    static bool Shown(int32_t layer) { return SpriteInstances[HudTextLayers[layer].InstanceSlot].Depth > 0; }

    zeph_test::TempWorkDir dir_;
};

// At 640 wide the longest score fits the 150-pixel canvas (wider glyphs clip it).
TEST_F(HudTest, TheTextsAgreeWithPythonsFormatting) {
    Start(640);
    struct Case {
        uint32_t time;
        int32_t score, award;
    };
    // The values sit at the edges of the formats: 59999 and 60000 on either side of a full minute,
    // 999 and 1000 on either side of the first comma, and both ends of the 32-bit range. The
    // lowest score is written as a subtraction because 2147483648 does not fit an int32_t.
    const Case cases[] = {
        {1000000, 0, -5},          {1000001, 999, 999},    {4294967295u, 1000, 1000},
        {59999, 1234567, 1234567}, {60000, 2147483647, 0}, {0, -2147483647 - 1, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.score << " " << c.award);
        int code = -1;
        const std::vector<std::string> want =
            Lines(Oracle("texts " + std::to_string(c.time) + " " + std::to_string(c.score) + " " +
                             std::to_string(c.award) + " 2 3 3",
                         &code));
        ZEPH_NEED_ORACLE(code == 0 && want.size() == 6, "python3");
        Set(c.time, c.score, c.award, 2, 3, 3);
        const std::vector<Read> have = Panels();
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(have[i].text, want[i]) << i;
    }
    // Nothing was drawn since the last case, so the panels still show it: world 2, mission 3, no
    // time left and 3 lives. These literals pin the formats without Python.
    EXPECT_EQ(Panels()[0].text, "2");
    EXPECT_EQ(Panels()[1].text, "2.3");
    EXPECT_EQ(Panels()[2].text, "0:00");
    EXPECT_EQ(Panels()[5].text, "3");
}

class HudPlacementTest : public HudTest, public testing::WithParamInterface<int32_t> {};

// Right-aligned texts end one letter spacing short of their x: the advance
// counts the spacing after the last glyph.
TEST_P(HudPlacementTest, EachTextSitsWhereTheGlyphWidthsSpacingAndRoundedPositionsPutIt) {
    const int32_t width = GetParam();
    Start(width);
    // The time is in milliseconds: 754321 is 754 whole seconds, which is 12 minutes and 34
    // seconds, and the remaining 321 are dropped.
    Set(754321, 1234567, 1000, 12, 34, 5);
    const std::vector<Read> have = Panels();
    std::string args = "extents " + std::to_string(width);
    // The oracle lays out the texts as they were read back, and the literals below check the texts
    // themselves. The quotes keep even an empty text as one argument, so the count stays at six.
    for (const Read& r : have) args += " '" + r.text + "'";
    int code = -1;
    const std::vector<std::string> want = Lines(Oracle(args, &code));
    ZEPH_NEED_ORACLE(code == 0 && want.size() == 6, "python3");
    const char* texts[] = {"12", "12.34", "12:34", "1,234,567", "1,000", "5"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(have[i].text, texts[i]) << i;
        EXPECT_EQ(std::to_string(have[i].first) + " " + std::to_string(have[i].last) + " " +
                      std::to_string(have[i].top),
                  want[i])
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenWidths, HudPlacementTest, testing::Values(1024, 800, 640));

TEST_F(HudTest, APanelShowsOnlyWhileItsDisplayIsLit) {
    Start(1024);
    Set(60000, 1000, 0, 1, 1, 4);
    ASSERT_TRUE(Shown(kScorePanelLayer));
    for (int32_t frame : {0, 1, 6, 8, 21}) {
        TableObjects[ScoreDisplayObject].Frame = frame;
        // The changed score would show up, as 2,111 in the first round, if a draw at an unlit
        // frame wrote to the canvas.
        Score += 1111;
        DrawScorePanel();
        EXPECT_FALSE(Shown(kScorePanelLayer)) << frame;
        EXPECT_EQ(Panels()[3].text, "1,000") << "hiding keeps the canvas";
    }
    TableObjects[ScoreDisplayObject].Frame = LitDisplayFrame;
    Score = 7;
    DrawScorePanel();
    EXPECT_TRUE(Shown(kScorePanelLayer));
    EXPECT_EQ(Panels()[3].text, "7") << "the next draw clears the old text";
    EXPECT_TRUE(Shown(kLevelPanelLayer));

    // The lit panel is on screen once the frame is composed.
    FullRedrawsPending = 3;
    ASSERT_EQ(ComposeFrame(), 1);
    const SpriteInstance& panel = SpriteInstances[HudTextLayers[kScorePanelLayer].InstanceSlot];
    const Read r = Panels()[3];
    // The instance's position plus the canvas column and row gives the screen pixel. The text's
    // first column must be painted and the column before it must stay black, which catches a shift
    // to the left or an opaque background.
    EXPECT_NE(zeph_test::FrontPixel(panel.X + r.first, panel.Y + r.top), 0u);
    EXPECT_EQ(zeph_test::FrontPixel(panel.X + r.first - 1, panel.Y + r.top), 0u);

    TableObjects[LevelDisplayObject].Frame = 3;
    DrawInfoPanel();
    EXPECT_FALSE(Shown(kLevelPanelLayer));
    TableObjects[LevelDisplayObject].Frame = LitDisplayFrame;
    DrawInfoPanel();
    EXPECT_TRUE(Shown(kLevelPanelLayer));
    // Both displays are lit at this point, so it is this call and not a frame that hides the
    // panels.
    HideInfoPanels();
    EXPECT_FALSE(Shown(kLevelPanelLayer));
    EXPECT_FALSE(Shown(kScorePanelLayer));
}

TEST_F(HudTest, WithoutTheDigitFontThePanelsNeverShow) {
    Start(800, false);
    // Without a canvas Panels cannot be used, since Decode reads straight from it, so this test
    // looks at the sprite depths alone. The draws and the composing still have to get through.
    ASSERT_EQ(HudTextLayers[kScorePanelLayer].Canvas, nullptr);
    Set(60000, 123456, 100, 1, 1, 4);
    EXPECT_FALSE(Shown(kLevelPanelLayer));
    EXPECT_FALSE(Shown(kScorePanelLayer));
    FullRedrawsPending = 3;
    EXPECT_EQ(ComposeFrame(), 1);
}

}  // namespace

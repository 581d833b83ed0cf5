/*
 * Checks the rules of ball play by writing the game's global state, calling a logic function and
 * reading the same globals back. The fixture sets up an empty stretch of play: one ball,
 * difficulty 2, no menu and a level that only waits. Tests then place units, balls, healths or
 * gate times and step the hit, drain, rebound, display, gauge, lamp, gate and extra-ball logic.
 * Time stands still unless a test changes NowMs or FrameDeltaMs, so limits can be met to the
 * millisecond. The last test also gives the display a memory buffer and looks at the pixels drawn.
 */
#include "game/ball_game_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/blitters.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/synthetic_table.h"
#include "support/table_fixture.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/table_loading.h"

namespace {

class BallGameLogicTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        // The base set-up comes first; the values below replace what it leaves.
        ShellTest::SetUp();
        CollisionMap.width = 1024;
        CollisionMap.height = 2048;
        ResetTableObjects(0);
        InitBalls();
        // The score checks depend on this: a kill worth 1000 pays 1500 here.
        CurrentSettings.Difficulty = 2;
        MainMenuShown = 0;
        // A level that waits and never ends.
        CurrentLevel.Commands[0].Opcode = kOpWait;
        SetCommandFloat(&CurrentLevel.Commands[0], 1, 100000.0f);
        // Well above zero, so the zero hit times that PlaceUnit writes lie 100 seconds back.
        NowMs = 100000;
    }

    // A live unit of 10 hit points with a square of half side 20 at (x, y).
    static void PlaceUnit(int32_t i, float x, float y, float hitPoints = 10.0f) {
        EnemyUnit& u = EnemyUnits[i];
        // Starts from a blank record so that nothing of an earlier unit in this place, such as its
        // dead state, carries over.
        u = EnemyUnit{};
        u.Active = 1;
        u.State = kUnitIdle;
        u.X = x;
        u.Y = y;
        u.HitPoints = hitPoints;
        u.Type.HitRadius = 20.0f;
        u.Type.ReboundSpeed = 3.0f;
        u.Type.KillScore = 1000;
        // Zero is a usable index, as SoundPlayRequests[0] shows further down, so the effects, the
        // sound and the damage frames get -1 instead.
        u.Type.HitEffect = -1;
        u.Type.ExplosionEffect = -1;
        u.Type.KillSound = -1;
        for (DamageFrameGroup& g : u.Type.DamageGroups) g.Frames[0] = -1;
        u.SpriteInstance = kFirstUnitInstance + i;
        // Table cases place the same unit again without moving NowMs. A hit time left over from
        // the case before would equal the current time.
        for (uint32_t& t : u.LastBallHitMs) t = 0;
    }

    // Ball 0 moved from (x0, y0) to (x1, y1) in the last step.
    static void MoveBall(float x0, float y0, float x1, float y1, float vx, float vy) {
        // Both ends of the step are set because hits are looked for along the path, not only where
        // the ball stops.
        BallRecord& b = Balls[0];
        b.PrevX = x0;
        b.PrevY = y0;
        b.X = x1;
        b.Y = y1;
        b.VelX = vx;
        b.VelY = vy;
        b.Surface = 0;
    }
};

TEST_F(BallGameLogicTest, OneMoveHitsEveryUnitOnItsWay) {
    PlaceUnit(0, 500.0f, 960.0f);
    PlaceUnit(1, 500.0f, 900.0f);
    // Neither end touches a unit: the squares cover y 940 to 980 and 880 to 920, while the ball
    // goes from 1000 to 860. Only a test of the points between finds them, and the rebound off the
    // first unit must not cut the path short. One hit takes 10 points, all that each unit has.
    MoveBall(500.0f, 1000.0f, 500.0f, 860.0f, 0.0f, -14.0f);
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(EnemyUnits[0].State, kUnitDead);
    EXPECT_EQ(EnemyUnits[1].State, kUnitDead);
    // 1000 + 500 on difficulty 2 in world 1, twice.
    EXPECT_EQ(Score, 3000);
}

TEST_F(BallGameLogicTest, AHitReboundsAlongTheLineFromTheCentre) {
    struct Case {
        const char* what;
        float fireball;
        float hitPoints;
        float x0, y0;  // the ball's previous position: the first point tested
        float vx, vy;
        float wantVx, wantVy;
        int32_t dead;
    };
    // The rebound replaces the ball's velocity: the direction from the centre times the unit's
    // ReboundSpeed of 3. A fireball passes through only when its hit kills, so 5 points let it fly
    // on and 100 points, of which 60 remain, turn it back. On the centre there is no direction to
    // take, so (1, -2) becomes (-1, 2).
    const Case cases[] = {
        // p - c = (3, 4): 3 along (0.6, 0.8).
        {"a damaging hit", 0, 50.0f, 503.0f, 504.0f, 1.0f, -2.0f, 1.8f, 2.4f, 0},
        {"a kill without fire", 0, 5.0f, 503.0f, 504.0f, 1.0f, -2.0f, 1.8f, 2.4f, 1},
        {"a fireball's kill flies on", 5000, 5.0f, 503.0f, 504.0f, 1.0f, -2.0f, 1.0f, -2.0f, 1},
        {"a fireball that only damages bounces", 5000, 100.0f, 503.0f, 504.0f, 1.0f, -2.0f, 1.8f, 2.4f, 0},
        {"a hit on the centre reverses", 0, 50.0f, 500.0f, 500.0f, 1.0f, -2.0f, -1.0f, 2.0f, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh unit, since the one before lost hit points or died.
        PlaceUnit(0, 500.0f, 500.0f, c.hitPoints);
        Balls[0].FireballTime = static_cast<int32_t>(c.fireball);
        // Start and end are the same, so the path is a single point and the rebound angle is
        // exactly known.
        MoveBall(c.x0, c.y0, c.x0, c.y0, c.vx, c.vy);
        UpdateBallGameLogic(Balls);
        EXPECT_FLOAT_EQ(Balls[0].VelX, c.wantVx) << c.what;
        EXPECT_FLOAT_EQ(Balls[0].VelY, c.wantVy) << c.what;
        EXPECT_EQ(EnemyUnits[0].State == kUnitDead ? 1 : 0, c.dead) << c.what;
        if (!c.dead) {
            // A fireball does four times a ball's damage.
            EXPECT_FLOAT_EQ(EnemyUnits[0].HitPoints, c.hitPoints - (c.fireball > 0 ? 40.0f : 10.0f))
                << c.what;
        }
    }
}

TEST_F(BallGameLogicTest, ABallBelowTheTableDrainsAfterASecond) {
    // Three calls add up to 999 ms, one short of the second.
    FrameDeltaMs = 333;
    Balls[0].Y = 2049.0f;
    // 333, 666, 999 ms: not yet.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsBallDrained(0), 0) << i;
    EXPECT_EQ(Balls[0].DrainTime, 999u);
    // Back on the table: the count starts again.
    Balls[0].Y = 2000.0f;
    EXPECT_EQ(IsBallDrained(0), 0);
    EXPECT_EQ(Balls[0].DrainTime, 0u);
    // As far above the table counts like below it. With 1000 ms a frame the first call still
    // answers 0 and the second answers 1.
    Balls[0].Y = -2049.0f;
    FrameDeltaMs = 1000;
    EXPECT_EQ(IsBallDrained(0), 0);
    EXPECT_EQ(IsBallDrained(0), 1);
    // At most three balls run, so index 3 names none.
    EXPECT_EQ(IsBallDrained(3), 0);
    Balls[1].Y = 3000.0f;
    Balls[1].DrainTime = 5000;
    EXPECT_EQ(IsBallDrained(1), 0) << "an inactive ball";

    // A level that ends in that call spares the ball once; the end stays
    // reported, so the ball is spared again until the level advances.
    LevelRecords[1] = CurrentLevel;
    // The advance needs a valid record to go to, here a copy of the waiting level.
    LevelRecords[1].Valid = 1;
    CurrentLevel.EndLevelReached = 1;
    CurrentLevel.EndTimeMs = 0;
    // The ball's time is already past the limit, so only the level's end can spare it.
    EXPECT_EQ(IsBallDrained(0), 0);
    EXPECT_EQ(LevelEndReported, 1);
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(LevelEndReported, 0) << "the advance starts the next level";
    EXPECT_EQ(LevelCounter, 1);
    // The advance did not clear the ball's drain time, so the ball is lost at once.
    EXPECT_EQ(IsBallDrained(0), 1);
}

TEST_F(BallGameLogicTest, ReboundsLightOnceAndRunTheirFrames) {
    // One animation frame per tick for the rebound objects.
    FrameDeltaMs = 30;
    BallRecord& b = Balls[0];
    b.X = 410.0f;
    b.Y = 1802.0f;
    b.Surface = 22;
    b.Rolling = 1;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(TableObjects[0].Active, 0) << "not lit while rolling";
    EXPECT_EQ(SoundPlayRequests[0], 0);
    b.Rolling = 0;
    // The rolling touch lit nothing but its time was noted, so a touch 10 ms later belongs to the
    // same contact.
    NowMs += 10;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(TableObjects[0].Active, 0) << "within 30 ms of the rolling touch";
    NowMs += 31;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(TableObjects[0].Active, 1);
    EXPECT_EQ(TableObjects[1].Active, 0) << "only the nearest";
    EXPECT_EQ(SoundPlayRequests[0], 1);
    // The gap must be longer than 30 ms: 31 lit the object above, exactly 30 does not.
    NowMs += 30;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(SoundPlayRequests[0], 1) << "30 ms later still counts once";

    std::vector<int32_t> frames;
    // -1 stands for an object that has gone out: frames 1 to 3 are shown, then it switches itself
    // off.
    for (int i = 0; i < 5; ++i) {
        TickTableObjects();
        frames.push_back(TableObjects[0].Active ? TableObjects[0].Frame : -1);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, -1, -1}));

    // A ball with no surface meets no object, not even one answering to none.
    TableObjects[0].Surface = -1;
    // Both surfaces are now -1 and would match in a plain comparison. The 100 ms wait rules out
    // the contact gap as the reason for the silence.
    b.Surface = -1;
    NowMs += 100;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(SoundPlayRequests[0], 1);
}

TEST_F(BallGameLogicTest, DisplaysOpenInPlayAndCloseInTheMenu) {
    // One display frame per tick.
    FrameDeltaMs = 50;
    InitTableDisplays();
    EXPECT_EQ(DisplaySoundPending, 1);
    std::vector<int32_t> frames;
    for (int i = 0; i < 9; ++i) {
        TickTableObjects();
        frames.push_back(TableObjects[4].Active ? TableObjects[4].Frame : -1);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, -1, -1}));
    // Closing runs the same frames backwards from 7, where the opening stopped, and the display
    // goes out after frame 0.
    MainMenuShown = 1;
    TableObjects[4].Active = 1;
    frames.clear();
    for (int i = 0; i < 9; ++i) {
        TickTableObjects();
        frames.push_back(TableObjects[4].Active ? TableObjects[4].Frame : -1);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0, -1, -1}));
}

TEST_F(BallGameLogicTest, GaugesFollowTheHealthOnlyWhileNoDisplayMoves) {
    struct Case {
        float health;
        int32_t target;
    };
    // Each 5 points of health are one frame, rounded to the nearest: frame = 21 - round(health /
    // 5). So 2.4 gives 21 - 0 = 21, while 2.5 rounds up and gives 21 - 1 = 20; 97.5 rounds to 20
    // steps and gives 1, as full health does.
    const Case cases[] = {{100.0f, 1}, {50.0f, 11}, {0.0f, 21}, {2.4f, 21}, {2.5f, 20}, {97.5f, 1}};
    for (const Case& c : cases) {
        ResetTableObjects(0);
        InitGaugeObject(8);
        FlipperHealth[0] = c.health;
        TableObjects[4].Active = 1;
        AnimateTableObject(8);
        EXPECT_EQ(TableObjects[8].Frame, 0) << "frozen while a display moves";
        TableObjects[4].Active = 0;
        // More steps than the 21 the longest way needs, so the gauge must also stay put once it
        // arrives.
        for (int i = 0; i < 30; ++i) AnimateTableObject(8);
        EXPECT_EQ(TableObjects[8].Frame, c.target) << c.health;
    }
    // One frame a period toward the target.
    TableObjects[8].Frame = 21;
    FlipperHealth[0] = 100.0f;
    // The gauge walks down as well as up and does not jump to its target, frame 1.
    AnimateTableObject(8);
    EXPECT_EQ(TableObjects[8].Frame, 20);
}

TEST_F(BallGameLogicTest, LampsBlinkWhileTheirFlipperIsBrokenAndItsGaugeEmpty) {
    // Object 9 is the gauge of flipper 1, and frame 21 is its empty end. Both conditions must hold
    // for object 7 to blink.
    TableObjects[9].Frame = 21;
    Flippers[1].DamageState = 2;
    std::vector<int32_t> frames;
    for (int i = 0; i < 11; ++i) {
        AnimateTableObject(7);
        frames.push_back(TableObjects[7].Frame);
    }
    // The cycle wraps from 9 to 1; frame 0 is kept for a lamp that does not blink.
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2}));
    // One frame above empty is enough to stop it, although the flipper's DamageState is still 2.
    TableObjects[9].Frame = 20;
    AnimateTableObject(7);
    EXPECT_EQ(TableObjects[7].Frame, 0);
}

TEST_F(BallGameLogicTest, GatesCycleWhileLitAndFollowTheirTimes) {
    LeftGateTime = 100;
    RightGateTime = 0;
    // A gate with time left lights at frame 1 and cycles through 1 to 3; one without stays out.
    RefreshGateObjects();
    EXPECT_EQ(TableObjects[2].Active, 1);
    EXPECT_EQ(TableObjects[2].Frame, 1);
    EXPECT_EQ(TableObjects[3].Active, 0);
    std::vector<int32_t> frames;
    for (int i = 0; i < 5; ++i) {
        AnimateTableObject(2);
        frames.push_back(TableObjects[2].Frame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{2, 3, 1, 2, 3}));
    // Uses up the left gate's 100 ms exactly, which already puts it out and returns it to frame 0.
    UpdateShieldTimers(100);
    EXPECT_EQ(TableObjects[2].Active, 0);
    EXPECT_EQ(TableObjects[2].Frame, 0);
}

TEST_F(BallGameLogicTest, AnExtraBallTakesTheOtherLaneWhenItsOwnIsTaken) {
    // The lane of the first draw, seen on a fresh seed.
    const uint32_t seed = RandomSeed;
    // Drawing here moves the generator on, so the seed is put back before each AddBall, which then
    // makes this same draw.
    const int32_t drawn = RandomInt(2);
    for (int32_t blocked = 0; blocked < 2; ++blocked) {
        InitBalls();
        RandomSeed = seed;
        const float takenX = static_cast<float>(drawn ? kLeftLaneX : kRightLaneX);
        // 25 px beside the lane's centre still counts as taken; x 512 leaves both lanes free.
        Balls[0].X = blocked ? takenX + 25.0f : 512.0f;
        Balls[0].Y = static_cast<float>(kLaneY);
        EXPECT_EQ(AddBall(), 1);
        EXPECT_EQ(Balls[1].Active, 1);
        const bool left = Balls[1].X < 512.0f;
        // Blocking flips the expected side: a draw of 1 means left, and right when the left lane
        // is taken.
        EXPECT_EQ(left, (drawn != 0) != (blocked != 0)) << "blocked " << blocked;
    }
    // Balls 0 and 1 are left from the last round, so this one is the third.
    EXPECT_EQ(AddBall(), 1);
    EXPECT_EQ(AddBall(), 0) << "three balls run";
}

// The object's frame goes into the background picture (a 32-bit display: the
// fixture set's frame f is one colour, 40 + (7 f + 50 c) % 200 in channel c).
TEST_F(BallGameLogicTest, AnObjectDrawsItsFrameIntoTheBackgroundPicture) {
    zeph_test::TempWorkDir dir;
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    // One 32-bit value per pixel in rows of 1024, so (x, y) is at y * 1024 + x.
    std::vector<uint32_t> background(size_t(1024) * 768, 0);
    Display.backgroundBuffer = reinterpret_cast<uint8_t*>(background.data());
    ScreenClip = ClipRect{0, 0, 1023, 767};
    ASSERT_TRUE(zdat::WriteBytesToFile("D.J24", zeph_test::FixtureSpr24(24, 16, 220, 600, 22, 0)));
    TableObject& o = TableObjects[4];
    ASSERT_EQ(LoadTrueColorSprite(o.ImageSlot, "D.J24", nullptr, 0, 0), 1);
    const auto colour = [](int32_t f) {
        const auto c = [f](uint32_t k) { return uint32_t(40 + (7 * f + 50 * k) % 200); };
        // Channel 0 goes into the highest of the three bytes. Frame 5 gives 75, 125 and 175.
        return c(0) << 16 | c(1) << 8 | c(2);
    };
    // The last pixel of the 24 by 16 picture at (220, 600). With the pixels just below and just
    // right of it, read by outside, this pins the drawn size.
    const auto inside = [&] { return background[size_t(600 + 15) * 1024 + 220 + 23]; };
    const auto outside = [&] {
        return background[size_t(600 + 16) * 1024 + 220] | background[600 * 1024 + 244];
    };

    o.Frame = 5;
    RefreshTableObject(4, 0);
    EXPECT_EQ(inside(), colour(5));
    EXPECT_EQ(background[600 * 1024 + 220], colour(5));
    EXPECT_EQ(outside(), 0u);
    EXPECT_EQ(o.ShownFrame, 5);
    EXPECT_EQ(TrueColorSpriteRedraws[o.ImageSlot], FlipBufferCount) << "the composition copies it on";

    // The shown frame is drawn again only when forced.
    std::fill(background.begin(), background.end(), 0u);
    RefreshTableObject(4, 0);
    EXPECT_EQ(inside(), 0u);
    RefreshTableObject(4, 1);
    EXPECT_EQ(inside(), colour(5));
    // One step both advances the frame and draws it, with no separate refresh.
    AnimateTableObject(4);
    EXPECT_EQ(o.Frame, 6);
    EXPECT_EQ(inside(), colour(6));

    // No slot: nothing drawn, the frame still counts as shown.
    std::fill(background.begin(), background.end(), 0u);
    o.ImageSlot = 256;
    o.Frame = 2;
    RefreshTableObject(4, 1);
    EXPECT_EQ(inside(), 0u);
    EXPECT_EQ(o.ShownFrame, 2);

    // The sprites and the buffer pointer are global, while the pixels belong to this test, so both
    // are let go before the vector is destroyed.
    ResetTrueColorSprites();
    Display.backgroundBuffer = nullptr;
}

}  // namespace

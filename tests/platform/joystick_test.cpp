// Joysticks through SDL's own virtual joystick, and the scripted ones.
#include "platform/joystick.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/messages.h"

using namespace plat;

namespace {

// Checks joystick reading over two sources behind the same JoystickCount and ReadJoystick calls.
// The first test drives a virtual SDL device on the real backend, and the others run script text
// on the headless one. InitWithArgs picks the backend and has to come first. In the scripted tests
// PeekMessage moves the script on: it returns false as a frame passes, and a script error arrives
// as a quit message with the failure exit code.
TEST(Joystick, SdlVirtualJoystickReadsAsPositionsButtonsAndHat) {
    ASSERT_TRUE(InitWithArgs({"--windowed"}));  // the real backend; no window is needed
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    // Two axes, 33 buttons and one hat: one button more than a 32-bit mask can hold.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 33, 1);
    ASSERT_EQ(index, 0) << SDL_GetError();
    EXPECT_EQ(JoystickCount(), 1);
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);

    struct Case {
        Sint16 x, y;
        Uint8 hat;
        uint32_t px, py, pov;
    };
    // Axes are shifted by 0x8000, so -32768 becomes 0 and 32767 becomes 65535, with no dead zone
    // near the centre. The hat becomes hundredths of a degree clockwise from up: right-up is 4500,
    // left is 27000.
    const Case cases[] = {
        {0, 0, SDL_HAT_CENTERED, 0x8000, 0x8000, kPovCentered},
        {-4000, 4000, SDL_HAT_RIGHTUP, 0x8000 - 4000, 0x8000 + 4000, 4500},
        {-4001, 4001, SDL_HAT_UP, 0x8000 - 4001, 0x8000 + 4001, 0},
        {-32768, 32767, SDL_HAT_LEFT, 0, 65535, 27000},
        {100, -100, SDL_HAT_LEFTDOWN, 0x8000 + 100, 0x8000 - 100, 22500},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(j, 0, c.x);
        SDL_JoystickSetVirtualAxis(j, 1, c.y);
        SDL_JoystickSetVirtualHat(j, 0, c.hat);
        JoystickPosition p;
        // SDL applies virtual values at its next joystick update, and the test makes none, so the
        // read itself must bring the state up to date.
        ASSERT_TRUE(ReadJoystick(0, &p));
        EXPECT_EQ(p.x, c.px);
        EXPECT_EQ(p.y, c.py);
        EXPECT_EQ(p.pov, c.pov);
    }
    SDL_JoystickSetVirtualButton(j, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 31, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 32, SDL_PRESSED);  // a 33rd button has no bit
    JoystickPosition p;
    ASSERT_TRUE(ReadJoystick(0, &p));
    // Buttons 0 and 31 set the lowest and highest bits.
    EXPECT_EQ(p.buttons, 0x80000001u);
    EXPECT_FALSE(ReadJoystick(1, &p));
    EXPECT_FALSE(ReadJoystick(2, &p));

    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    EXPECT_FALSE(ReadJoystick(0, &p));
    Shutdown();
}

TEST(Joystick, ScriptedJoysticks) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    EXPECT_EQ(JoystickCount(), 0);
    ASSERT_TRUE(headless::LoadScriptText(
        "joystick 1 attach\njoystick 0 axes 0 65535; joystick 0 button 32 down; joystick 0 pov 9000\nframes "
        "1\n"
        "joystick 0 button 32 up; joystick 0 pov centre; joystick 1 detach\nframes 1\njoystick 2 attach\n"));
    Message m;
    EXPECT_FALSE(PeekMessage(&m));  // the first commands ran; one frame
    // Joystick 0 was never attached by name; setting its axes was enough.
    EXPECT_EQ(JoystickCount(), 2);
    JoystickPosition p;
    ASSERT_TRUE(ReadJoystick(0, &p));
    EXPECT_EQ(p.x, 0u);
    EXPECT_EQ(p.y, 65535u);
    // Scripts number buttons from 1, so button 32 is the top bit, where SDL's index would be 31.
    EXPECT_EQ(p.buttons, 0x80000000u);
    EXPECT_EQ(p.pov, 9000u);
    ASSERT_TRUE(ReadJoystick(1, &p));
    EXPECT_EQ(p.pov, kPovCentered);
    // Runs the second group of commands, which lets go of the button, centres the hat and detaches
    // joystick 1.
    EXPECT_FALSE(PeekMessage(&m));
    ASSERT_TRUE(ReadJoystick(0, &p));
    EXPECT_EQ(p.buttons, 0u);
    EXPECT_EQ(p.pov, kPovCentered);
    EXPECT_FALSE(ReadJoystick(1, &p));
    // Joystick 2 does not exist: the script fails.
    ASSERT_TRUE(PeekMessage(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, static_cast<WParam>(headless::kScriptFailureExitCode));
    Shutdown();
}

}  // namespace

namespace {

TEST(Joystick, ScriptedFaultsFailOrSlowTheReadsAndReadsAreCounted) {
    ASSERT_TRUE(InitWithArgs({"--headless"}));
    ASSERT_TRUE(headless::LoadScriptText(
        "joystick 0 attach; joystick 0 slow 6; joystick 0 fail 2; joystick 1 fail\nframes 1\n"
        "joystick 0 attach\nframes 1\njoystick 0 fail x\n"));
    Message m;
    EXPECT_FALSE(PeekMessage(&m));
    JoystickPosition p;
    // This is the headless clock, which moves by exact amounts, so the times below can be compared
    // for equality.
    const double start = headless::TimeMs();
    EXPECT_TRUE(ReadJoystick(0, &p));
    EXPECT_TRUE(ReadJoystick(0, &p));
    EXPECT_FALSE(ReadJoystick(0, &p)) << "two good reads, then failures";
    EXPECT_FALSE(ReadJoystick(0, &p));
    // Four reads at 6 ms make 24: the failed ones take their time too.
    EXPECT_EQ(headless::TimeMs() - start, 24.0) << "each read took 6 ms";
    EXPECT_EQ(JoystickCount(), 1) << "a failing joystick stays attached";
    EXPECT_FALSE(ReadJoystick(1, &p));
    EXPECT_EQ(headless::JoystickReadCount(0), 4);
    // A read is counted even on a joystick that was never attached.
    EXPECT_EQ(headless::JoystickReadCount(1), 1);
    // Attached again, it works at full speed.
    EXPECT_FALSE(PeekMessage(&m));
    EXPECT_TRUE(ReadJoystick(0, &p));
    EXPECT_EQ(headless::TimeMs() - start, 24.0);
    EXPECT_EQ(headless::JoystickReadCount(0), 5);
    // The script's last command has a word where a number belongs, so it ends the run.
    ASSERT_TRUE(PeekMessage(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, static_cast<WParam>(headless::kScriptFailureExitCode));
    ResetForTests();
    EXPECT_EQ(headless::JoystickReadCount(0), 0);
    Shutdown();
}

}  // namespace

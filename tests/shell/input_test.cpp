// The input devices and bindings: joystick codes from positions, the hat and
// the buttons, the keyboard's foreground rule, the control inputs of a frame,
// and the binding capture of the keys dialog tick by tick.
#include "shell/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless_input.h"
#include "platform/joystick.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/shell_state.h"
#include "support/shell_fixture.h"

namespace {

using plat::headless::KeyDown;
using plat::headless::KeyUp;

// Asks for 256 codes whatever the device, so comparing the whole set also catches a code that
// should not be pressed. A joystick has 64 codes, and those above answer 0.
std::set<int32_t> PressedCodes(int32_t device) {
    std::set<int32_t> codes;
    for (int32_t c = 0; c < 256; ++c)
        if (IsInputPressed(device, c)) codes.insert(c);
    return codes;
}

// Relies on a default position having its axes in the middle, no buttons down and the hat centred,
// so that a test sets just the part it is about.
plat::JoystickPosition Centred() { return plat::JoystickPosition(); }

class InputTest : public zeph_test::ShellTest {
  protected:
    // The order matters: the keyboard can be acquired only while the program is in front, so the
    // window is created and shown and the program checked to be active before the keyboard is set
    // up. Draining last leaves the tests an empty message queue.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(plat::CreateMainWindow(nullptr, "input", 640, 480, plat::DefaultWindowProc), 0);
        plat::ShowMainWindow();
        ASSERT_TRUE(plat::ProgramIsActive());
        ASSERT_EQ(InitKeyboard(plat::MainWindow()), 1);
        AcquireKeyboard(1);
        Drain();
    }

    // Delivers everything posted so far.
    void Drain() {
        // The queue is asked again after each dispatch, so messages posted by a handler are
        // delivered in the same call.
        plat::Message m;
        while (plat::PeekMessage(&m)) plat::DispatchMessage(m);
    }
};

// Stick directions from the axes.
TEST_F(InputTest, StickDirectionsLieOutsideTheDeadZone) {
    struct Case {
        uint32_t x, y;
        std::set<int32_t> codes;
    };
    // The middle is 0x8000 and the dead zone includes its edges 4000 away: x 28768 presses nothing
    // while 28767 presses code 32. Codes 32 and 33 are low and high x, 34 and 35 low and high y.
    // The axes are judged apart, so a corner gives two codes.
    const Case cases[] = {
        {0x8000, 0x8000, {}},          {0x8000 - 4000, 0x8000, {}},   {0x8000 - 4001, 0x8000, {32}},
        {0x8000 + 4000, 0x8000, {}},   {0x8000 + 4001, 0x8000, {33}}, {0x8000, 0x8000 - 4000, {}},
        {0x8000, 0x8000 - 4001, {34}}, {0x8000, 0x8000 + 4000, {}},   {0x8000, 0x8000 + 4001, {35}},
        {0, 65535, {32, 35}},          {65535, 0, {33, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        plat::JoystickPosition p = Centred();
        p.x = c.x;
        p.y = c.y;
        plat::headless::SetJoystick(0, p);
        ASSERT_EQ(ReadJoystick(0), 1);
        EXPECT_EQ(PressedCodes(DeviceJoystick1), c.codes);
    }
}

TEST_F(InputTest, HatAnglesSetTheirDirectionsAndTheCentredHatNothing) {
    // Codes 48 to 51 are left, right, up and down. A diagonal has no code of its own but presses
    // its two neighbours.
    const std::set<int32_t> up{50}, upRight{49, 50}, right{49}, downRight{49, 51}, down{51}, downLeft{48, 51},
        left{48}, upLeft{48, 50};
    // Angles are hundredths of a degree, and a direction covers 45 degrees. An angle on a border
    // belongs to the direction below it: 2250 is still up and 2251 is up-right. Up wraps around
    // zero, from 33751 to 35999 and on to 2250, while 36000 is no angle and presses nothing.
    const std::pair<uint32_t, std::set<int32_t>> cases[] = {
        {0, up},           {2250, up},         {2251, upRight},
        {4500, upRight},   {6750, upRight},    {6751, right},
        {11250, right},    {11251, downRight}, {15750, downRight},
        {15751, down},     {20250, down},      {20251, downLeft},
        {24750, downLeft}, {24751, left},      {29250, left},
        {29251, upLeft},   {33750, upLeft},    {33751, up},
        {35999, up},       {36000, {}},        {plat::kPovCentered, {}},
    };
    for (const auto& [angle, codes] : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        plat::JoystickPosition p = Centred();
        p.pov = angle;
        plat::headless::SetJoystick(1, p);
        ASSERT_EQ(ReadJoystick(1), 1);
        EXPECT_EQ(PressedCodes(DeviceJoystick2), codes);
        EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{}) << "joystick 2 has its own codes";
    }
}

TEST_F(InputTest, ButtonBitNSetsCodeN) {
    for (int32_t n = 0; n < 32; ++n) {
        plat::JoystickPosition p = Centred();
        // The 32 buttons take codes 0 to 31, below those of the stick and the hat, so the sources
        // cannot collide. The unsigned 1 keeps the shift by 31 well defined.
        p.buttons = 1u << n;
        plat::headless::SetJoystick(0, p);
        ASSERT_EQ(ReadJoystick(0), 1);
        EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{n}) << n;
    }
    // Each read starts from nothing pressed.
    plat::headless::SetJoystick(0, Centred());
    ASSERT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{});
    // Indexes other than 0 and 1 are answered with 0.
    EXPECT_EQ(ReadJoystick(2), 0);
    EXPECT_EQ(ReadJoystick(-1), 0);
}

TEST_F(InputTest, DetectionSleepsTenTimesPerJoystickAndAnswersForJoystick1) {
    struct Case {
        bool attach0, attach1;
        int32_t present0, present1;
        double sleptMs;
    };
    // With nothing attached no time passes. One device is enough to have both joysticks probed,
    // ten sleeps of 1 ms for each, which makes 20 ms. The result speaks for the first joystick
    // alone, so the third case returns 0 although the second one is present.
    const Case cases[] = {
        {false, false, 0, 0, 0.0},  // no devices: nothing is read
        {true, false, 1, 0, 20.0},
        {false, true, 0, 1, 20.0},
        {true, true, 1, 1, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attach0 << c.attach1);
        plat::headless::RemoveJoystick(0);
        plat::headless::RemoveJoystick(1);
        if (c.attach0) plat::headless::SetJoystick(0, Centred());
        if (c.attach1) plat::headless::SetJoystick(1, Centred());
        // The 7 is neither answer, so a flag that the detection failed to write would show.
        JoystickPresent[0] = JoystickPresent[1] = 7;
        const double before = plat::headless::TimeMs();
        EXPECT_EQ(DetectJoysticks(), c.present0);
        EXPECT_EQ(JoystickPresent[0], c.present0);
        EXPECT_EQ(JoystickPresent[1], c.present1);
        EXPECT_EQ(plat::headless::TimeMs() - before, c.sleptMs);
    }
    // 100 reads that wake the driver and the deciding one, per joystick.
    EXPECT_EQ(plat::headless::JoystickReadCount(0), 3 * 101);
    EXPECT_EQ(plat::headless::JoystickReadCount(1), 3 * 101);
}

TEST_F(InputTest, AFailingReadMarksTheJoystickAbsentUntilTheNextDetection) {
    plat::JoystickPosition p = Centred();
    p.buttons = 1;
    plat::headless::SetJoystick(0, p);
    ASSERT_EQ(ReadJoystick(0), 1);
    plat::headless::FailJoystickReads(0);
    EXPECT_EQ(ReadJoystick(0), 0);
    EXPECT_EQ(JoystickPresent[0], 0);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{});
    plat::headless::FailJoystickReads(0, -1);  // working again, but not yet detected
    const int64_t reads = plat::headless::JoystickReadCount(0);
    EXPECT_EQ(ReadJoystick(0), 0);
    EXPECT_EQ(plat::headless::JoystickReadCount(0), reads) << "an absent joystick is not asked";
    EXPECT_EQ(DetectJoysticks(), 1);
    EXPECT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{0});
    // A joystick that fails the deciding read of a detection is absent.
    plat::headless::FailJoystickReads(0, 100);
    EXPECT_EQ(DetectJoysticks(), 0);
}

TEST_F(InputTest, AReadOfFiveMillisecondsOrMoreIsRepeated) {
    struct Case {
        uint32_t readMs;
        int goodReads;  // -1: none fail
        int64_t reads;
        int32_t result;
    };
    // 4 ms is fast enough and 5 ms is not. The repeat happens once, as the 30 ms case still makes
    // two reads, and it decides the result: with one good read the slow first one succeeds, the
    // second fails and the joystick is absent. A fast failing read is not tried again.
    const Case cases[] = {
        {4, -1, 1, 1}, {5, -1, 2, 1}, {30, -1, 2, 1}, {5, 1, 2, 0}, {4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readMs << " ms, good reads " << c.goodReads);
        // Starts the read count from zero, as the expected numbers are for one case alone.
        plat::ResetForTests();
        plat::JoystickPosition p = Centred();
        p.buttons = 1u << 9;
        plat::headless::SetJoystick(1, p);
        plat::headless::SetJoystickReadMs(1, c.readMs);
        plat::headless::FailJoystickReads(1, c.goodReads);
        // Set by hand, because a detection would add its own reads to the count, and a case that
        // ends in a failure leaves the flag at 0.
        JoystickPresent[1] = 1;
        EXPECT_EQ(ReadJoystick(1), c.result);
        EXPECT_EQ(plat::headless::JoystickReadCount(1), c.reads);
        EXPECT_EQ(JoystickPresent[1], c.result);
        EXPECT_EQ(IsInputPressed(DeviceJoystick2, 9), c.result);
    }
}

TEST_F(InputTest, AnAbsentJoystickReadsNothingUntilTheNextDetection) {
    plat::JoystickPosition p = Centred();
    p.buttons = 1;
    JoystickPresent[0] = 0;
    plat::headless::SetJoystick(0, p);
    // Planted by hand, and different from the button that is really down, so the check below can
    // tell a cleared state from one left alone.
    CurrentInput.Bytes[Joystick1StateAt + 5] = InputPressed;
    EXPECT_EQ(ReadJoystick(0), 0);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{}) << "its codes are cleared";
    EXPECT_EQ(DetectJoysticks(), 1);
    EXPECT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{0});
}

TEST_F(InputTest, OnlyBitSevenOfACodeInRangeOfAKnownDeviceIsPressed) {
    // Every byte pressed: a code read outside its device's range would show.
    std::memset(CurrentInput.Bytes, InputPressed, sizeof CurrentInput.Bytes);
    struct Case {
        int32_t device, code, pressed;
    };
    // The keyboard answers for codes 0 to 255 and a joystick for 0 to 63. Codes outside that,
    // negative ones included, and unknown devices give 0.
    const Case cases[] = {
        {DeviceKeyboard, 0, 1},
        {DeviceKeyboard, 255, 1},
        {DeviceKeyboard, 256, 0},
        {DeviceKeyboard, -1, 0},
        {DeviceKeyboard, INT32_MIN, 0},
        {DeviceJoystick1, 0, 1},
        {DeviceJoystick1, 63, 1},
        {DeviceJoystick1, 64, 0},
        {DeviceJoystick1, -1, 0},
        {DeviceJoystick2, 63, 1},
        {DeviceJoystick2, 64, 0},
        {DeviceJoystick2, -64, 0},
        {DeviceUnused, 5, 0},
        {4, 5, 0},
        {-1, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInputPressed(c.device, c.code), c.pressed) << c.device << " " << c.code;
    // 0x7F has each bit but the seventh, counted from zero, and 0x81 has that one and another.
    // Together they show that the bit is tested and not the whole byte.
    std::memset(CurrentInput.Bytes, 0x7F, sizeof CurrentInput.Bytes);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, 44), 0);
    CurrentInput.Bytes[KeyboardStateAt + 44] = 0x81;
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, 44), 1);
}

TEST_F(InputTest, TheKeyboardReadsOnlyInTheForegroundAndReacquiresAfterwards) {
    KeyDown(plat::SCAN_Z);
    ASSERT_EQ(ReadKeyboard(), 1);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, plat::SCAN_Z), 1);

    // Leaving the foreground also releases the held keys, which the device cannot report at that
    // moment. The old state therefore still shows Z until a later read succeeds.
    plat::headless::SetActive(false);
    EXPECT_EQ(ReadKeyboard(), 0);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, plat::SCAN_Z), 1) << "a failed read leaves the state";
    EXPECT_EQ(KeyboardDevice->Acquired, 0) << "losing the foreground unacquires";
    AcquireKeyboard(1);
    EXPECT_EQ(KeyboardDevice->Acquired, 0) << "no acquiring in the background";

    // Back in front, the read acquires once and reads again.
    plat::headless::SetActive(true);
    EXPECT_EQ(ReadKeyboard(), 1);
    EXPECT_EQ(KeyboardDevice->Acquired, 1);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, plat::SCAN_Z), 0) << "the key went up with the focus";
    // Giving the keyboard up by hand does not last while the program is in front: the next read
    // takes it back by itself.
    AcquireKeyboard(0);
    EXPECT_EQ(KeyboardDevice->Acquired, 0);
    KeyDown(plat::SCAN_SPACE);
    EXPECT_EQ(ReadKeyboard(), 1);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, plat::SCAN_SPACE), 1);

    // After the release both pointers are null, and reading and acquiring must cope with that: the
    // read returns 0 and acquiring creates nothing.
    ReleaseKeyboard();
    EXPECT_EQ(KeyboardDevice, nullptr);
    EXPECT_EQ(DirectInputObject, nullptr);
    EXPECT_EQ(ReadKeyboard(), 0);
    AcquireKeyboard(1);
    EXPECT_EQ(KeyboardDevice, nullptr);

    // A failed start leaves neither object behind, and a proper start afterwards still works.
    EXPECT_EQ(InitKeyboard(0), 0) << "no window to cooperate with";
    EXPECT_EQ(KeyboardDevice, nullptr);
    EXPECT_EQ(DirectInputObject, nullptr);
    ASSERT_EQ(InitKeyboard(plat::MainWindow()), 1);
    ASSERT_NE(DirectInputObject, nullptr);
    EXPECT_EQ(DirectInputObject->Version, 0x0300u);
}

TEST_F(InputTest, DefaultBindingsDriveTheSixInputsFromTheKeyboardAlone) {
    struct Case {
        uint8_t scan;
        int32_t* input;
    };
    // The pointer ties each scan code to the one global it has to set.
    const Case cases[] = {
        {42, &LeftFlipperInput}, {54, &RightFlipperInput}, {44, &NudgeLeftInput},
        {57, &NudgeUpInput},     {53, &NudgeRightInput},   {28, &StartInput},
    };
    int32_t* all[] = {&LeftFlipperInput, &RightFlipperInput, &NudgeLeftInput,
                      &NudgeUpInput,     &NudgeRightInput,   &StartInput};
    plat::JoystickPosition p = Centred();
    // With each button of both joysticks down, a joystick read by mistake would leave pressed
    // codes behind as well as a read count.
    p.buttons = 0xFFFFFFFFu;
    plat::headless::SetJoystick(0, p);
    plat::headless::SetJoystick(1, p);
    for (const Case& c : cases) {
        KeyDown(c.scan);
        ReadControls();
        // The six inputs are compared for each key, so a key that drives a second input fails too.
        for (int32_t* input : all) EXPECT_EQ(*input, input == c.input ? 1 : 0) << int(c.scan);
        // Without the release this key would still be down in the next case and its input would
        // stay 1.
        KeyUp(c.scan);
    }
    ReadControls();
    for (int32_t* input : all) EXPECT_EQ(*input, 0);
    EXPECT_EQ(plat::headless::JoystickReadCount(0), 0) << "no joystick was read";
    EXPECT_EQ(plat::headless::JoystickReadCount(1), 0);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{});
    // One trace line per evaluation.
    const auto lines = zeph_test::JournalLinesWith("trace controls: ");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "trace controls: left 1 right 0 nudge-left 0 nudge-up 0 nudge-right 0 start 0");
    EXPECT_EQ(lines[5], "trace controls: left 0 right 0 nudge-left 0 nudge-up 0 nudge-right 0 start 1");
}

TEST_F(InputTest, AJoystickIsReadOnlyWhenAPlayedBindingNamesIt) {
    plat::JoystickPosition p = Centred();
    p.buttons = 1u << 5;
    plat::headless::SetJoystick(0, p);
    plat::headless::SetJoystick(1, p);
    KeyBindings[0][ActionRightFlipper] = {DeviceJoystick1, 5};
    // A second-set binding is not played and reads nothing.
    KeyBindings[1][ActionRightFlipper] = {DeviceJoystick2, 5};
    ReadControls();
    EXPECT_EQ(RightFlipperInput, 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{5});
    EXPECT_EQ(plat::headless::JoystickReadCount(0), 1);
    EXPECT_EQ(plat::headless::JoystickReadCount(1), 0) << "joystick 2 stays unread";

    KeyBindings[0][ActionStart] = {DeviceJoystick2, 5};
    ReadControls();
    EXPECT_EQ(StartInput, 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick2), std::set<int32_t>{5});
    // The right flipper is still bound to joystick 1, so that one is read again. A joystick is
    // read once per evaluation, when a binding in set 0 names it.
    EXPECT_EQ(plat::headless::JoystickReadCount(0), 2);
    EXPECT_EQ(plat::headless::JoystickReadCount(1), 1);

    // Unknown devices and codes out of range are never pressed.
    KeyBindings[0][ActionNudgeLeft] = {DeviceJoystick1, 64};
    KeyBindings[0][ActionNudgeUp] = {5, 5};
    KeyBindings[0][ActionNudgeRight] = {DeviceKeyboard, -1};
    std::memset(CurrentInput.Bytes, InputPressed, sizeof CurrentInput.Bytes);
    ReadControls();
    EXPECT_EQ(NudgeLeftInput, 0);
    EXPECT_EQ(NudgeUpInput, 0);
    EXPECT_EQ(NudgeRightInput, 0);
}

TEST_F(InputTest, TheAttractGameWritesNoInputs) {
    AttractMode = 1;
    // In a played game this binding would have joystick 1 read, and the read would wipe the code
    // planted below.
    KeyBindings[0][ActionLeftFlipper] = {DeviceJoystick1, 0};
    plat::headless::SetJoystick(0, Centred());
    CurrentInput.Bytes[Joystick1StateAt + 3] = InputPressed;
    // Both inputs start at 1 with nothing pressed for them, so an evaluation that wrote inputs
    // would turn them to 0. The held Z covers the other direction, as nudge-left has to stay 0.
    LeftFlipperInput = 1;
    RightFlipperInput = 1;
    KeyDown(plat::SCAN_Z);
    ReadControls();
    EXPECT_EQ(LeftFlipperInput, 1);
    EXPECT_EQ(RightFlipperInput, 1);
    EXPECT_EQ(NudgeLeftInput, 0);
    EXPECT_EQ(plat::headless::JoystickReadCount(0), 0) << "no joystick read either";
    EXPECT_EQ(IsInputPressed(DeviceJoystick1, 3), 1);
    EXPECT_EQ(IsInputPressed(DeviceKeyboard, plat::SCAN_Z), 1) << "the keyboard is still read";
}

TEST_F(InputTest, OneKeyBoundToTwoActionsDrivesBoth) {
    KeyBindings[0][ActionLeftFlipper] = {DeviceKeyboard, 30};
    KeyBindings[0][ActionStart] = {DeviceKeyboard, 30};
    // Each action looks up its own binding, so sharing a key takes nothing away from either, and
    // the release clears both.
    KeyDown(30);
    ReadControls();
    EXPECT_EQ(LeftFlipperInput, 1);
    EXPECT_EQ(StartInput, 1);
    KeyUp(30);
    ReadControls();
    EXPECT_EQ(LeftFlipperInput, 0);
    EXPECT_EQ(StartInput, 0);
}

// The binding capture: the keys dialog is a window that records its commands.
class CaptureTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Stands in for the dialog: the capture reports through WM_COMMAND, and the handler keeps
        // the command number for the tests to compare.
        KeysDialogWindow = plat::CreateWindowRecord(
            [this](plat::WindowId, uint32_t message, plat::WParam wParam, plat::LParam) -> plat::LResult {
                if (message == plat::WM_COMMAND) commands_.push_back(static_cast<int32_t>(wParam));
                return 0;
            });
        ASSERT_NE(KeysDialogWindow, 0);
        // Puts the capture in the state of a freshly pressed button: armed, with five settle ticks
        // to go, for nudge-up in set 0.
        KeyCaptureArmed = 1;
        CaptureSettleTicks = 5;
        CaptureSet = 0;
        CaptureAction = ActionNudgeUp;
        // Kept so that a test can show no binding changed, or that just one did.
        std::memcpy(before_, KeyBindings, sizeof before_);
    }

    // One step of the capture, followed by the delivery of its messages, so commands_ is up to
    // date when this returns.
    void Tick() {
        CaptureBinding();
        Drain();
    }
    // Needs the count at 5 and the primary mouse button up. Whatever is held during these ticks
    // becomes the previous state, which a later press is compared with.
    void Settle() {
        for (int k = 0; k < 5; ++k) Tick();
        ASSERT_EQ(CaptureSettleTicks, 0);
    }
    KeyBinding Captured() const { return KeyBindings[CaptureSet][CaptureAction]; }
    bool BindingsUnchanged() const { return std::memcmp(before_, KeyBindings, sizeof before_) == 0; }

    std::vector<int32_t> commands_;
    KeyBinding before_[KeyBindingSetCount][KeyBindingsPerSet];
};

TEST_F(CaptureTest, AKeyHeldFromBeforeIsNotBoundAndTheNextNewKeyIs) {
    KeyDown(plat::SCAN_RETURN);  // the Enter that pressed the button
    Settle();
    // The settle ticks are over, so these two could already bind. Enter is down in the previous
    // state as well and therefore is not new.
    Tick();
    Tick();
    EXPECT_TRUE(commands_.empty());
    EXPECT_TRUE(BindingsUnchanged());

    KeyDown(plat::SCAN_Z);
    Tick();
    EXPECT_EQ(Captured().Device, DeviceKeyboard);
    EXPECT_EQ(Captured().Code, plat::SCAN_Z);
    EXPECT_EQ(commands_, std::vector<int32_t>{plat::IDOK});
    // Only the one binding changed.
    KeyBindings[0][ActionNudgeUp] = before_[0][ActionNudgeUp];
    EXPECT_TRUE(BindingsUnchanged());
}

TEST_F(CaptureTest, KeysPressedDuringTheSettleTicksDoNotCount) {
    Tick();
    Tick();
    KeyDown(plat::SCAN_SPACE);
    Tick();
    // Three of the five ticks have run. The three that follow use up the last two and add one in
    // which binding is possible, with Space still held.
    EXPECT_EQ(CaptureSettleTicks, 2);
    Tick();
    Tick();
    Tick();
    EXPECT_TRUE(commands_.empty());
    KeyUp(plat::SCAN_SPACE);
    // This tick is needed for the capture to see the key up. Without it the next press would look
    // like one long hold.
    Tick();
    KeyDown(plat::SCAN_SPACE);
    Tick();
    EXPECT_EQ(Captured().Code, plat::SCAN_SPACE) << "pressed again, it counts";
    EXPECT_EQ(commands_, std::vector<int32_t>{plat::IDOK});
}

TEST_F(CaptureTest, EscapeCancelsOnlyWhenReleased) {
    Settle();
    KeyDown(plat::SCAN_ESCAPE);
    Tick();
    // The press is only remembered. The cancel command follows on the tick that finds the key up
    // again, and clears the flag.
    EXPECT_EQ(CaptureEscapeHeld, 1);
    Tick();
    EXPECT_TRUE(commands_.empty());
    KeyUp(plat::SCAN_ESCAPE);
    Tick();
    EXPECT_EQ(commands_, std::vector<int32_t>{plat::IDCANCEL});
    EXPECT_EQ(CaptureEscapeHeld, 0);
    EXPECT_TRUE(BindingsUnchanged());
    // A further tick must not send the command a second time.
    Tick();
    EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(CaptureTest, ScanCode255IsNeverBoundAnd254Is) {
    Settle();
    KeyDown(255);
    Tick();
    EXPECT_TRUE(commands_.empty());
    EXPECT_TRUE(BindingsUnchanged());
    // Code 255 is still down here, so it must neither be bound nor keep another key from being
    // bound.
    KeyDown(254);
    Tick();
    EXPECT_EQ(Captured().Code, 254);
    EXPECT_EQ(commands_, std::vector<int32_t>{plat::IDOK});
}

TEST_F(CaptureTest, JoystickCodesBindJoystick1FirstThenTheLowerCode) {
    plat::headless::SetJoystick(0, Centred());
    plat::headless::SetJoystick(1, Centred());
    struct Case {
        uint32_t heldBefore1, heldBefore2;  // buttons down since before the capture
        uint32_t buttons1, buttons2, pov1;
        KeyBinding want;
    };
    // The lower code wins across both joysticks, and joystick 1 wins when the codes are equal:
    // button 7 on the first loses to button 3 on the second. In the fourth case the hat of
    // joystick 1 points up, code 50, and loses to button 31. The last two cases show that a button
    // held from before is passed over, even with the lower code.
    const Case cases[] = {
        {0, 0, 1u << 4, 1u << 4, plat::kPovCentered, {DeviceJoystick1, 4}},
        {0, 0, 1u << 7, 1u << 3, plat::kPovCentered, {DeviceJoystick2, 3}},
        {0, 0, 0, 0, 4500, {DeviceJoystick1, 49}},
        {0, 0, 0, 1u << 31, 0, {DeviceJoystick2, 31}},
        {0, 1u << 2, 1u << 6, 1u << 2, plat::kPovCentered, {DeviceJoystick1, 6}},
        {1u << 1, 0, 1u << 1, 1u << 8, plat::kPovCentered, {DeviceJoystick2, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.want.Device << " " << c.want.Code);
        commands_.clear();
        plat::JoystickPosition p1 = Centred(), p2 = Centred();
        p1.buttons = c.heldBefore1;
        p2.buttons = c.heldBefore2;
        plat::headless::SetJoystick(0, p1);
        plat::headless::SetJoystick(1, p2);
        // The previous case used up the settle ticks. Starting them again makes the buttons held
        // now the previous state.
        CaptureSettleTicks = 5;
        Settle();
        p1.buttons = c.buttons1;
        p1.pov = c.pov1;
        p2.buttons = c.buttons2;
        plat::headless::SetJoystick(0, p1);
        plat::headless::SetJoystick(1, p2);
        Tick();
        EXPECT_EQ(Captured().Device, c.want.Device);
        EXPECT_EQ(Captured().Code, c.want.Code);
        EXPECT_EQ(commands_, std::vector<int32_t>{plat::IDOK});
    }
    // A key and a button in the same tick: the key wins.
    commands_.clear();
    // Joystick 1 is let go before settling so that its button below counts as new. Joystick 2
    // still holds button 8 from the last case, which the settle ticks take in as held.
    plat::headless::SetJoystick(0, Centred());
    CaptureSettleTicks = 5;
    Settle();
    plat::JoystickPosition p = Centred();
    // Button code 0 is the lowest a joystick has, so it is the device and not the code that lets
    // the key win.
    p.buttons = 1;
    plat::headless::SetJoystick(0, p);
    KeyDown(plat::SCAN_SLASH);
    Tick();
    EXPECT_EQ(Captured().Device, DeviceKeyboard);
    EXPECT_EQ(Captured().Code, plat::SCAN_SLASH);
}

TEST_F(CaptureTest, SettleTicksWaitWhileThePrimaryButtonIsHeld) {
    // The first argument picks the button, false for the primary one, and the second says whether
    // it is down.
    plat::headless::MouseButton(false, true, 10, 10);
    for (int k = 0; k < 4; ++k) Tick();
    EXPECT_EQ(CaptureSettleTicks, 5);
    // Held keys are still taken in as the state before the capture.
    KeyDown(plat::SCAN_Z);
    // The count stands still in this tick too, but Z is recorded as held.
    Tick();
    plat::headless::MouseButton(false, false, 10, 10);
    plat::headless::MouseButton(true, true, 10, 10);  // the other button does not hold
    // Settle fails unless five ticks bring the count to zero, which shows that the other button,
    // still down, does not stop it.
    Settle();
    Tick();
    EXPECT_TRUE(commands_.empty()) << "Z was down before the capture";
}

TEST_F(CaptureTest, SettleTicksBringTheMainWindowToTheFront) {
    plat::headless::SetActive(false);
    ASSERT_FALSE(plat::ProgramIsActive());
    // The same tick that brings the window back also counts, so 4 are left.
    Tick();
    EXPECT_TRUE(plat::ProgramIsActive());
    EXPECT_EQ(CaptureSettleTicks, 4);
}

TEST_F(CaptureTest, AFailedKeyboardReadKeepsThePreviousStates) {
    KeyDown(plat::SCAN_Z);
    Settle();
    ASSERT_EQ(PreviousKeyboardState[plat::SCAN_Z], InputPressed);
    // The keyboard read now fails, so the release of Z is not seen and the previous state keeps it
    // as pressed.
    plat::headless::SetActive(false);  // Z goes up with the focus
    Tick();
    EXPECT_EQ(PreviousKeyboardState[plat::SCAN_Z], InputPressed);
    EXPECT_TRUE(commands_.empty());
    plat::headless::SetActive(true);
    // Pressed afresh, but no successful read came between the two presses, so to the capture it is
    // the same hold. A release that a tick has seen is needed before Z can be bound.
    KeyDown(plat::SCAN_Z);
    Tick();
    EXPECT_TRUE(commands_.empty()) << "Z counts as held since before";
    KeyUp(plat::SCAN_Z);
    Tick();
    KeyDown(plat::SCAN_Z);
    Tick();
    EXPECT_EQ(Captured().Code, plat::SCAN_Z);
}

TEST_F(CaptureTest, ASetOrActionOutOfRangeCapturesForTheFirst) {
    // The first pair is two small positive numbers beyond the range, the second just below zero,
    // and the third the extremes of the type. Each is replaced by set 0 and action 0 before the
    // settle ticks are over.
    const std::pair<int32_t, int32_t> cases[] = {{2, 16}, {-1, -1}, {INT32_MAX, INT32_MIN}};
    for (const auto& [set, action] : cases) {
        SCOPED_TRACE(testing::Message() << set << " " << action);
        CaptureSet = set;
        CaptureAction = action;
        CaptureSettleTicks = 5;
        Settle();
        EXPECT_EQ(CaptureSet, 0);
        EXPECT_EQ(CaptureAction, 0);
        KeyDown(plat::SCAN_F1);
        Tick();
        EXPECT_EQ(KeyBindings[0][0].Code, plat::SCAN_F1);
        // A key left down would count as held during the next Settle and could not be bound again.
        KeyUp(plat::SCAN_F1);
        // Without the old binding back, the next case would find F1 here even if its own capture
        // did nothing.
        KeyBindings[0][0] = before_[0][0];
    }
}

// The real SDL joystick path, through SDL's own virtual joystick.
TEST(InputSdl, VirtualJoystickGivesHatStickAndButtonCodes) {
    // This test has no fixture, so it starts the platform, resets the input state and shuts down
    // again itself.
    ASSERT_TRUE(plat::InitWithArgs({"--windowed"}));  // no window is needed
    ResetInputState();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // The virtual joystick has to be number 0, and a real one would take that place and mix its
    // own state into the codes.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    // Two axes, 32 buttons and one hat, enough for the codes checked below.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 1);
    ASSERT_EQ(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(DetectJoysticks(), 1);
    EXPECT_EQ(JoystickPresent[1], 0);

    // The hat's right-up position has to arrive as the two codes 49 and 50, the same as an angle
    // of 4500 in the headless tests.
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
    ASSERT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), (std::set<int32_t>{49, 50}));
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
    // SDL's axes are signed with 0 in the middle, so -4000 matches 0x8000 - 4000 on the edge of
    // the dead zone, and -4001 below is the first value that presses code 32.
    SDL_JoystickSetVirtualAxis(j, 0, -4000);
    ASSERT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), std::set<int32_t>{});
    SDL_JoystickSetVirtualAxis(j, 0, -4001);
    SDL_JoystickSetVirtualButton(j, 31, SDL_PRESSED);
    ASSERT_EQ(ReadJoystick(0), 1);
    EXPECT_EQ(PressedCodes(DeviceJoystick1), (std::set<int32_t>{31, 32}));

    // Once closed and detached, the joystick fails its next read, and that read both returns 0 and
    // clears the present flag.
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    EXPECT_EQ(ReadJoystick(0), 0) << "an unplugged joystick is absent";
    EXPECT_EQ(JoystickPresent[0], 0);
    ResetInputState();
    plat::Shutdown();
}

}  // namespace

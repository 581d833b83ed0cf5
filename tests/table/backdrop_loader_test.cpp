// The backdrop loads: LoadBackground's indices, and the loader thread on the
// fixture table (a loose tree with a playfield, six backdrops and a depth map
// that is see-through at the sides, under three table objects and in columns
// of the flippers' depth layers). A load leaves the same pictures as a fresh
// start on that backdrop, holds the loading screen for 3000 ms, keeps a set
// that no longer loads, and always clears the flag.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/ball_game_logic.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/jpeg_writer.h"
#include "lib/raster_writers.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/main_window.h"
#include "shell/shell_calls.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"
#include "table/backdrop.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"
#include "table/table_objects.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// See-through: the outer 200 columns on both sides and the top 100 rows.
bool SeeThrough(int32_t x, int32_t y) { return x < 200 || x >= 824 || y < 100; }

Bytes Picture(int32_t seed) {
    Bytes rgb(size_t(1024) * 768 * 3);
    for (int32_t y = 0; y < 768; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            uint8_t* p = &rgb[(size_t(y) * 1024 + x) * 3];
            p[0] = uint8_t((x / 4 + seed * 40) & 0x7F);
            p[1] = uint8_t((y / 3 + seed * 70) & 0xFF);
            p[2] = uint8_t((seed * 90 + (x + y) / 8) & 0xFF);
        }
    Bytes out;
    EXPECT_TRUE(zdat::WriteJpeg(1024, 768, rgb.data(), {}, &out));
    return out;
}

// Flipper depth layers at art (x, 652): layer k is see-through in columns
// 3k..3k+2.
Bytes FlipperDepth(int32_t x) {
    const int32_t w = 76, h = 58, count = 24;
    std::vector<int16_t> layers(size_t(w) * h * count);
    for (int32_t k = 0; k < count; ++k)
        for (int32_t i = 0; i < w * h; ++i)
            layers[size_t(k) * w * h + i] = (i % w) / 3 == k ? kEmptyDepth : int16_t(9000 + k);
    DepthCamera camera = zeph_test::FixtureTableCamera();
    camera.offsetX = x;
    camera.offsetY = 652;
    return zdat::WriteDepthLayersFile(w, h, count, layers.data(), camera);
}

const zeph_test::TableMembers& Members() {
    static const zeph_test::TableMembers members = [] {
        zeph_test::TableMembers m = zeph_test::FixtureTableMembers();
        std::vector<int16_t> depth(size_t(1024) * 768);
        for (int32_t y = 0; y < 768; ++y)
            for (int32_t x = 0; x < 1024; ++x)
                depth[size_t(y) * 1024 + x] = SeeThrough(x, y) ? kEmptyDepth : 8000;
        m["RES\\Z\\P_FIELD.Z16"] =
            zdat::WriteDepthMapFile(1024, 768, depth.data(), zeph_test::FixtureTableCamera());
        m["RES\\Z\\FL.ZS2"] = FlipperDepth(436);
        m["RES\\Z\\FR.ZS2"] = FlipperDepth(512);
        m["RES\\TGA\\PF_0000.JPG"] = Picture(0);
        for (int32_t n = 0; n < 6; ++n) m[BackgroundNames[n]] = Picture(n + 1);
        return m;
    }();
    return members;
}

std::string TreePath(const std::string& name) {
    std::string p = name;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

void WriteTree() {
    for (const auto& [name, bytes] : Members()) {
        const std::string path = TreePath(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

// The sets the backdrop goes into.
const int32_t kSetSlots[] = {0, 1, FlipperOverlaySlot, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

struct Pictures {
    Bytes background, work, playfield;
    std::vector<Bytes> sets;
    bool operator==(const Pictures&) const = default;
};

class BackdropLoaderTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        WriteTree();
    }
    void TearDown() override {
        for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
        ShellTest::TearDown();
    }

    // Start-up's steps on the tree: the table, the playfield and backdrop 0
    // composed, the playfield put up.
    void StartUp(int32_t format = kDisplayFormat32Bit) {
        for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
        zeph_test::ResetProgramState();
        ASSERT_TRUE(zeph_test::PrepareDisplayForTable(1024, format));
        ASSERT_EQ(LoadPlayfieldPicture(), 1);
        ASSERT_EQ(LoadTable(), 1);
        ASSERT_EQ(LoadBackground(0), 1);
        ComposeBackdrop();
        CopyPictureToBackBuffers(&PlayfieldPicture);
    }

    // Flippers and table objects away from their rest frames.
    static void MoveTable() {
        Flippers[0].Phase = 14;
        Flippers[1].Phase = 28;
        Flippers[1].DamageState = 1;
        for (int32_t i = 0; i < 10; ++i) TableObjects[i].Frame = i % 3;
    }

    // What a fresh start on backdrop n shows with the table moved.
    Pictures Fresh(int32_t n, DisplayFormat format) {
        StartUp(format);
        LoadBackground(n);
        LoadPlayfieldPicture();
        ReloadTableObjectAnimations();
        ReloadFlipperAnimations();
        ComposeBackdrop();
        MoveTable();
        CopyPictureToBackBuffers(&PlayfieldPicture);
        UpdateFlipperFrames(1);
        for (int32_t i = 0; i < 10; ++i) RefreshTableObject(i, 1);
        return Snapshot();
    }

    static void Load(int32_t n) {
        BackgroundIndex = n;
        RequestBackdropLoad();
        StartRequestedLoad();
        JoinLoaderThread();
    }

    static Pictures Snapshot() {
        Pictures p;
        const size_t bytes = size_t(Display.width) * Display.height * BytesPerPixel(Display.format);
        p.background.assign(Display.backgroundBuffer, Display.backgroundBuffer + bytes);
        p.work.assign(Display.workBuffer, Display.workBuffer + bytes);
        if (PlayfieldPicture.pixels)
            p.playfield.assign(PlayfieldPicture.pixels, PlayfieldPicture.pixels + bytes);
        for (int32_t slot : kSetSlots) p.sets.push_back(SetBytes(slot));
        return p;
    }

    static Bytes SetBytes(int32_t slot) {
        const TrueColorSprite& s = TrueColorSprites[slot];
        const size_t frame = size_t(s.frameWidth) * s.frameHeight *
                             (Display.format == kDisplayFormat24Bit ? 4 : BytesPerPixel(Display.format));
        Bytes out;
        for (int32_t i = 0; i < s.frameCount; ++i) {
            const auto* p = static_cast<const uint8_t*>(s.frames[i]);
            out.insert(out.end(), p, p + frame);
        }
        return out;
    }

    static uint32_t Now() { return plat::MultimediaTimeMs(); }

    zeph_test::TempWorkDir dir_;
};

TEST_F(BackdropLoaderTest, OnlyTheSixNamedBackdropsLoad) {
    StartUp();
    for (int32_t n : {0, 1, 2, 3, 4, 5}) {
        EXPECT_EQ(LoadBackground(n), 1) << n;
        EXPECT_EQ(BackdropImage.width, 1024);
        EXPECT_EQ(BackdropImage.format, kDisplayFormat32Bit);
    }
    for (int32_t n : {6, 7, 8, -1, -100000}) {
        ASSERT_EQ(LoadBackground(2), 1);
        EXPECT_EQ(LoadBackground(n), 0) << n;
        EXPECT_EQ(BackdropImage.pixels, nullptr) << n << ": the last backdrop is gone";
    }
    fs::remove(TreePath(BackgroundNames[4]));
    EXPECT_EQ(LoadBackground(4), 0);
    EXPECT_EQ(BackdropImage.pixels, nullptr);
}

TEST_F(BackdropLoaderTest, ALoadLeavesThePicturesOfAFreshStartOnItsBackdrop) {
    for (DisplayFormat format : {kDisplayFormat32Bit, kDisplayFormat555}) {
        SCOPED_TRACE(format);
        const Pictures fresh = Fresh(2, format);
        StartUp(format);
        const Pictures onFirst = Snapshot();
        MoveTable();
        FullRedrawsPending = 0;
        Load(2);
        EXPECT_EQ(IsLoading(), 0);
        EXPECT_EQ(FullRedrawsPending, 3);
        const Pictures loaded = Snapshot();
        EXPECT_TRUE(loaded == fresh);
        EXPECT_EQ(loaded.background, fresh.background);
        EXPECT_EQ(loaded.work, fresh.work);
        EXPECT_EQ(loaded.playfield, fresh.playfield);
        for (size_t k = 0; k < std::size(kSetSlots); ++k)
            EXPECT_EQ(loaded.sets[k], fresh.sets[k]) << "slot " << kSetSlots[k];
        // Every set and the playfield took the backdrop somewhere.
        for (size_t k = 0; k < std::size(kSetSlots); ++k) {
            if (kSetSlots[k] >= 34) continue;  // these objects lie on the table
            EXPECT_NE(onFirst.sets[k], loaded.sets[k]) << "slot " << kSetSlots[k];
        }
        // Worlds 2, 3 and back to 2: nothing of 3 stays.
        Load(3);
        Load(2);
        EXPECT_TRUE(Snapshot() == loaded);
    }
}

TEST_F(BackdropLoaderTest, AnEmptyOrRefusedIndexRebuildsThePicturesWithoutABackdrop) {
    StartUp();
    const Pictures withBackdrop = Snapshot();
    // Without a backdrop: the files as they load, the flippers and objects at rest.
    ASSERT_EQ(LoadPlayfieldPicture(), 1);
    ReloadTableObjectAnimations();
    ReloadFlipperAnimations();
    FreeTrueColorImage(&BackdropImage);
    CopyPictureToBackBuffers(&PlayfieldPicture);
    UpdateFlipperFrames(1);
    for (int32_t i = 0; i < 10; ++i) RefreshTableObject(i, 1);
    const Pictures bare = Snapshot();
    ASSERT_FALSE(bare == withBackdrop);
    for (int32_t n : {6, 7, 8, -1}) {
        Load(0);
        Load(n);
        EXPECT_EQ(BackdropImage.pixels, nullptr) << n;
        EXPECT_TRUE(Snapshot() == bare) << n;
        EXPECT_EQ(IsLoading(), 0);
    }
}

TEST_F(BackdropLoaderTest, ALoadHoldsTheLoadingScreenForAtLeast3000Ms) {
    StartUp();
    struct Case {
        uint32_t loadMs, totalMs, heldMs;
    };
    static uint32_t loadMs = 0;
    LoaderTestStep = [] { plat::headless::AdvanceMs(loadMs); };
    for (const Case c : {Case{800, 3000, 2200}, Case{3500, 3500, 0}, Case{0, 3000, 3000}, Case{2999, 3000, 1},
                         Case{3000, 3000, 0}}) {
        loadMs = c.loadMs;
        plat::headless::ClearJournal();
        const uint32_t t0 = Now();
        Load(1);
        EXPECT_EQ(IsLoading(), 0);
        EXPECT_EQ(Now() - t0, c.totalMs) << c.loadMs;
        const auto lines = zeph_test::JournalLinesWith("trace loader:");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "trace loader: backdrop 1 loaded in " + std::to_string(c.loadMs) + " ms, held " +
                                std::to_string(c.heldMs) + " ms");
    }
}

TEST_F(BackdropLoaderTest, TheFlagAlwaysClears) {
    LoaderTestStep = [] { EXPECT_EQ(IsLoading(), 1); };
    // Nothing loaded at all.
    const uint32_t t0 = Now();
    Load(0);
    EXPECT_EQ(IsLoading(), 0);
    EXPECT_EQ(Now() - t0, LoaderMinimumMs);
    // A table whose playfield, backdrop and sets are gone.
    StartUp();
    for (const char* name : {"RES/TGA/PF_0000.JPG", "RES/TGA/BG_0002.JPG", "RES/ANIM/FL.J24",
                             "RES/ANIM/FLIT.J24", "RES/ANIM/REBOUNDL.J24"})
        ASSERT_TRUE(fs::remove(name)) << name;
    Load(1);
    EXPECT_EQ(IsLoading(), 0);
    EXPECT_EQ(LoadsStarted, 1);
}

// A set that no longer loads keeps its frames and its old blend; the rest
// take the new backdrop.
TEST_F(BackdropLoaderTest, ASetThatFailsToReloadKeepsItsFrames) {
    StartUp();
    const Bytes gate = SetBytes(32), leftFlipper = SetBytes(0), rebound = SetBytes(30);
    ASSERT_TRUE(fs::remove("RES/ANIM/ROLL.J24"));
    ASSERT_TRUE(fs::remove("RES/ANIM/FL.J24"));
    EXPECT_EQ(ReloadTableObjectAnimations(), 0);
    EXPECT_EQ(ReloadFlipperAnimations(), 0);
    EXPECT_EQ(SetBytes(32), gate);
    EXPECT_EQ(SetBytes(0), leftFlipper);
    Load(3);
    EXPECT_EQ(SetBytes(32), gate) << "blended only once";
    EXPECT_EQ(SetBytes(0), leftFlipper);
    EXPECT_NE(SetBytes(30), rebound);
    EXPECT_EQ(TrueColorSprites[32].frameCount, 4);
}

// What the turn drew before the load lies under the new playfield: every
// object is drawn again at its frame, shown or not.
TEST_F(BackdropLoaderTest, TheLoadDrawsEveryTableObjectAgain) {
    StartUp();
    TableObject& o = TableObjects[5];
    DepthLayerSet& layers = o.DepthFrames;
    layers.width = layers.height = 4;
    layers.layerCount = 2;
    layers.layerByteSize = 32;
    layers.camera.offsetX = layers.camera.offsetY = 300;
    for (int32_t k = 0; k < 2; ++k) {
        layers.layers[k] = static_cast<int16_t*>(AllocZeroed(32));
        for (int32_t i = 0; i < 16; ++i) layers.layers[k][i] = int16_t(1000 + k);
    }
    o.Frame = o.ShownFrame = 1;
    EXPECT_EQ(TableDepthMap.pixels[300 * 1024 + 300], 8000);
    Load(1);
    EXPECT_EQ(TableDepthMap.pixels[300 * 1024 + 300], 1001);
    FreeDepthMapLayers(&layers);
}

// With real threads the UI side waits; WarmUp reads nothing while a load runs.
TEST_F(BackdropLoaderTest, ARealThreadLoadsTheSamePicturesAndWarmUpWaitsItOut) {
    StartUp();
    Load(4);
    const Pictures inlineLoad = Snapshot();
    Load(0);
    plat::SetInlineThreads(false);
    static std::atomic<int> gate{0};
    gate = 0;
    LoaderTestStep = [] {
        while (gate.load() == 0) std::this_thread::yield();
    };
    BackgroundIndex = 4;
    RequestBackdropLoad();
    StartRequestedLoad();
    EXPECT_EQ(IsLoading(), 1);
    const uint32_t before = Now();
    WarmUp();
    EXPECT_EQ(Now(), before) << "WarmUp slept and read the sets";
    gate = 1;
    WaitForLoaderToFinish();
    plat::SetInlineThreads(true);
    EXPECT_EQ(IsLoading(), 0);
    EXPECT_TRUE(Snapshot() == inlineLoad);
}

// A close while the thread works: the window's end waits for the load and
// lets the thread go before anything is released.
TEST_F(BackdropLoaderTest, ACloseDuringALoadWaitsForTheThread) {
    StartUp();
    MainMenuShown = 1;
    plat::SetInlineThreads(false);
    static std::atomic<int> finished{0};
    finished = 0;
    LoaderTestStep = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = 1;
    };
    BackgroundIndex = 4;
    RequestBackdropLoad();
    StartRequestedLoad();
    ASSERT_EQ(IsLoading(), 1);
    plat::SendMessage(MainWindow, plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(zeph_test::RunMessageLoop(), 0);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(IsLoading(), 0);
    plat::SetInlineThreads(true);
}

}  // namespace

// The platform core stays free of SDL: every SDL call sits in platform/sdl/,
// and both backend tables fill every entry the core calls through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend_internal.h"

namespace fs = std::filesystem;

// Guards the line between the platform core and its backends. One case reads the core's source
// files as plain text and looks for traces of SDL; the other walks the function tables of the SDL
// and headless backends and looks for empty entries. The text search makes no difference between
// code and comments, so even a comment in a core file that mentions an SDL_ name fails it. The two
// cases share no state and can run in either order.
TEST(BackendFence, CoreFilesNeitherIncludeNorCallSdl) {
    const fs::path core = fs::path(ZEPH_SOURCE_DIR) / "src" / "platform";
    int files = 0;
    // This iterator does not enter subdirectories, which is what leaves the sdl folder out of the
    // search.
    for (const fs::directory_entry& e : fs::directory_iterator(core)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        EXPECT_EQ(s.find("<SDL"), std::string::npos) << e.path();
        EXPECT_EQ(s.find("SDL_"), std::string::npos) << e.path();
        EXPECT_EQ(s.find("sdl_window.h"), std::string::npos) << e.path();
    }
    // Without a lower bound the case would pass with nothing checked if the folder held no
    // matching files.
    EXPECT_GT(files, 10);
}

TEST(BackendFence, BothTablesAreComplete) {
    for (const plat::detail::BackendOps* ops :
         {&plat::detail::SdlBackend(), &plat::detail::HeadlessBackend()}) {
        // The pointers are cast to one type so that a single loop can test them. The list is kept
        // by hand: a function added to BackendOps is not checked until it is added here too.
        const void* entries[] = {
            reinterpret_cast<const void*>(ops->createWindow),
            reinterpret_cast<const void*>(ops->destroyWindow),
            reinterpret_cast<const void*>(ops->showWindow),
            reinterpret_cast<const void*>(ops->minimizeWindow),
            reinterpret_cast<const void*>(ops->restoreWindow),
            reinterpret_cast<const void*>(ops->isMinimized),
            reinterpret_cast<const void*>(ops->setWindowSize),
            reinterpret_cast<const void*>(ops->bringToFront),
            reinterpret_cast<const void*>(ops->placeOverScreen),
            reinterpret_cast<const void*>(ops->setIcon),
            reinterpret_cast<const void*>(ops->cursorPosition),
            reinterpret_cast<const void*>(ops->setCursorPosition),
            reinterpret_cast<const void*>(ops->showCursor),
            reinterpret_cast<const void*>(ops->primaryButtonHeld),
            reinterpret_cast<const void*>(ops->readKeyboard),
            reinterpret_cast<const void*>(ops->setTextInput),
            reinterpret_cast<const void*>(ops->pump),
            reinterpret_cast<const void*>(ops->wake),
            reinterpret_cast<const void*>(ops->waitForMessage),
            reinterpret_cast<const void*>(ops->joystickCount),
            reinterpret_cast<const void*>(ops->readJoystick),
            reinterpret_cast<const void*>(ops->nowMs),
            reinterpret_cast<const void*>(ops->tickCountMs),
            reinterpret_cast<const void*>(ops->sleepMs),
            reinterpret_cast<const void*>(ops->yieldThread),
            reinterpret_cast<const void*>(ops->calendarSeconds),
            reinterpret_cast<const void*>(ops->present),
            reinterpret_cast<const void*>(ops->record),
        };
        // The number in the message is the place in the list above, counted from 0, so entry 0 is
        // createWindow.
        for (size_t i = 0; i < std::size(entries); ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
    }
    // This entry is a flag, not a pointer, so it cannot join the list. The two backends must
    // differ in it.
    EXPECT_FALSE(plat::detail::SdlBackend().threadsRunInline);
    EXPECT_TRUE(plat::detail::HeadlessBackend().threadsRunInline);
}

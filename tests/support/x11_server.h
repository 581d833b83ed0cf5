// An X server of the test's own: a fresh Xvfb display for this process, so a
// test that drives windows through the server (focus, pointer, screenshots)
// shares it with no other test and can run beside them.
#pragma once

#include <string>

namespace zeph_test {

// Starts Xvfb on a display no one uses (-displayfd, 1280 x 1024 x 24,
// -noreset) once per process, points DISPLAY at it and stops it when the
// process ends (or dies: the server follows its parent). Later calls return
// the first one's result. Without Xvfb the DISPLAY already set is used as it
// stands; false with why set when there is neither.
bool UseOwnXServer(std::string* why);

}  // namespace zeph_test

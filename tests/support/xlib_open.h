// Xlib loaded at run time, for the test helpers that drive another program's
// windows: the library, its functions the helper uses, and a connection to
// $DISPLAY. Xlib's macros stay out of this header.
#pragma once

#include <initializer_list>
#include <string>

namespace zeph_test {

// Loads libX11.so.6, checks that it has every function in names, makes an X
// error no longer end the process (a window that went away between a request
// and its answer is usual here) and opens $DISPLAY. True with *lib and
// *display set; false with why set (a library loaded stays in *lib, for the
// caller's clean-up).
bool OpenXlib(std::initializer_list<const char*> names, void** lib, void** display, std::string* why);

}  // namespace zeph_test

/*
 * Loads the library, checks the symbols, replaces the error handler and opens the display in that
 * order, and the first step that fails writes *why and returns false without trying the later
 * ones.
 */
#include "support/xlib_open.h"

#include <dlfcn.h>

// Xlib's macros clash with other headers, so it comes last.
#include <X11/Xlib.h>

namespace zeph_test {

namespace {

// Xlib's own handler exits.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool OpenXlib(std::initializer_list<const char*> names, void** lib, void** display, std::string* why) {
    *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!*lib) {
        *why = "cannot load libX11.so.6";
        return false;
    }
    const auto lacks = [&](const char* name) {
        if (dlsym(*lib, name)) return false;
        *why = std::string("libX11.so.6 lacks ") + name;
        return true;
    };
    if (lacks("XOpenDisplay") || lacks("XSetErrorHandler")) return false;
    for (const char* name : names)
        if (lacks(name)) return false;
    // The handler is process-wide and goes in before the connection opens, so errors from the very
    // first request already reach IgnoreXError.
    reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(*lib, "XSetErrorHandler"))(IgnoreXError);
    *display = reinterpret_cast<Display* (*)(const char*)>(dlsym(*lib, "XOpenDisplay"))(nullptr);
    if (!*display) {
        *why = "no X server";
        return false;
    }
    return true;
}

}  // namespace zeph_test

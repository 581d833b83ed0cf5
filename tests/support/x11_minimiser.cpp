/*
 * Answers iconify requests over a display connection of its own. Start opens it and listens on the
 * root. Nothing runs in the background, so a test calls Poll repeatedly: it drains the queued
 * events and carries out each request, and Restore undoes the change for the window kept in
 * minimised_. That field holds one window, the latest, and 0 means none.
 */
#include "support/x11_minimiser.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "support/xlib_open.h"

// Xlib's macros clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zeph_test {

// F must match the Xlib function's real signature, as the cast checks nothing. A name used through
// here belongs in the list that Start passes to OpenXlib as well.
template <typename F>
F X11Minimiser::Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(lib_, name));
}

X11Minimiser::~X11Minimiser() {
    // XCloseDisplay lives in the library, so the connection is closed before the library is
    // unloaded.
    if (display_) Fn<int (*)(Display*)>("XCloseDisplay")(static_cast<Display*>(display_));
    if (lib_) dlclose(lib_);
}

bool X11Minimiser::Start(std::string* why) {
    if (!OpenXlib({"XCloseDisplay", "XDefaultRootWindow", "XSelectInput", "XPending", "XNextEvent",
                   "XInternAtom", "XChangeProperty", "XDeleteProperty", "XUnmapWindow", "XMapWindow",
                   "XSetInputFocus", "XGetWindowAttributes", "XSync"},
                  &lib_, &display_, why))
        return false;
    Display* dpy = static_cast<Display*>(display_);
    root_ = Fn<Window (*)(Display*)>("XDefaultRootWindow")(dpy);
    // The iconify request comes to the root with this mask; listening takes
    // nothing from anyone (no redirection).
    Fn<int (*)(Display*, Window, long)>("XSelectInput")(dpy, root_, SubstructureNotifyMask);
    // The round trip makes the server take in the event mask before Start returns, so a request
    // made after that is not missed.
    Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
    return true;
}

bool X11Minimiser::Poll() {
    Display* dpy = static_cast<Display*>(display_);
    if (!dpy) return false;
    auto atom = [&](const char* name) {
        return Fn<Atom (*)(Display*, const char*, Bool)>("XInternAtom")(dpy, name, False);
    };
    const Atom changeState = atom("WM_CHANGE_STATE");
    // XNextEvent blocks on an empty queue; asking XPending first keeps Poll from waiting.
    while (Fn<int (*)(Display*)>("XPending")(dpy) > 0) {
        XEvent e{};
        Fn<int (*)(Display*, XEvent*)>("XNextEvent")(dpy, &e);
        // The root's mask also brings notices of windows being created, mapped and moved; these
        // are dropped here, as are messages asking for another state.
        if (e.type != ClientMessage || e.xclient.message_type != changeState || e.xclient.format != 32 ||
            e.xclient.data.l[0] != IconicState)
            continue;
        const Window w = e.xclient.window;
        const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
        // Replacing leaves hidden as the only state in the list, which is why Restore can delete
        // the whole property.
        Fn<int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int)>("XChangeProperty")(
            dpy, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&hidden), 1);
        // WM_STATE is a pair, the state and an icon window (None here), and its type is the atom
        // of the same name. Xlib takes format 32 data as longs, even where a long has 64 bits.
        const long state[2] = {IconicState, None};
        Fn<int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int)>("XChangeProperty")(
            dpy, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(state), 2);
        Fn<int (*)(Display*, Window)>("XUnmapWindow")(dpy, w);
        // With PointerRoot no single window holds the focus; keys go by where the pointer is.
        Fn<int (*)(Display*, Window, int, Time)>("XSetInputFocus")(dpy, PointerRoot, RevertToPointerRoot,
                                                                   CurrentTime);
        Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
        minimised_ = w;
    }
    // This reports the state and not new work: it stays true on later calls without events until
    // Restore succeeds.
    return minimised_ != 0;
}

bool X11Minimiser::Restore(int ms) {
    Display* dpy = static_cast<Display*>(display_);
    if (!dpy || !minimised_) return false;
    const Window w = minimised_;
    auto atom = [&](const char* name) {
        return Fn<Atom (*)(Display*, const char*, Bool)>("XInternAtom")(dpy, name, False);
    };
    // The properties are put right before the window is mapped, so a program that reads them when
    // it appears finds the normal state.
    Fn<int (*)(Display*, Window, Atom)>("XDeleteProperty")(dpy, w, atom("_NET_WM_STATE"));
    const long state[2] = {NormalState, None};
    Fn<int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int)>("XChangeProperty")(
        dpy, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(state), 2);
    Fn<int (*)(Display*, Window)>("XMapWindow")(dpy, w);
    Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
    // The focus can go only to a window that shows.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        XWindowAttributes a{};
        if (!Fn<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes")(dpy, w, &a)) break;
        if (a.map_state != IsViewable) continue;
        Fn<int (*)(Display*, Window, int, Time)>("XSetInputFocus")(dpy, w, RevertToParent, CurrentTime);
        Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
        // Cleared only on success, so after a timeout the window is still known and Restore can be
        // called again.
        minimised_ = 0;
        return true;
    }
    return false;
}

}  // namespace zeph_test

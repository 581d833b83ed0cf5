/*
 * Sends key and button input to an SDL window over the display connection that SDL itself holds,
 * and reads the window's icon back. Open has to return kOpened first: it takes the connection and
 * window id from SDL and looks up the Xlib functions that the other methods need. A send only
 * flushes the request, so a test runs PumpMessages afterwards to let the event arrive and be
 * dispatched.
 */
#include "support/x11_keys.h"

#include <dlfcn.h>

#include "platform/messages.h"

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes
// last.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace zeph_test {

namespace {

using KeysymToKeycode = KeyCode (*)(Display*, KeySym);
using SendEvent = Status (*)(Display*, Window, Bool, long, XEvent*);
using Flush = int (*)(Display*);

}  // namespace

void PumpMessages(int ms) {
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    plat::Message m;
    // The queue is emptied before each short sleep, so a burst of events is handled in one round;
    // with ms at 0 the loop does not run.
    while (SDL_GetTicks() < end) {
        while (plat::PeekMessage(&m)) plat::DispatchMessage(m);
        SDL_Delay(5);
    }
}

X11KeySender::OpenResult X11KeySender::Open(SDL_Window* window, std::string* why) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own, so it must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        *why = SDL_GetError();
        return kFailed;
    }
    if (info.subsystem != SDL_SYSWM_X11) {
        *why = "not an X11 display";
        return kNotX11;
    }
    // The connection is borrowed and stays SDL's to close, so the sender is of use only while the
    // window lives.
    display_ = info.info.x11.display;
    window_ = info.info.x11.window;
    lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) {
        *why = "cannot load libX11.so.6";
        return kFailed;
    }
    keysymToKeycode_ = dlsym(lib_, "XKeysymToKeycode");
    sendEvent_ = dlsym(lib_, "XSendEvent");
    flush_ = dlsym(lib_, "XFlush");
    if (!keysymToKeycode_ || !sendEvent_ || !flush_) {
        *why = "libX11.so.6 lacks XKeysymToKeycode, XSendEvent or XFlush";
        return kFailed;
    }
    return kOpened;
}

void X11KeySender::Send(unsigned long sym, bool press) const {
    Display* dpy = static_cast<Display*>(display_);
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = window_;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    // Keycodes depend on the server's keyboard map, so the keysym is translated at each call; a
    // keysym that no key carries gives 0.
    ev.xkey.keycode = reinterpret_cast<KeysymToKeycode>(keysymToKeycode_)(dpy, sym);
    reinterpret_cast<SendEvent>(sendEvent_)(dpy, window_, True, press ? KeyPressMask : KeyReleaseMask, &ev);
    reinterpret_cast<Flush>(flush_)(dpy);
}

bool X11KeySender::SendButton(SDL_Window* window, int x, int y, bool press, unsigned which) const {
    // Static, so the load is tried once per process and a failure is remembered as null.
    static void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xtst) return false;
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    using FakeButton = int (*)(Display*, unsigned, Bool, unsigned long);
    auto motion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!motion || !button) return false;
    Display* dpy = static_cast<Display*>(display_);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // XTest takes root coordinates, so the window's position is added: (10, 20) in a window at
    // (100, 50) moves the pointer to (110, 70). The motion goes first because the button event
    // lands wherever the pointer is; -1 keeps the pointer's current screen.
    motion(dpy, -1, wx + x, wy + y, 0);
    button(dpy, which, press ? True : False, 0);
    reinterpret_cast<Flush>(flush_)(dpy);
    return true;
}

bool X11KeySender::ReadIconProperty(std::vector<unsigned long>* out) const {
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    auto intern = reinterpret_cast<InternAtom>(dlsym(lib_, "XInternAtom"));
    auto get = reinterpret_cast<GetProperty>(dlsym(lib_, "XGetWindowProperty"));
    auto release = reinterpret_cast<Free>(dlsym(lib_, "XFree"));
    if (!intern || !get || !release) return false;
    Display* dpy = static_cast<Display*>(display_);
    const Atom icon = intern(dpy, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 1,048,576 of them are read. A window without the
    // property still gives Success, but with format 0, which is why the format is tested too.
    if (get(dpy, window_, icon, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success ||
        !data || format != 32) {
        if (data) release(data);
        return false;
    }
    // Format 32 comes as longs.
    const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
    out->assign(longs, longs + count);
    release(data);
    return true;
}

}  // namespace zeph_test

/*
 * Drives a window of another process over a display connection of its own. Connect comes first,
 * then FindWindowOf, which sets the window that the other methods act on. Input is built as an X
 * event and passes through Send, which waits until the server has taken it, though not until the
 * program has reacted. Capture reads the pixels back at the size the server reports at that
 * moment.
 */
#include "support/x11_window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/xlib_open.h"

// Xlib's macros clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zeph_test {

// The caller gives the function's exact pointer type, as the cast checks nothing. A name used
// through here belongs in the list that Connect passes to OpenXlib as well.
template <typename F>
F X11Window::Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(lib_, name));
}

X11Window::~X11Window() {
    // The library must still be loaded for this call, so dlclose comes after it.
    if (display_) Fn<int (*)(Display*)>("XCloseDisplay")(static_cast<Display*>(display_));
    if (lib_) dlclose(lib_);
}

bool X11Window::Connect(std::string* why) {
    // Windows of other programs come and go while they are listed.
    if (!OpenXlib({"XCloseDisplay", "XDefaultRootWindow", "XQueryTree", "XFree", "XInternAtom",
                   "XGetWindowProperty", "XGetWindowAttributes", "XMoveResizeWindow", "XSendEvent",
                   "XKeysymToKeycode", "XSync", "XGetImage"},
                  &lib_, &display_, why))
        return false;
    root_ = Fn<Window (*)(Display*)>("XDefaultRootWindow")(static_cast<Display*>(display_));
    return true;
}

bool X11Window::FindWindowOf(int pid, int ms) {
    Display* dpy = static_cast<Display*>(display_);
    const Atom pidAtom = Fn<Atom (*)(Display*, const char*, Bool)>("XInternAtom")(dpy, "_NET_WM_PID", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A fresh search each time: the program may have replaced its window.
    window_ = 0;
    // The search runs in rounds 50 ms apart, since a program just started may not have made or
    // mapped its window yet. With ms at 0 no round is run and the result is false.
    while (std::chrono::steady_clock::now() < end) {
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // This lists the root's direct children only, so the program's window has to be one of
        // them, as it is on a server without a window manager.
        Fn<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned int*)>("XQueryTree")(
            dpy, root_, &rootOut, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !window_; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // One item is asked for, as a process id is a single 32-bit value. Xlib hands it over
            // as a long, hence the cast through long*. A window without the property fails the
            // items and format tests.
            if (Fn<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**)>("XGetWindowProperty")(
                    dpy, children[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                    &data) == Success &&
                data && items == 1 && format == 32 &&
                static_cast<int>(*reinterpret_cast<long*>(data)) == pid) {
                // A window of the process that is not on show is passed over, and the search goes
                // on with the next child and the next round.
                XWindowAttributes a;
                if (Fn<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes")(
                        dpy, children[i], &a) &&
                    a.map_state == IsViewable)
                    window_ = children[i];
            }
            // The buffer is Xlib's and is released for each child, whether it matched or not.
            if (data) Fn<int (*)(void*)>("XFree")(data);
        }
        if (children) Fn<int (*)(void*)>("XFree")(children);
        if (window_) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void X11Window::Resize(int width, int height) {
    Display* dpy = static_cast<Display*>(display_);
    // At the screen's corner, so the whole window can be read back.
    Fn<int (*)(Display*, Window, int, int, unsigned, unsigned)>("XMoveResizeWindow")(
        dpy, window_, 0, 0, unsigned(width), unsigned(height));
    Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
}

void X11Window::Size(int* width, int* height) {
    // Zeroed first, so a query that fails without filling it gives 0 x 0.
    XWindowAttributes a{};
    Fn<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes")(
        static_cast<Display*>(display_), window_, &a);
    *width = a.width;
    *height = a.height;
}

// The event is passed as void* to keep Xlib's types out of the header; it must point to a whole
// XEvent. The mask picks the receivers: clients that selected such events on the window.
void X11Window::Send(void* event, long mask) const {
    Display* dpy = static_cast<Display*>(display_);
    Fn<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent")(dpy, window_, True, mask,
                                                                        static_cast<XEvent*>(event));
    Fn<int (*)(Display*, Bool)>("XSync")(dpy, False);
}

void X11Window::Key(unsigned long sym, bool press, bool shiftHeld) {
    Display* dpy = static_cast<Display*>(display_);
    XEvent e{};
    XKeyEvent& k = e.xkey;
    k.type = press ? KeyPress : KeyRelease;
    k.display = dpy;
    k.window = window_;
    k.root = root_;
    k.time = CurrentTime;
    k.same_screen = True;
    // Shift is only stated in the event; no Shift key is pressed, so a program that tracks that
    // key's own events needs them sent as well.
    k.state = shiftHeld ? ShiftMask : 0;
    k.keycode = Fn<KeyCode (*)(Display*, KeySym)>("XKeysymToKeycode")(dpy, sym);
    Send(&e, press ? KeyPressMask : KeyReleaseMask);
}

void X11Window::Tap(unsigned long sym) {
    Key(sym, true);
    // The key stays down for 60 ms, over three frames at 60 per second, so a program that samples
    // its keys once a frame can see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Key(sym, false);
}

void X11Window::Motion(int x, int y) {
    XEvent e{};
    XMotionEvent& m = e.xmotion;
    m.type = MotionNotify;
    m.display = static_cast<Display*>(display_);
    m.window = window_;
    m.root = root_;
    m.time = CurrentTime;
    m.x = x;
    m.y = y;
    // Root and window coordinates are the same only while the window stands at the screen's
    // corner, where Resize puts it.
    m.x_root = x;
    m.y_root = y;
    m.same_screen = True;
    Send(&e, PointerMotionMask);
}

void X11Window::Button(bool press, int x, int y) {
    XEvent e{};
    XButtonEvent& b = e.xbutton;
    b.type = press ? ButtonPress : ButtonRelease;
    b.display = static_cast<Display*>(display_);
    b.window = window_;
    b.root = root_;
    b.time = CurrentTime;
    b.x = x;
    b.y = y;
    b.x_root = x;
    b.y_root = y;
    b.button = Button1;
    // The state tells which buttons were down just before the event: none for a press, the left
    // one for its release.
    b.state = press ? 0 : Button1Mask;
    b.same_screen = True;
    Send(&e, press ? ButtonPressMask : ButtonReleaseMask);
}

bool X11Window::Capture(std::vector<uint32_t>* pixels, int* width, int* height) {
    Display* dpy = static_cast<Display*>(display_);
    // The program may still be changing its window's size between the two
    // requests (a read past the window fails): a few tries.
    XImage* image = nullptr;
    // Ten tries with 50 ms between them wait 450 ms at most. The size is asked for again on each
    // try, so width and height match the image that was read.
    for (int attempt = 0; attempt < 10 && !image; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Size(width, height);
        image = Fn<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
            "XGetImage")(dpy, window_, 0, 0, unsigned(*width), unsigned(*height), AllPlanes, ZPixmap);
    }
    if (!image) return false;
    pixels->resize(size_t(*width) * size_t(*height));
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Each channel is cut out by its mask and moved down to bit 0: with red mask 0xff0000,
            // which has 16 zero bits at its low end, pixel 0x123456 gives r = 0x12. Packing the
            // three needs masks of eight bits each, as on a 24-bit screen.
            const uint32_t r = uint32_t((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            const uint32_t g = uint32_t((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            const uint32_t b = uint32_t((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            (*pixels)[size_t(y) * size_t(*width) + size_t(x)] = (r << 16) | (g << 8) | b;
        }
    // XDestroyImage and XGetPixel are macros that call through pointers held in the image, so they
    // need no lookup by name. This frees the pixel data along with the image.
    XDestroyImage(image);
    return true;
}

}  // namespace zeph_test

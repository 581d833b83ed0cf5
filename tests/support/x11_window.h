// Another program's window on the X server, driven from a test as a user
// would: keys, pointer motion and buttons sent through the server, the window
// resized and its contents read back. Xlib is loaded at run time, as in
// x11_keys; its macros stay out of this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeph_test {

class X11Window {
  public:
    X11Window() = default;
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Connects to $DISPLAY; false with why set when there is no server or Xlib.
    bool Connect(std::string* why);
    // Waits up to ms milliseconds for a top-level window of the process (its
    // _NET_WM_PID) to be mapped; false when none came. Called again, it looks
    // afresh, for a program that has replaced its window.
    bool FindWindowOf(int pid, int ms);

    // Moves the window to the screen's top-left corner at that size.
    void Resize(int width, int height);
    // The window's size as the server has it.
    void Size(int* width, int* height);
    // One key event of the keysym (XK_...), with Shift in its state while held.
    void Key(unsigned long sym, bool press, bool shiftHeld = false);
    // A press and a release.
    void Tap(unsigned long sym);
    // Pointer motion to (x, y) in window pixels, and the left button there.
    void Motion(int x, int y);
    void Button(bool press, int x, int y);

    // The window's pixels as 0x00RRGGBB, row by row; false when it cannot be read.
    bool Capture(std::vector<uint32_t>* pixels, int* width, int* height);

  private:
    template <typename F>
    F Fn(const char* name) const;
    void Send(void* event, long mask) const;

    void* lib_ = nullptr;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long root_ = 0;
};

}  // namespace zeph_test

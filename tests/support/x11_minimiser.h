// A stand-in for the one service of a window manager the game asks for on an
// X server without one: minimising. A window that asks to be iconified (the
// WM_CHANGE_STATE message that XIconifyWindow sends to the root) is unmapped,
// marked hidden in _NET_WM_STATE and loses the input focus, as a window
// manager would do it; Restore maps it again and gives it the focus back, as
// a click on its task-bar button would. Nothing else on the server is
// touched, so screenshots and input sent to windows are as without it. Xlib
// is loaded at run time, as in x11_window.
#pragma once

#include <string>

namespace zeph_test {

class X11Minimiser {
  public:
    X11Minimiser() = default;
    ~X11Minimiser();
    X11Minimiser(const X11Minimiser&) = delete;
    X11Minimiser& operator=(const X11Minimiser&) = delete;

    // Connects to $DISPLAY and listens on the root window; false with why set
    // when there is no server or Xlib.
    bool Start(std::string* why);
    // Handles the requests that came meanwhile; true once a window was
    // minimised (and not restored since).
    bool Poll();
    // Maps the minimised window again, clears its hidden state and focuses
    // it once it shows; false when none is minimised or it did not show within
    // ms milliseconds.
    bool Restore(int ms);

  private:
    template <typename F>
    F Fn(const char* name) const;

    void* lib_ = nullptr;
    void* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long minimised_ = 0;
};

}  // namespace zeph_test

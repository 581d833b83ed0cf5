// Key presses sent to an SDL window through the X server, for the tests of
// the real backend. Xlib is loaded at run time, as SDL does, so the tests need
// no extra link step; its macros stay out of this header.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace zeph_test {

// Runs the platform's message queue for about ms milliseconds.
void PumpMessages(int ms);

class X11KeySender {
  public:
    enum OpenResult { kOpened, kNotX11, kFailed };
    // kNotX11 when the window is on another kind of display; kFailed with why
    // set when its X window or Xlib cannot be had.
    OpenResult Open(SDL_Window* window, std::string* why);
    // One key event of the X keysym `sym` (XK_...) to the window, flushed.
    void Send(unsigned long sym, bool press) const;
    // The left mouse button pressed or released with the pointer at (x, y) of
    // the window, as real input through the XTest extension (libXtst); false
    // when that library cannot be had.
    bool SendButton(SDL_Window* window, int x, int y, bool press, unsigned button = 1) const;
    // The window's _NET_WM_ICON property as the window manager reads it
    // (width, height, then the pixels, one long each); false without it.
    bool ReadIconProperty(std::vector<unsigned long>* out) const;

  private:
    void* lib_ = nullptr;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* keysymToKeycode_ = nullptr;
    void* sendEvent_ = nullptr;
    void* flush_ = nullptr;
};

}  // namespace zeph_test

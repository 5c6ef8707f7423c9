#pragma once
// Holds one connection to the test display while a graphics test runs. A bare X server
// resets when its last client disconnects, and a window opened during the reset finds no
// display; with this connection open the workers' windows are never the last client.
#include <cstdlib>

#include <xcb/xcb.h>

namespace stresskit {

class DisplayHold {
  public:
    DisplayHold() {
        if (std::getenv("DISPLAY")) c_ = xcb_connect(nullptr, nullptr);
        if (c_ && xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            c_ = nullptr;
        }
    }
    ~DisplayHold() {
        if (c_) xcb_disconnect(c_);
    }
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;
    // False when there is no display to render on.
    bool ok() const { return c_ != nullptr; }

  private:
    xcb_connection_t* c_ = nullptr;
};

}  // namespace stresskit

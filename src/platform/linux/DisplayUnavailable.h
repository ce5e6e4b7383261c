// The error a Linux backend raises when it cannot reach a display: no
// DISPLAY, a server that refuses the connection, GTK failing to start on
// it, or a window we were given to draw into that is not there. The
// program's main catches it, prints its one-line message and exits with
// status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace rupomo::platform::linuxdesktop {

class DisplayUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rupomo::platform::linuxdesktop

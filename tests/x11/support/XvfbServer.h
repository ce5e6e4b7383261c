// A private Xvfb for one test: it picks a free display number itself
// (-displayfd), so tests running side by side never share a server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rupomo::x11test {

class XvfbServer {
 public:
  // Extra arguments go to Xvfb (e.g. {"-extension", "MIT-SHM"}); depth is
  // the screen's colour depth in bits.
  explicit XvfbServer(int width = 1024, int height = 768, std::vector<std::string> extra = {}, int depth = 24);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Display() const { return display_; }  // ":N"
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Ends the server now, as a crash or a logout would.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
  int width_;
  int height_;
};

}  // namespace rupomo::x11test

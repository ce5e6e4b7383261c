// The saver as the watcher's child: `<program> /s`, reaped through GLib's
// child watch. Stop sends SIGTERM, on which the saver ends through its
// normal close within a second.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "IdleWatcher.h"

namespace rupomo::platform::idle {

class SaverChild final : public SaverProcess {
 public:
  explicit SaverChild(std::string program) : program_(std::move(program)) {}
  ~SaverChild() override;

  bool Start(std::function<void()> onEnded) override;
  bool Running() const override { return pid_ > 0; }
  void Stop() override;
  // The last resort when it has not ended in time.
  void Kill();

 private:
  static void OnExited(int pid, int status, void* self);

  std::string program_;
  pid_t pid_ = 0;
  unsigned watch_ = 0;
  std::function<void()> onEnded_;
};

}  // namespace rupomo::platform::idle

// The saver's child process. See SaverChild.h.
#include "SaverChild.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

namespace rupomo::platform::idle {

// Spawns the saver program, signals it and reports its end through a callback. A pid above zero
// means a child not yet reaped: Start sets it, OnExited clears it from the GLib main loop, and the
// signalling methods do nothing without it. Destruction drops the watch first, so that no callback
// reaches a dead object, and then reaps the child itself.
SaverChild::~SaverChild() {
  if (watch_ != 0) g_source_remove(watch_);
  if (pid_ > 0) {
    // Not left behind, whatever ended the watcher.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool SaverChild::Start(std::function<void()> onEnded) {
  if (pid_ > 0) return false;
  gchar* argv[] = {const_cast<gchar*>(program_.c_str()), const_cast<gchar*>("/s"), nullptr};
  GError* error = nullptr;
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "rupomosaver: the saver cannot start: %s\n", error != nullptr ? error->message : program_.c_str());
    if (error != nullptr) g_error_free(error);
    return false;
  }
  pid_ = pid;
  onEnded_ = std::move(onEnded);
  watch_ = g_child_watch_add(pid, reinterpret_cast<GChildWatchFunc>(&SaverChild::OnExited), this);
  return true;
}

void SaverChild::Stop() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

void SaverChild::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

void SaverChild::OnExited(int pid, int, void* data) {
  auto* self = static_cast<SaverChild*>(data);
  g_spawn_close_pid(pid);
  // Both are cleared before the callback runs, so that onEnded may call Start again at once.
  self->pid_ = 0;
  self->watch_ = 0;
  std::function<void()> onEnded = std::move(self->onEnded_);
  if (onEnded) onEnded();
}

}  // namespace rupomo::platform::idle

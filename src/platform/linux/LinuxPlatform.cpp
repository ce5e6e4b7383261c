// The platform object's parts both Linux backends share. See LinuxPlatform.h.
#include "LinuxPlatform.h"

#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AutostartEntry.h"
#include "EmbeddedAssets.h"
#include "GtkForm.h"
#include "IdleWatcherLock.h"
#include "platform/IniFileOnDisk.h"
#include "TerminationSignals.h"

namespace rupomo::platform::linuxdesktop {

// Our windows are gone by now (their owners go first).
LinuxPlatform::~LinuxPlatform() {
  if (closeFromLoop_ != 0) g_source_remove(closeFromLoop_);
  for (GtkWidget* box : messageBoxes_) gtk_widget_destroy(box);
}

void LinuxPlatform::CatchTerminationSignals(EarlyEnd early) {
  signalFd_ = linuxdesktop::CatchTerminationSignals();
  loop_.WatchFd(signalFd_, [this] { OnCaughtSignals(); });
  if (signalFd_ >= 0 && !shownOnce_ && early != EarlyEnd::ThroughTheLoop)
    EndAtOnceUntilShown(true, early == EarlyEnd::BySignal);
  if (signalFd_ >= 0) SignalsCaught(signalFd_);
}

void LinuxPlatform::CatchRestartSignal() { linuxdesktop::CatchRestartSignal(); }

FileWriteResult LinuxPlatform::WritePrivateProfileString(const std::string& section, const std::string& key,
                                                         const std::string& value, const std::string& fileName) {
  DeferredEarlyEnd writing;
  return Platform::WritePrivateProfileString(section, key, value, fileName);
}

FileWriteResult LinuxPlatform::CreateFolder(const std::string& folder) {
  DeferredEarlyEnd writing;
  return Platform::CreateFolder(folder);
}

void LinuxPlatform::SomethingShown() {
  if (shownOnce_) return;
  shownOnce_ = true;
  EndAtOnceUntilShown(false);
}

void LinuxPlatform::EnsureGtk() {
  if (gtkReady_) return;
  BeforeGtk();
  gtk_disable_setlocale();  // numbers and texts stay in the "C" locale's rules
  if (!gtk_init_check(nullptr, nullptr)) throw DisplayUnavailable(GtkUnavailableText());
  AfterGtk();
  // A click in a scroll bar's trough steps it by one, as on the system the
  // dialog was designed for, instead of jumping there.
  g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
  gtkReady_ = true;
}

std::unique_ptr<Window> LinuxPlatform::CreateDialogWindow(const WindowSpec& spec, WindowEvents& events) {
  EnsureGtk();
  auto dialog = std::make_unique<GtkFormWindow>(static_cast<WindowHost&>(*this), spec, events);
  dialog->SetHandle(DialogHandle(dialog->Widget()));
  return dialog;
}

std::string LinuxPlatform::ExeName() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool LinuxPlatform::CreateInstanceMutex(const std::string& name) { return locks_.Acquire(name); }

MessageBoxResult LinuxPlatform::MessageBox(const std::string& text, const std::string& caption,
                                         MessageBoxStyle flags) {
  // A request to end that nothing could take yet is not kept waiting behind
  // a box: the box is not shown, and the request stays for the windows.
  if (closePending_) return MessageBoxResult::Ok;
  EnsureGtk();
  SomethingShown();
  GtkMessageType type = HasStyle(flags, MessageBoxStyle::IconError) ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  messageBoxes_.push_back(box);
  gtk_dialog_run(GTK_DIALOG(box));
  messageBoxes_.erase(std::find(messageBoxes_.begin(), messageBoxes_.end(), box));
  gtk_widget_destroy(box);
  return MessageBoxResult::Ok;  // the only button; closing the box counts as it too
}

std::string LinuxPlatform::Translate(const std::string& english) {
  if (!catalogue_)
    catalogue_ = std::make_unique<GettextCatalogue>(CatalogueFolder(ExeName(), RUPOMO_INSTALLED_LOCALE_FOLDER));
  return catalogue_->Translate(english);
}

std::vector<std::uint8_t> LinuxPlatform::BitmapResource(const std::string& name) {
  return assets::EmbeddedBitmap(name);
}

bool LinuxPlatform::FolderWritable(const std::string& folder) {
  // Creating a file there takes both write and search permission.
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string LinuxPlatform::UserSettingsFile() {
  // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  std::string base;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/rupomosaver/rupomosaver.INI";
}

std::string LinuxPlatform::IdleStartFile() { return AutostartEntryPath(); }

Platform::IdleStart LinuxPlatform::ReadIdleStart() {
  IdleStart stored;
  const std::string path = AutostartEntryPath();
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return stored;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  if (const std::optional<std::int32_t> minutes = IdleMinutesInEntry(text.str())) {
    stored.Enabled = true;
    stored.Minutes = *minutes;
  }
  return stored;
}

FileWriteResult LinuxPlatform::WriteIdleStart(const IdleStart& choice) {
  const std::string path = AutostartEntryPath();
  if (path.empty()) return {false, "No home folder"};
  if (!choice.Enabled) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) return {false, error.message()};
    EndIdleWatcher();
    return {};
  }
  const std::string program = ExeName();
  const std::optional<std::string> text = AutostartEntryText(program, choice.Minutes);
  if (!text) return {false, "The program's path cannot be named in a desktop entry: " + program};
  const FileWriteResult folder = CreateFolder(std::filesystem::path(path).parent_path().string());
  if (!folder.Written) return folder;
  std::error_code error;
  if (!ini::WriteWholeFile(path, *text, error)) return {false, error.message()};
  // The new watcher ends the one running, so the wait applies at once. It
  // outlives the dialog: GLib's spawn leaves it to init, not to us.
  const std::string minutes = std::to_string(choice.Minutes);
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>("--idle"),
                   const_cast<gchar*>(minutes.c_str()), nullptr};
  GError* failure = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &failure)) {
    FileWriteResult result{false, failure != nullptr ? failure->message : "The watcher cannot start"};
    if (failure != nullptr) g_error_free(failure);
    return result;
  }
  return {};
}

std::int32_t LinuxPlatform::GetWindowLong(WndHandle window, WindowLongIndex index) {
  if (index != WindowLongIndex::ExStyle) return 0;
  auto it = exStyles_.find(window);
  return it != exStyles_.end() ? it->second : 0;
}

void LinuxPlatform::SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) {
  // No taskbar to leave out here: the style is only remembered.
  if (index == WindowLongIndex::ExStyle) exStyles_[window] = value;
}

int LinuxPlatform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  for (HostedWindow* window : windows_) window->CursorCountChanged();
  return cursorCount_;
}

std::unique_ptr<Timer> LinuxPlatform::CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) {
  return loop_.CreateTimer(milliseconds, std::move(onTimer));
}

void LinuxPlatform::RemoveWindow(HostedWindow& window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
}

void LinuxPlatform::WindowShown() {
  SomethingShown();
  if (!closePending_) return;
  closePending_ = false;
  // From the loop, not from inside Show().
  CloseEverythingFromLoop();
}

void LinuxPlatform::CloseEverythingFromLoop() {
  if (closeFromLoop_ != 0) return;
  closeFromLoop_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* platform = static_cast<LinuxPlatform*>(self);
        platform->closeFromLoop_ = 0;
        platform->loop_.Guard([platform] { platform->CloseEverything(); });
        return G_SOURCE_REMOVE;
      },
      this);
}

void LinuxPlatform::OnCaughtSignals() {
  const CaughtSignals caught = DrainCaughtSignals(signalFd_);
  if (caught.Restart && caught.Termination == 0) {
    // A window may go while it restarts: each is looked up again.
    const std::vector<HostedWindow*> windows = windows_;
    for (HostedWindow* window : windows)
      if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) window->RequestRestart();
  }
  if (caught.Termination == 0) return;
  if (terminationSignal_ == 0) terminationSignal_ = caught.Termination;
  if (windows_.empty() && messageBoxes_.empty()) {
    closePending_ = true;
    return;
  }
  CloseEverything();
}

void LinuxPlatform::WindowHiding() {
  if (inputInHand_ != nullptr && std::getenv("RUPOMOSAVER_SAY_END") != nullptr)
    std::fprintf(stderr, "rupomosaver: closed by %s\n", inputInHand_);
}

void LinuxPlatform::EndWithError(const std::string& reason) {
  std::fprintf(stderr, "rupomosaver: %s\n", reason.c_str());
  failed_ = true;
  // From the loop: the window that failed may be inside one of its calls.
  CloseEverythingFromLoop();
}

void LinuxPlatform::CloseEverything() {
  for (GtkWidget* box : messageBoxes_) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
  // A close may destroy other windows: each is looked up again.
  std::vector<HostedWindow*> asked;
  for (;;) {
    auto next = std::find_if(windows_.begin(), windows_.end(), [&asked](HostedWindow* w) {
      return std::find(asked.begin(), asked.end(), w) == asked.end();
    });
    if (next == windows_.end()) return;
    asked.push_back(*next);
    (*next)->RequestClose();
  }
}

bool LinuxPlatform::SomethingCanArrive() const {
  if (!messageBoxes_.empty()) return true;
  bool anyWindow = false;
  for (HostedWindow* window : windows_) {
    if (window->CanReceive()) return true;
    anyWindow = true;
  }
  // Windows whose display is gone get nothing more; running timers alone
  // still tick.
  return !anyWindow && loop_.RunningTimerCount() > 0;
}

void LinuxPlatform::RunMessageLoop(const std::function<bool()>& terminated) {
  while (!terminated() && SomethingCanArrive()) loop_.Iterate(true);
}

void LinuxPlatform::ProcessMessages() {
  // Bounded, so that a steady stream of events cannot keep the caller here.
  for (int i = 0; i < 1000 && loop_.Iterate(false); ++i) {
  }
}

}  // namespace rupomo::platform::linuxdesktop

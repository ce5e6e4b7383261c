/*
 * Starts headless compositors in a temporary runtime folder and runs clients against them. A
 * server's constructor prepares what its compositor needs, calls Start, which launches it and
 * finds the socket that answers, and ends with WaitForPicture, which sets ready_. Clients depend
 * on that order: ClientOptions hands them the socket_ found by Start and the bus address that the
 * session script wrote. Screenshots and command output come back through files in the runtime
 * folder, which are read and then deleted. A server whose socket never answers ends with ready_
 * false.
 */
#include "Compositor.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PngFiles.h"
#include "TestClient.h"

namespace rupomo::wltest {
namespace {

// Whether something listens on the Unix socket.
bool Answers(const std::string& path) {
  // Connects instead of looking for the file, because a socket's file exists from bind on, before
  // the server listens. The connection is closed at once; the server sees a client that comes and
  // goes.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed struct and the one byte left over keep the path terminated; a path longer than the
  // field is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

// The first socket (or file) in the folder whose name starts with prefix,
// or "".
std::string FindEntry(const std::string& folder, const std::string& prefix, bool socket) {
  // readdir gives no fixed order, so the prefix has to be specific enough for any match to do. The
  // type check matters too: libwayland keeps a lock file beside its socket, so "wayland-1.lock"
  // shares the prefix "wayland-" but is no socket.
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat status {};
      if (name.rfind(prefix, 0) == 0 && stat((folder + "/" + name).c_str(), &status) == 0 &&
          (socket ? S_ISSOCK(status.st_mode) : S_ISREG(status.st_mode))) {
        found = name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}

// An unreadable file gives an empty picture, so callers have one value for failure. The file goes
// either way, which keeps repeated polling from filling the folder.
render::Image ReadAndRemove(const std::string& path) {
  render::Image image;
  try {
    image = render::ReadPng(path);
  } catch (...) {
    image = {};
  }
  unlink(path.c_str());
  return image;
}

// Six digits with leading zeros, as the configuration files need: 0x0000FF gives "0000FF", and
// 0xFF336699 gives "336699" because the top byte is masked off.
std::string Hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb & 0xFFFFFFu));
  return text;
}

render::Image Solid(int width, int height, std::uint32_t rgb) {
  render::Image image(width, height);
  std::fill(image.Pixels.begin(), image.Pixels.end(), rgb & 0xFFFFFFu);
  return image;
}

}  // namespace

// When the folder cannot be handed to the test user, user_ is emptied; Start then returns at once
// and the server never becomes ready.
Compositor::Compositor() : user_(x11test::UnprivilegedUser()), dir_(std::make_unique<testing::TempDir>()) {
  runtime_ = dir_->Path().string();
  // Its owner's alone (0700), as a session's runtime folder must be.
  if (user_ && user_->Switch && chown(runtime_.c_str(), user_->Uid, user_->Gid) != 0) user_.reset();
}

// Kill runs before the members are destroyed, so the compositor is ended while dir_ still holds
// its folder.
Compositor::~Compositor() { Kill(); }

void Compositor::Start(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& socket) {
  if (!user_) return;
  // The compositor gets the clients' user and environment, except for the display: it must not
  // take a session around the tests for its own.
  ProcessOptions options = ClientOptions({});
  options.UnsetEnv.push_back("WAYLAND_DISPLAY");
  options.UnsetEnv.push_back("SWAYSOCK");
  options.SetEnv.erase("WAYLAND_DISPLAY");
  // Applied last, so a server's own values win over those from ClientOptions.
  for (const auto& [name, value] : env) options.SetEnv[name] = value;
  // A session of its own, so that Kill also ends what it starts (swaybg,
  // Weston's shell, Mutter's D-Bus).
  options.Args = WithProgram("/usr/bin/setsid", args);
  process_ = std::make_unique<Process>(options);
  x11test::WaitUntil(
      [&] {
        // A server with a fixed socket name passes it; sway picks its own, so there the folder is
        // searched. Only a socket that answers is stored in socket_. The wait also stops when the
        // process dies, instead of using up its 20 seconds.
        const std::string found = socket.empty() ? FindEntry(runtime_, "wayland-", true) : socket;
        if (!found.empty() && Answers(runtime_ + "/" + found)) socket_ = found;
        return !socket_.empty() || !process_->Running();
      },
      20000);
}

bool Compositor::Running() { return process_ && process_->Running(); }

std::string Compositor::WriteFile(const std::string& name, const std::string& bytes) const {
  const std::string path = runtime_ + "/" + name;
  testing::WriteBytes(path, bytes);
  // Readable by everyone, because the compositor may run as another user than the one who writes
  // the file.
  chmod(path.c_str(), 0644);
  return path;
}

void Compositor::WritePicture(const std::string& name, const render::Image& picture) const {
  const std::string path = runtime_ + "/" + name;
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    render::WritePng(file, picture);
    std::fclose(file);
  }
  chmod(path.c_str(), 0644);
}

ProcessOptions Compositor::ClientOptions(const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.Args = args;
  // Without XDG_CONFIG_HOME, programs fall back to a folder under HOME, which is the runtime
  // folder, so settings of the user running the tests stay out.
  options.UnsetEnv = {"DISPLAY", "WAYLAND_SOCKET", "XDG_CONFIG_HOME"};
  options.SetEnv["XDG_RUNTIME_DIR"] = runtime_;
  options.SetEnv["HOME"] = runtime_;
  options.SetEnv["WAYLAND_DISPLAY"] = socket_;
  // Read anew on each call, since the address exists only once the session script has run.
  const std::string bus = BusAddress();
  if (bus.empty()) {
    options.UnsetEnv.push_back("DBUS_SESSION_BUS_ADDRESS");
  } else {
    options.SetEnv["DBUS_SESSION_BUS_ADDRESS"] = bus;
  }
  if (user_ && user_->Switch) {
    options.User = user_->Uid;
    options.Group = user_->Gid;
  }
  return options;
}

int Compositor::RunClient(const std::vector<std::string>& args, int milliseconds) const {
  return x11test::Run(ClientOptions(args), milliseconds);
}

std::unique_ptr<Process> Compositor::StartClient(const std::vector<std::string>& args) const {
  return std::make_unique<Process>(ClientOptions(args));
}

std::string Compositor::ClientOutput(const std::vector<std::string>& args) const {
  // Process sends standard output nowhere: a shell sends it to a file.
  static int count = 0;
  // The counter is shared by all compositors of the test process, so no two calls use the same
  // file name.
  const std::string file = runtime_ + "/output-" + std::to_string(++count) + ".txt";
  std::string command = "exec";
  // Single quotes keep the shell from expanding anything, so no argument may contain one itself.
  // {"/usr/bin/swaymsg", "-t", "get_tree"} becomes exec '/usr/bin/swaymsg' '-t' 'get_tree'.
  // Through exec the status checked below is the client's own.
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " > '" + file + "'";
  const bool ok = RunClient({"/bin/sh", "-c", command}) == 0;
  std::string text = ok ? testing::ReadBytes(file) : std::string();
  unlink(file.c_str());
  return text;
}

bool Compositor::WaitForPicture(const std::function<bool()>& shows) {
  // A dead compositor ends the wait early, and the last Running() then keeps it from counting as
  // ready. Without a socket the predicate is not called at all.
  ready_ = !socket_.empty() && x11test::WaitUntil([&] { return shows() || !Running(); }, 20000) && Running();
  return ready_;
}

std::string Compositor::BusAddress() const {
  // The script's echo ends the address with a newline, which must not get into the clients'
  // environment.
  std::string address = testing::ReadBytes(runtime_ + "/bus-address");
  while (!address.empty() && (address.back() == '\n' || address.back() == ' ')) address.pop_back();
  return address;
}

std::string Compositor::InstallProgram(const std::string& file, const std::string& name) const {
  const std::string folder = runtime_ + "/bin";
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name;
  // Copying only the bytes leaves file capabilities behind, and the mode set below lets the test
  // user run the copy.
  testing::WriteBytes(path, testing::ReadBytes(file));
  chmod(path.c_str(), 0755);
  return path;
}

render::Image Compositor::DesktopShot() const {
  static int count = 0;
  const std::string file = runtime_ + "/desktop-shot-" + std::to_string(++count) + ".png";
  // The helper is there only after InDesktopSession has installed it; in other sessions this run
  // fails and the picture is empty.
  if (RunClient({runtime_ + "/bin/wayland_desktop_helper", "shot", file}) != 0) {
    unlink(file.c_str());
    return {};
  }
  return ReadAndRemove(file);
}

std::vector<std::string> Compositor::InDesktopSession(const std::vector<std::string>& args, bool pipewire,
                                                      const std::vector<std::string>& alongside) const {
  InstallProgram(RUPOMO_DESKTOP_HELPER, "wayland_desktop_helper");
  // Written under another name and then moved: a rename is atomic, so BusAddress() never reads
  // half an address.
  std::string script = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$XDG_RUNTIME_DIR/bus-address.new\"\n"
                       "mv \"$XDG_RUNTIME_DIR/bus-address.new\" \"$XDG_RUNTIME_DIR/bus-address\"\n";
  // WirePlumber gives up when PipeWire is not there yet.
  if (pipewire)
    script += "/usr/bin/pipewire &\n"
              "while [ ! -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do sleep 0.02; done\n"
              "/usr/bin/wireplumber &\n";
  if (!alongside.empty()) {
    // In double quotes: $XDG_RUNTIME_DIR in them names the runtime folder.
    for (const std::string& arg : alongside) script += "\"" + arg + "\" ";
    // In the background, so that the script goes on to the compositor.
    script += "&\n";
  }
  // The compositor takes the shell's place, with the arguments that follow the script's name.
  script += "exec \"$@\"\n";
  const std::string file = WriteFile("session.sh", script);
  // For {"/usr/bin/weston", "--debug"} the command is dbus-run-session -- /bin/sh session.sh
  // /usr/bin/weston --debug, and "$@" in the script is the last two words.
  std::vector<std::string> all = {"/usr/bin/dbus-run-session", "--", "/bin/sh", file};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

void Compositor::Kill() {
  if (!process_ || !process_->Running()) return;
  // A negative number addresses a process group. setsid made the process the leader of a group
  // with its own pid as number, so helpers still in that group die with it.
  kill(-process_->Pid(), SIGKILL);
  process_->Wait(5000);
}

void Compositor::Signal(int signal) const {
  if (process_) process_->Signal(signal);
}

std::vector<std::string> Compositor::WithProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// A default SwayOutput becomes the line "output HEADLESS-1 resolution 640x360 position 0 0 scale 1
// bg #336699 solid_color". The number of outputs passed in the environment has to match these
// lines, as the names are counted from 1.
SwayServer::SwayServer(const std::vector<SwayOutput>& outputs) : outputs_(outputs) {
  std::string config = "xwayland disable\n";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const SwayOutput& output = outputs[i];
    config += "output " + OutputName(i) + " resolution " + std::to_string(output.Width) + "x" +
              std::to_string(output.Height) + " position " + std::to_string(output.Left) + " " +
              std::to_string(output.Top) + " scale " + std::to_string(output.Scale);
    if (output.Picture.Pixels.empty()) {
      config += " bg #" + Hex(output.Colour) + " solid_color\n";
    } else {
      // "fill" shows a picture of the output's size pixel for pixel.
      const std::string name = "background-" + std::to_string(i + 1) + ".png";
      WritePicture(name, output.Picture);
      config += " bg " + runtime_ + "/" + name + " fill\n";
    }
  }
  const std::string file = WriteFile("sway.conf", config);
  Start({"/usr/bin/sway", "-c", file},
        {{"WLR_BACKENDS", "headless"},
         {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs.size())},
         {"WLR_LIBINPUT_NO_DEVICES", "1"},
         {"WLR_RENDERER", "pixman"}},
        "");
  x11test::WaitUntil(
      [&] {
        // The IPC socket is a second one beside the Wayland socket, and its name is not known
        // beforehand; swaymsg needs its full path.
        const std::string ipc = FindEntry(runtime_, "sway-ipc.", true);
        if (!ipc.empty()) ipc_ = runtime_ + "/" + ipc;
        return !ipc_.empty() || !Running();
      },
      10000);
  // swaybg draws the backgrounds a moment after the outputs appear.
  WaitForPicture([&] {
    // A failed screenshot is empty and so differs from the background, which simply leads to
    // another try.
    for (std::size_t i = 0; i < outputs_.size(); ++i)
      if (Screenshot(i).Pixels != Background(i).Pixels) return false;
    return !ipc_.empty();
  });
}

int SwayServer::Swaymsg(const std::vector<std::string>& args) const {
  // Naming the socket with -s reaches this sway, whatever SWAYSOCK holds.
  std::vector<std::string> all = {"/usr/bin/swaymsg", "-s", ipc_};
  all.insert(all.end(), args.begin(), args.end());
  return RunClient(all);
}

// -p asks for the readable listing, because swaymsg writes JSON when its output is not a terminal.
// The result is "" when the query fails or no output has the focus.
std::string SwayServer::FocusedOutput() const {
  // Its plain listing marks the focused output: "Output NAME '...' (focused)".
  const std::string listing = ClientOutput({"/usr/bin/swaymsg", "-s", ipc_, "-p", "-t", "get_outputs"});
  std::size_t line = 0;
  while (line < listing.size()) {
    std::size_t end = listing.find('\n', line);
    if (end == std::string::npos) end = listing.size();
    const std::string text = listing.substr(line, end - line);
    // In "Output HEADLESS-2 '...' (focused)" the name starts at 7 and the next space is at 17, so
    // 10 characters are taken.
    if (text.rfind("Output ", 0) == 0 && text.find("(focused)") != std::string::npos)
      return text.substr(7, text.find(' ', 7) - 7);
    line = end + 1;
  }
  return "";
}

// Matches do not overlap: "aa" occurs twice in "aaaa". text must not be empty, as the search would
// then never advance. A failed query counts as 0.
std::size_t SwayServer::Count(const std::string& query, const std::string& text) const {
  const std::string answer = ClientOutput({"/usr/bin/swaymsg", "-s", ipc_, "-t", query});
  std::size_t count = 0;
  for (std::size_t at = answer.find(text); at != std::string::npos; at = answer.find(text, at + text.size())) ++count;
  return count;
}

bool SwayServer::HoldKeyboard() {
  if (keyboard_) return true;
  // wtype sleeps for 600000 ms, ten minutes, and its virtual keyboard exists as long as it runs;
  // keyboard_ keeps the process. A later call returns true without asking sway again.
  keyboard_ = StartClient({"/usr/bin/wtype", "-s", "600000"});
  return x11test::WaitUntil([&] { return Count("get_inputs", "\"keyboard\"") > 0; });
}

render::Image SwayServer::Screenshot(const std::string& output, bool pointer) const {
  static int count = 0;
  const std::string file = runtime_ + "/shot-" + std::to_string(++count) + ".png";
  // Uncompressed: compressing takes grim half its time.
  std::vector<std::string> args = {"/usr/bin/grim", "-l", "0", "-o", output, file};
  // Options go right after the program's name, since the file has to stay the last argument.
  if (pointer) args.insert(args.begin() + 1, "-c");
  if (RunClient(args) != 0) return {};
  return ReadAndRemove(file);
}

render::Image SwayServer::Background(std::size_t index) const {
  const SwayOutput& output = outputs_[index];
  if (!output.Picture.Pixels.empty()) return output.Picture;
  // The mode's full size in pixels, whatever the output's scale.
  return Solid(output.Width, output.Height, output.Colour);
}

WestonServer::WestonServer(int width, int height, std::uint32_t background,
                           const std::vector<std::string>& alongside) {
  // No panel, so that the background covers the whole output.
  const std::string config = WriteFile(
      "weston.ini", "[shell]\nbackground-color=0xff" + Hex(background) + "\npanel-position=none\n");
  const std::vector<std::string> args = {
      "/usr/bin/weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-weston", "--debug",
      "--width=" + std::to_string(width), "--height=" + std::to_string(height), "--config=" + config};
  // Both forms use the same fixed socket name, so Start waits for the same socket with or without
  // the D-Bus session.
  Start(alongside.empty() ? args : InDesktopSession(args, false, alongside), {}, "wayland-weston");
  const render::Image expected = Solid(width, height, background);
  WaitForPicture([&] { return Screenshot().Pixels == expected.Pixels; });
}

render::Image WestonServer::Screenshot() const {
  // The screenshooter names its file after the time, in the current folder.
  const std::string folder = runtime_ + "/shots";
  mkdir(folder.c_str(), 0700);
  // The screenshooter runs as the test user and has to be able to create its file here.
  if (user_ && user_->Switch && chown(folder.c_str(), user_->Uid, user_->Gid) != 0) return {};
  if (RunClient({"/bin/sh", "-c", "cd '" + folder + "' && exec /usr/bin/weston-screenshooter"}) != 0) return {};
  // Since each picture is removed once read, the one found here is from this run and not an
  // earlier one.
  const std::string name = FindEntry(folder, "wayland-screenshot", false);
  return name.empty() ? render::Image() : ReadAndRemove(folder + "/" + name);
}

MutterServer::MutterServer(int width, int height, bool screenCast) {
  const std::vector<std::string> mutter = {"/usr/bin/mutter", "--wayland", "--headless", "--no-x11",
                                           "--virtual-monitor", std::to_string(width) + "x" + std::to_string(height),
                                           "--wayland-display=wayland-mutter"};
  if (!screenCast) {
    Start(WithProgram("/usr/bin/dbus-run-session", WithProgram("--", mutter)), {}, "wayland-mutter");
    // With no way to take a picture here, an answering socket and a running process are enough.
    WaitForPicture([] { return true; });
    return;
  }
  Start(InDesktopSession(mutter, true), {}, "wayland-mutter");
  WaitForPicture([&] { return !DesktopShot().Pixels.empty(); });
}

KWinServer::KWinServer(int width, int height, const std::string& saver, bool grantSaver) {
  // The installed program carries a file capability, which the test user's
  // run refuses; a copy under the same name runs.
  const std::string kwin = InstallProgram("/usr/bin/kwin_wayland", "kwin_wayland");
  const std::vector<std::string> args = {kwin, "--virtual", "--width", std::to_string(width), "--height",
                                         std::to_string(height), "--no-lockscreen", "--socket", "wayland-kwin"};
  // Comes before the grants because it installs the helper; both have to be in place when KWin
  // starts.
  const std::vector<std::string> command = InDesktopSession(args, false);
  Grant(runtime_ + "/bin/wayland_desktop_helper", "rupomo-desktop-helper");
  // As the package installs it: the program in a folder of its own, run
  // through a link in the command path, which the entry names.
  const std::string real = InstallProgram(saver, "rupomosaver-program");
  const std::string folder = runtime_ + "/libexec";
  mkdir(folder.c_str(), 0755);
  rename(real.c_str(), (folder + "/rupomosaver").c_str());
  // A relative target is resolved from the link's own folder, bin/, and so leads to libexec/
  // beside it.
  symlink("../libexec/rupomosaver", Saver().c_str());
  if (grantSaver) Grant(Saver(), "rupomosaver");
  Start(command, {}, "wayland-kwin");
  WaitForPicture([&] { return !DesktopShot().Pixels.empty(); });
}

void KWinServer::Grant(const std::string& program, const std::string& name) const {
  // $HOME is the runtime folder: KWin looks in $HOME/.local/share/applications.
  for (const char* folder : {"/.local", "/.local/share", "/.local/share/applications"}) {
    const std::string path = runtime_ + folder;
    mkdir(path.c_str(), 0755);
  }
  WriteFile(".local/share/applications/" + name + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program +
                "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
}

}  // namespace rupomo::wltest

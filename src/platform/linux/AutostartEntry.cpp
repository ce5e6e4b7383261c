// The autostart entry. See AutostartEntry.h.
#include "AutostartEntry.h"

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>


namespace rupomo::platform::linuxdesktop {
namespace {

// The characters that make an Exec= argument need quotes.
bool Reserved(char c) {
  switch (c) {
    case ' ': case '\t': case '"': case '\'': case '\\': case '>': case '<': case '~': case '|': case '&':
    case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
      return true;
    default:
      return false;
  }
}

// A carriage return is cut at the end only, so a header from a file with CRLF line ends still
// equals "[Desktop Entry]".
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string AutostartEntryPath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME counts as unset and falls through to HOME, which must be absolute
  // too.
  if (configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/autostart/rupomosaver.desktop";
}

std::optional<std::string> DesktopExecArgument(const std::string& argument) {
  // An empty argument needs quotes, or it would vanish from the command line.
  bool quote = argument.empty();
  for (char c : argument) {
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    quote = quote || Reserved(c);
  }
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    // Inside quotes (which a backslash always brings) ", `, $ and \ take a
    // backslash; the value's own escapes then double every backslash.
    if (c == '\\') {
      // Four backslashes reach the file: reading the string value halves them to two, and
      // unquoting leaves one.
      out += "\\\\\\\\";
      continue;
    }
    // Two backslashes reach the file, so a$b is written as "a\\$b", quotes included.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    // A field code's % is written twice.
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The minutes are written as given; only IdleMinutesInEntry limits them to 1 to 540.
std::optional<std::string> AutostartEntryText(const std::string& program, std::int32_t minutes) {
  const std::optional<std::string> exec = DesktopExecArgument(program);
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=RupomoSaver\n"
         "Name[ja]=ルポモセーバー\n"
         "Comment=Starts the screen saver after a time without input\n"
         "Comment[ja]=操作がないとスクリーンセーバーを開始します\n"
         "Exec=" + *exec + " --idle " + std::to_string(minutes) + "\n"
         "Icon=rupomosaver\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::int32_t> IdleMinutesInEntry(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool inMain = false;
  std::optional<std::int32_t> minutes;
  bool off = false;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (!line.empty() && line[0] == '[') {
      // Any other group header ends the main group, so an Exec key in an action's group is not
      // read.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Trimmed(line.substr(equals + 1));
    // Only noted here, since an Exec line may still follow; the result is decided after the loop.
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) off = true;
    if (key != "Exec") continue;
    // The last match counts, so the same text earlier in the command is passed over.
    const std::size_t flag = value.rfind(" --idle ");
    if (flag == std::string::npos) continue;
    std::istringstream number(value.substr(flag + 8));
    // The classic locale keeps the point as decimal sign, whatever the global locale is.
    number.imbue(std::locale::classic());
    double read = 0;
    if (number >> read && std::isfinite(read) && read > 0) {
      // Rounded, then clamped: 0.2 gives 1, 2.5 gives 3 and 600 gives 540. A later usable Exec
      // line replaces an earlier one.
      minutes = static_cast<std::int32_t>(std::min(std::max(std::lround(read), 1L), 540L));
    }
  }
  if (off) return std::nullopt;
  return minutes;
}

}  // namespace rupomo::platform::linuxdesktop

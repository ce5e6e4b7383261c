#include "core/IniFile.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace rupomo::ini {
namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// Lead bytes of a two-byte code page 932 character; the byte after one is a
// trail byte, which may look like an ASCII letter and must not be folded.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte cut off at the end of a name has no trail: it is compared
    // as one byte, so that such a name still matches itself.
    if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// One line of the file: its text without the line end, and the line end.
struct Line {
  std::string Text;
  std::string End;
};

std::vector<Line> SplitLines(const std::string& contents) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t nl = contents.find('\n', start);
    if (nl == std::string::npos) {
      // A carriage return that ends the file is the start of a line end cut
      // short, not part of the last value: the value must read the same once
      // a write has completed the line end.
      const bool cutCrlf = contents.back() == '\r';
      lines.push_back({contents.substr(start, contents.size() - start - (cutCrlf ? 1 : 0)), cutCrlf ? "\r" : ""});
      break;
    }
    std::size_t textEnd = (nl > start && contents[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back({contents.substr(start, textEnd - start), contents.substr(textEnd, nl + 1 - textEnd)});
    start = nl + 1;
  }
  return lines;
}

// A line that another will follow needs a whole line end: the file's own
// kind, or the LF that a final carriage return lacks.
void EndBeforeAnother(Line& line, const std::string& eol) {
  if (line.End.empty()) line.End = eol;
  if (line.End == "\r") line.End = "\r\n";
}

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind LineKind = Kind::Other;
  std::string Name;   // section or key name
  std::string Value;  // key lines only
};

Parsed ParseLine(std::string text, bool first) {
  if (first && text.compare(0, 3, kUtf8Bom) == 0) text.erase(0, 3);
  const std::string t = Trim(text);
  if (t.empty() || t[0] == ';' || t[0] == '#') return {};
  if (t[0] == '[') {
    const std::size_t close = t.rfind(']');
    if (close == std::string::npos || close == 0) return {};
    return {Kind::Section, Trim(t.substr(1, close - 1)), {}};
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos) return {};
  std::string value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return {Kind::Key, Trim(t.substr(0, eq)), value};
}

std::string Join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.Text + line.End;
  return out;
}

std::string LineEndOf(const std::string& contents) {
  if (contents.find("\r\n") != std::string::npos) return "\r\n";
  if (contents.find('\n') != std::string::npos) return "\n";
  return "\r\n";
}

}  // namespace

std::optional<std::string> FindValue(const std::string& contents, const std::string& section,
                                     const std::string& key) {
  const std::vector<Line> lines = SplitLines(contents);
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.LineKind == Kind::Section) {
      inSection = SameName(p.Name, section);
    } else if (inSection && p.LineKind == Kind::Key && SameName(p.Name, key)) {
      return p.Value;
    }
  }
  return std::nullopt;
}

std::string WithValue(const std::string& contents, const std::string& section, const std::string& key,
                      const std::string& value) {
  std::vector<Line> lines = SplitLines(contents);
  const std::string eol = LineEndOf(contents);
  std::optional<std::size_t> sectionLine;
  std::size_t lastContent = 0;  // last non-blank line of the section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.LineKind == Kind::Section) {
      if (sectionLine) break;  // past the end of our section
      if (SameName(p.Name, section)) sectionLine = lastContent = i;
      continue;
    }
    if (!sectionLine) continue;
    if (p.LineKind == Kind::Key && SameName(p.Name, key)) {
      // Keep the key as the file spells it; replace only the value.
      lines[i].Text = Trim(lines[i].Text.substr(0, lines[i].Text.find('='))) + "=" + value;
      if (lines[i].End.empty()) lines[i].End = eol;
      return Join(lines);
    }
    if (!Trim(lines[i].Text).empty()) lastContent = i;
  }
  if (sectionLine) {
    EndBeforeAnother(lines[lastContent], eol);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), Line{key + "=" + value, eol});
    return Join(lines);
  }
  if (!lines.empty()) EndBeforeAnother(lines.back(), eol);
  lines.push_back({"[" + section + "]", eol});
  lines.push_back({key + "=" + value, eol});
  return Join(lines);
}

std::int32_t ParseInt(const std::string& value, std::int32_t fallback) {
  if (value.empty()) return fallback;
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (value[i] - '0'), kLimit);
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(signedValue);  // -2^31 is the lowest magnitude can give
}

}  // namespace rupomo::ini

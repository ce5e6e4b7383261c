// The INI reader and writer. Input: "section\0key\0value\0" then the file's
// bytes; without three NUL bytes the whole input is the file and the key is
// the saver's interval. Writing one key must keep every other byte of the
// file, read back as written, change no other key and be idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/IniFile.h"

namespace {

using rupomo::ini::FindValue;
using rupomo::ini::ParseInt;
using rupomo::ini::WithValue;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Names and values a caller can write as one line and read back unchanged.
bool WritableSection(const std::string& s) { return !HasLineBreak(s) && Trim(s) == s; }
bool WritableKey(const std::string& k) {
  return !HasLineBreak(k) && Trim(k) == k && k.find('=') == std::string::npos &&
         (k.empty() || (k[0] != ';' && k[0] != '#' && k[0] != '['));
}
bool WritableValue(const std::string& v) {
  return !HasLineBreak(v) && Trim(v) == v && !(v.size() >= 2 && v.front() == '"' && v.back() == '"');
}

// Folds every ASCII letter, so it may call two distinct code page 932 names
// the same; used only to skip probes, which is safe.
std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Lines with their '\n' kept, so that joining them gives the text back.
std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A line's end; a CR without its LF can only end the last line of a file.
std::string LineEndOf(const std::string& raw) {
  if (raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0) return "\r\n";
  if (!raw.empty() && raw.back() == '\n') return "\n";
  if (!raw.empty() && raw.back() == '\r') return "\r";
  return "";
}

bool Unfinished(const std::string& raw) { return raw.empty() || raw.back() != '\n'; }

struct Change {
  std::vector<std::string> Removed;  // lines of the old text
  std::vector<std::string> Added;    // lines of the new text in their place
  bool AtEnd = false;                // nothing follows them
};

// The one run of lines where the texts differ.
Change Difference(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = RawLines(before), b = RawLines(after);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  const auto from = static_cast<std::ptrdiff_t>(prefix), back = static_cast<std::ptrdiff_t>(suffix);
  return {std::vector<std::string>(a.begin() + from, a.end() - back),
          std::vector<std::string>(b.begin() + from, b.end() - back), suffix == 0};
}

// Whether `change` is one of the edits that writing a key may make: the key's
// own line replaced (its name kept as spelled, its line end kept), or a key
// line added, after the section's header if the header is new; a last line
// without a whole line end may get one.
bool AllowedChange(const Change& change, const std::string& section, const std::string& key,
                   const std::string& value, const std::string& eol) {
  if (change.Removed.size() > 1) return false;
  const std::string* old = change.Removed.empty() ? nullptr : &change.Removed[0];
  for (bool completesOld : {false, true}) {
    std::size_t next = 0;
    if (completesOld) {
      if (!old || !Unfinished(*old) || change.Added.empty()) continue;
      if (change.Added[0] != *old + (LineEndOf(*old) == "\r" ? "\n" : eol)) continue;
      next = 1;
    }
    const bool replaces = old && !completesOld;
    if (!replaces && next < change.Added.size() && change.Added[next] == "[" + section + "]" + eol) {
      if (!change.AtEnd) continue;  // a new section goes after everything
      ++next;
    }
    if (next + 1 != change.Added.size()) continue;
    std::string expected;
    if (replaces) {
      const std::size_t equals = old->find('=');
      if (equals == std::string::npos) continue;
      const std::string spelled = Trim(old->substr(0, equals));
      if (Folded(spelled) != Folded(key)) continue;
      const std::string end = LineEndOf(*old);
      expected = spelled + "=" + value + (end.empty() ? eol : end);
    } else {
      expected = key + "=" + value + eol;
    }
    if (change.Added[next] == expected) return true;
  }
  return false;
}

// Section and key names the text may hold, to probe with FindValue.
std::vector<std::pair<std::string, std::string>> Probes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> probes;
  std::string section;
  for (const std::string& raw : RawLines(text)) {
    const std::string line = Trim(raw.substr(0, raw.size() - LineEndOf(raw).size()));
    if (!line.empty() && line[0] == '[' && line.rfind(']') != std::string::npos && line.rfind(']') > 0) {
      section = Trim(line.substr(1, line.rfind(']') - 1));
    } else if (line.find('=') != std::string::npos) {
      probes.emplace_back(section, Trim(line.substr(0, line.find('='))));
    }
    if (probes.size() >= 32) break;
  }
  return probes;
}

// The integer reader against a plain reference: sign, digits, saturation.
void CheckParseInt(const std::string& text) {
  constexpr std::int32_t kFallback = -7;
  const std::int32_t got = ParseInt(text, kFallback);
  if (text.empty()) {
    Require(got == kFallback, "an empty value reads as the fallback");
    return;
  }
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  while (i < text.size() && text[i] == '0') ++i;
  std::string digits;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
  long long expected = digits.size() > 12 ? std::numeric_limits<long long>::max() / 4 : std::atoll(digits.c_str());
  if (negative) expected = -expected;
  if (expected > std::numeric_limits<std::int32_t>::max()) expected = std::numeric_limits<std::int32_t>::max();
  if (expected < std::numeric_limits<std::int32_t>::min()) expected = std::numeric_limits<std::int32_t>::min();
  Require(got == expected, "ParseInt matches the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The settings file's names: code page 932 "ルポモセーバーの情報" and INTERVAL.
  std::string section = "\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1";
  std::string key = "INTERVAL", value = "30", contents = input;
  const std::size_t a = input.find('\0');
  const std::size_t b = a == std::string::npos ? a : input.find('\0', a + 1);
  const std::size_t c = b == std::string::npos ? b : input.find('\0', b + 1);
  if (c != std::string::npos) {
    section = input.substr(0, a);
    key = input.substr(a + 1, b - a - 1);
    value = input.substr(b + 1, c - b - 1);
    contents = input.substr(c + 1);
  }

  CheckParseInt(value);
  const std::optional<std::string> before = FindValue(contents, section, key);
  const std::string written = WithValue(contents, section, key, value);
  if (!WritableSection(section) || !WritableKey(key) || !WritableValue(value)) return 0;

  const std::optional<std::string> readBack = FindValue(written, section, key);
  Require(readBack && *readBack == value, "the written value reads back");
  Require(WithValue(written, section, key, value) == written, "writing the same value again changes nothing");

  std::string eol = "\r\n";
  if (contents.find("\r\n") == std::string::npos && contents.find('\n') != std::string::npos) eol = "\n";
  const Change change = Difference(contents, written);
  if (change.Removed.empty() && change.Added.empty()) {
    Require(before && *before == value, "a write that changes nothing had the value already");
  } else {
    Require(AllowedChange(change, section, key, value, eol), "every other line is kept byte for byte");
  }

  for (const auto& [probeSection, probeKey] : Probes(contents)) {
    if (Folded(probeSection) == Folded(section) && Folded(probeKey) == Folded(key)) continue;
    Require(FindValue(contents, probeSection, probeKey) == FindValue(written, probeSection, probeKey),
            "no other key changes");
  }
  return 0;
}

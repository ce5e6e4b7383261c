/*
 * Turns the command line into RenderOptions, or throws a usage error that carries its own exit
 * status. ParseOptions walks the arguments once, splits each into flag and value and hands numbers
 * to the small parsers above it. Those reject bad text and check ranges in 64 bits before
 * narrowing. Rules that involve two options wait until the loop is over, so the order of options
 * does not matter.
 */
#include "Options.h"

#include <limits>
#include <set>

#include "core/CommandLine.h"

namespace rupomo::render {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Only builds the error; the caller has to throw it.
RenderError Usage(const std::string& message) { return RenderError(message, kExitUsage); }

std::string Quoted(const std::string& flag, const std::string& value) { return flag + " '" + value + "'"; }

// Plain decimal digits only; anything longer than 10 digits is out of range
// anyway, which keeps the sum below 2^63. (The program's other integer
// readers, side by side: core/IniFile.h.)
std::optional<std::int64_t> ParseDigits(const std::string& text) {
  if (text.empty() || text.size() > 10) {
    // Too many digits still count as a number, so that the caller's range check complains and not
    // its format check: 12345678901 returns the largest value, while 12345678901x returns nothing.
    if (text.size() > 10 && text.find_first_not_of("0123456789") == std::string::npos) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Both limits are inclusive. The maximum must not exceed the 32-bit range, or the cast at the end
// would lose bits.
std::int32_t ParseCount(const std::string& flag, const std::string& text, std::int64_t minimum,
                        std::int64_t maximum = kInt32Max) {
  auto value = ParseDigits(text);
  if (!value || *value < minimum || *value > maximum) {
    throw Usage(Quoted(flag, text) + ": expected a whole number from " + std::to_string(minimum) + " to " +
                std::to_string(maximum));
  }
  return static_cast<std::int32_t>(*value);
}

void ParseSize(const std::string& text, RenderOptions& options) {
  // Splits at the first x in either case. In 10x20x30 the height text is 20x30, which ParseDigits
  // refuses, and so is the empty height of 10x.
  auto x = text.find_first_of("xX");
  std::optional<std::int64_t> width, height;
  if (x != std::string::npos) {
    width = ParseDigits(text.substr(0, x));
    height = ParseDigits(text.substr(x + 1));
  }
  if (!width || !height) throw Usage(Quoted("--size", text) + ": expected WIDTHxHEIGHT, e.g. 1280x720");
  // Has to come before the casts, because a side may still be a 64-bit value here.
  CheckDesktopSize(*width, *height, Quoted("--size", text));
  options.Width = static_cast<std::int32_t>(*width);
  options.Height = static_cast<std::int32_t>(*height);
}

}  // namespace

// The sides are checked before the product is formed: ParseDigits can return the largest 64-bit
// value, and multiplying that would overflow. The parameter what opens the message and names the
// source of the size.
void CheckDesktopSize(std::int64_t width, std::int64_t height, const std::string& what) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw Usage(what + ": width and height must be 1 to " + std::to_string(kMaxSide));
  }
  if (width * height > kMaxPixels) throw Usage(what + ": more than " + std::to_string(kMaxPixels) + " pixels");
}

RenderOptions ParseOptions(const std::vector<std::string>& args) {
  RenderOptions options;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The length test also sends a bare -- into this branch, where it is reported as unknown.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (arg == "-h") {
        options.Help = true;
        return options;
      }
      if (!arg.empty() && arg[0] == '-') throw Usage("unknown option '" + arg + "'");
      throw Usage("unexpected argument '" + arg + "'");
    }
    std::string flag = arg;
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign, so --trace=a=b gives the value a=b.
    if (auto equals = arg.find('='); equals != std::string::npos) {
      flag = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    if (flag == "--help") {
      if (inlineValue) throw Usage("--help takes no value");
      // Returns at once: later arguments are not looked at, and the rules after the loop are not
      // applied. Errors in earlier arguments have been thrown already.
      options.Help = true;
      return options;
    }
    static const std::set<std::string> kValued = {"--size", "--desktop", "--frequency", "--ticks",
                                                  "--trace", "--png",     "--every",     "--gif",
                                                  "--memory-every", "--scale"};
    if (kValued.count(flag) == 0) throw Usage("unknown option '" + flag + "'");
    // Tested on the name without its value, so --ticks=5 and --ticks 5 count as the same option.
    if (!seen.insert(flag).second) throw Usage(flag + " given twice");

    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      // Taking the value moves i on, so the loop does not read it as an option. A following
      // argument that starts with two dashes is not taken: --trace --png out reports that --trace
      // needs a value. A single dash is accepted, as --trace - requires.
      value = args[++i];
    }
    // Also catches an empty inline value, as in --gif= with nothing after it.
    if (value.empty()) throw Usage(flag + " needs a value");

    if (flag == "--size") {
      ParseSize(value, options);
    } else if (flag == "--desktop") {
      options.DesktopFile = value;
    } else if (flag == "--frequency") {
      options.Frequency = ParseCount(flag, value, 1);
    } else if (flag == "--ticks") {
      options.Ticks = ParseCount(flag, value, 0);
    } else if (flag == "--trace") {
      options.TraceFile = value;
    } else if (flag == "--png") {
      options.PngDir = value;
    } else if (flag == "--every") {
      options.Every = ParseCount(flag, value, 1);
    } else if (flag == "--scale") {
      options.Scale = ParseCount(flag, value, 1, kMaxScale);
    } else if (flag == "--memory-every") {
      options.MemoryEvery = ParseCount(flag, value, 1);
    } else {
      // Only --gif is left here; a name newly added to kValued needs its own branch above, or its
      // value would land in GifFile.
      options.GifFile = value;
    }
  }
  if (seen.count("--size") && seen.count("--desktop")) throw Usage("--size and --desktop cannot be used together");
  // Looks at what was given, not at the value, so even --every 1 is refused without --png.
  if (seen.count("--every") && options.PngDir.empty()) throw Usage("--every needs --png");
  if (!options.GifFile.empty() && options.Ticks == 0) throw Usage("--gif needs at least one tick");
  return options;
}

// The defaults and the scale limit are written out as text here, so a change to the options must
// be repeated by hand.
const char* UsageText() {
  return "Usage: rupomosaver-render [OPTIONS]\n"
         "Runs the saver on an in-memory desktop, tick by tick, and writes what it shows.\n"
         "\n"
         "Desktop (one of):\n"
         "  --size WxH        a built-in sample desktop of that size (default 1280x720)\n"
         "  --desktop FILE    a PNG picture to use as the desktop\n"
         "Run:\n"
         "  --frequency N     average ticks between two appearances, at least 1 (default 30)\n"
         "  --ticks N         number of timer ticks to run (default 300)\n"
         "  --scale N         the display's scale, 1 to 8: characters drawn N times as large,\n"
         "                    running on a desktop of 1/N the size (default 1)\n"
         "Output:\n"
         "  --trace FILE      every character and effect after each tick ('-' for standard output)\n"
         "  --png DIR         the window's picture as DIR/frame-NNNNNN.png\n"
         "  --every K         with --png: only every K-th tick (default 1)\n"
         "  --gif FILE        the whole run as an animated GIF at the timer's pace\n"
         "  --memory-every K  after every K-th tick, a line 'memory <tick> VmHWM <kB> VmRSS <kB>'\n"
         "                    on standard output (peak and current resident memory)\n"
         "  --help            this text\n"
         "\n"
         "Exit status: 0 done, 1 the saver reported an error, 2 bad options or files,\n"
         "130 interrupted (nothing is left behind).\n";
}

}  // namespace rupomo::render

// The command line: what each option sets, and the one-line message of each
// mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace rupomo::render {
namespace {

// An empty argument list has to yield a complete set of options, since the other tests name only
// the options they change and rely on these values for the rest.
TEST(OptionsTest, DefaultsWithoutArguments) {
  const RenderOptions options = ParseOptions({});
  EXPECT_FALSE(options.Help);
  EXPECT_EQ(options.Width, 1280);
  EXPECT_EQ(options.Height, 720);
  EXPECT_EQ(options.DesktopFile, "");
  EXPECT_EQ(options.Frequency, 30);
  EXPECT_EQ(options.Ticks, 300);
  EXPECT_EQ(options.TraceFile, "");
  EXPECT_EQ(options.PngDir, "");
  EXPECT_EQ(options.Every, 1);
  EXPECT_EQ(options.GifFile, "");
  // Zero here can only mean that the option was not given: --memory-every itself refuses 0 and
  // takes whole numbers from 1.
  EXPECT_EQ(options.MemoryEvery, 0);
  EXPECT_EQ(options.Scale, 1);
}

// Covers both spellings, the value as the next argument and the value after an equals sign, and
// uses values at the edges of the accepted ranges, such as frequency 1 and scale 8.
TEST(OptionsTest, EachOptionSetsItsValue) {
  const RenderOptions options =
      ParseOptions({"--size", "640x360", "--frequency", "1", "--ticks", "0", "--trace", "-", "--png", "out",
                    "--every", "2147483647"});
  EXPECT_EQ(options.Width, 640);
  EXPECT_EQ(options.Height, 360);
  EXPECT_EQ(options.Frequency, 1);
  EXPECT_EQ(options.Ticks, 0);
  // A lone dash is a value, not an option. Only a following argument such as --ticks makes --trace
  // report a missing value.
  EXPECT_EQ(options.TraceFile, "-");
  EXPECT_EQ(options.PngDir, "out");
  // The largest 32-bit signed value still passes, and --every is accepted here because --png is
  // given too.
  EXPECT_EQ(options.Every, 2147483647);

  const RenderOptions other =
      ParseOptions({"--desktop=shot.png", "--gif=run.gif", "--ticks=007", "--memory-every", "100000", "--scale", "8"});
  EXPECT_EQ(other.DesktopFile, "shot.png");
  EXPECT_EQ(other.MemoryEvery, 100000);
  EXPECT_EQ(other.GifFile, "run.gif");
  // Leading zeros are allowed, so 007 reads as 7.
  EXPECT_EQ(other.Ticks, 7);
  EXPECT_EQ(other.Scale, 8);

  // A capital X separates the sizes as well. 16384 times 2048 is exactly 33554432 pixels, so this
  // also shows that the pixel limit itself is still accepted.
  const RenderOptions limits = ParseOptions({"--size", "16384X2048"});
  EXPECT_EQ(limits.Width, 16384);
  EXPECT_EQ(limits.Height, 2048);
}

// Had the parser read on after --help, --bogus would raise an error. Valid options before --help
// do no harm.
TEST(OptionsTest, HelpStopsReadingTheRest) {
  EXPECT_TRUE(ParseOptions({"--help"}).Help);
  EXPECT_TRUE(ParseOptions({"-h"}).Help);
  EXPECT_TRUE(ParseOptions({"--ticks", "5", "--help", "--bogus"}).Help);
}

// Each argument list must raise a RenderError with exactly this text and the usage exit status.
TEST(OptionsTest, MistakesAreNamedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Sizes are judged in steps. Text that is not two runs of digits gets the format message, so
  // -5x9 fails there; then each side is checked against 1 to 16384, then the product against the
  // pixel limit. A width too long for 32 bits still gets the range message. The --every 0 case
  // adds --png so that only the number is wrong.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"run.gif"}, "unexpected argument 'run.gif'"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--ticks"}, "--ticks needs a value"},
      {{"--trace", "--ticks", "5"}, "--trace needs a value"},
      {{"--gif="}, "--gif needs a value"},
      {{"--size", "1280"}, "--size '1280': expected WIDTHxHEIGHT, e.g. 1280x720"},
      {{"--size", "x720"}, "--size 'x720': expected WIDTHxHEIGHT, e.g. 1280x720"},
      {{"--size", "12.5x9"}, "--size '12.5x9': expected WIDTHxHEIGHT, e.g. 1280x720"},
      {{"--size", "-5x9"}, "--size '-5x9': expected WIDTHxHEIGHT, e.g. 1280x720"},
      {{"--size", "0x720"}, "--size '0x720': width and height must be 1 to 16384"},
      {{"--size", "640x0"}, "--size '640x0': width and height must be 1 to 16384"},
      {{"--size", "16385x10"}, "--size '16385x10': width and height must be 1 to 16384"},
      {{"--size", "99999999999999x10"}, "--size '99999999999999x10': width and height must be 1 to 16384"},
      {{"--size", "16384x16384"}, "--size '16384x16384': more than 33554432 pixels"},
      {{"--frequency", "0"}, "--frequency '0': expected a whole number from 1 to 2147483647"},
      {{"--frequency", "-3"}, "--frequency '-3': expected a whole number from 1 to 2147483647"},
      {{"--frequency", "2147483648"}, "--frequency '2147483648': expected a whole number from 1 to 2147483647"},
      {{"--ticks", "-1"}, "--ticks '-1': expected a whole number from 0 to 2147483647"},
      {{"--ticks", "12abc"}, "--ticks '12abc': expected a whole number from 0 to 2147483647"},
      {{"--ticks", " 5"}, "--ticks ' 5': expected a whole number from 0 to 2147483647"},
      {{"--ticks", "+5"}, "--ticks '+5': expected a whole number from 0 to 2147483647"},
      {{"--every", "0", "--png", "out"}, "--every '0': expected a whole number from 1 to 2147483647"},
      {{"--memory-every", "0"}, "--memory-every '0': expected a whole number from 1 to 2147483647"},
      {{"--scale", "0"}, "--scale '0': expected a whole number from 1 to 8"},
      {{"--scale", "9"}, "--scale '9': expected a whole number from 1 to 8"},
      {{"--ticks", "5", "--ticks", "6"}, "--ticks given twice"},
      {{"--size", "64x64", "--desktop", "a.png"}, "--size and --desktop cannot be used together"},
      {{"--every", "5"}, "--every needs --png"},
      {{"--gif", "a.gif", "--ticks", "0"}, "--gif needs at least one tick"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    try {
      ParseOptions(c.args);
      // This records a failure without leaving the loop, so one accepted mistake does not hide the
      // cases after it.
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const RenderError& error) {
      EXPECT_EQ(error.what(), c.message) << joined;
      EXPECT_EQ(error.Status, kExitUsage) << joined;
    }
  }
}

}  // namespace
}  // namespace rupomo::render

/*
 * Pins down how the command line turns into a run mode, a window number and the options of a hack
 * run. The raw text is first split into parameters; RunModeFor, SettingsOwnerFor and
 * PreviewWindowFor then read that list, while ParseHackCommandLine also takes the value of an
 * environment variable. The tests are tables of input and expected result, so a new rule usually
 * means a new row. Rows that must be refused matter as much as those accepted, since they mark
 * where each syntax ends.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace rupomo {
namespace {

// One parameter list, without the program name, and the mode it must select.
struct ModeCase {
  std::vector<std::string> params;
  TRunMode expected;
};

class RunModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModeTest, FirstParameterChoosesTheMode) {
  EXPECT_EQ(RunModeFor(GetParam().params), GetParam().expected);
}

// The rows fix these rules: "/" and "-" are equal, case does not matter, and blanks or control
// characters around the switch are dropped, though not inside it ("/ S" is Settings). A colon may
// follow the preview letter, even with nothing after it, but "/p1234" is no preview switch. No
// parameters, or a first one that is not recognised, lead to Settings.
INSTANTIATE_TEST_SUITE_P(
    Switches, RunModeTest,
    ::testing::Values(ModeCase{{}, TRunMode::Settings}, ModeCase{{"/S"}, TRunMode::Saver},
                      ModeCase{{"/s"}, TRunMode::Saver}, ModeCase{{"-S"}, TRunMode::Saver},
                      ModeCase{{" -S "}, TRunMode::Saver}, ModeCase{{"\t/s\x01"}, TRunMode::Saver},
                      ModeCase{{"/s", "extra", "words"}, TRunMode::Saver}, ModeCase{{"/A"}, TRunMode::Password},
                      ModeCase{{"-a", "123"}, TRunMode::Password}, ModeCase{{"/p", "123"}, TRunMode::Preview},
                      ModeCase{{"-P"}, TRunMode::Preview}, ModeCase{{"/C"}, TRunMode::Settings},
                      ModeCase{{"-c"}, TRunMode::Settings}, ModeCase{{"/c:1234"}, TRunMode::Settings},
                      ModeCase{{"/x"}, TRunMode::Settings}, ModeCase{{"-S1"}, TRunMode::Settings},
                      ModeCase{{"S"}, TRunMode::Settings}, ModeCase{{""}, TRunMode::Settings},
                      ModeCase{{"/ S"}, TRunMode::Settings}, ModeCase{{"//S"}, TRunMode::Settings},
                      ModeCase{{"/p:1234"}, TRunMode::Preview}, ModeCase{{"-P:"}, TRunMode::Preview},
                      ModeCase{{"/p1234"}, TRunMode::Settings}),
    [](const ::testing::TestParamInfo<ModeCase>& param) {
      // GoogleTest wants unique names made of letters, digits and underscores. The index keeps
      // apart rows whose text becomes the same: "/S" and "-S" turn into Case1__S and Case3__S.
      std::string name = "Case" + std::to_string(param.index) + "_";
      for (const std::string& p : param.param.params) {
        // The cast matters because isalnum is undefined for a negative char.
        for (char c : p) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(SettingsOwnerForTest, TheWindowAfterTheSettingsSwitchsColon) {
  struct Case {
    std::vector<std::string> params;
    std::int32_t owner;
  };
  // Zero stands for no owner, so a bad number and a missing one look alike. The number must follow
  // the colon directly: "/c" with a separate "1234" gives 0, unlike the preview switch. 2147483647
  // is the largest value taken, and one more gives 0.
  const Case cases[] = {
      {{"/c:1234"}, 1234},       {{"-C:66090"}, 66090}, {{" /c:0x1a2 "}, 0x1a2}, {{"/c:2147483647"}, INT32_MAX},
      {{"/c:2147483648"}, 0},    {{"/c:0"}, 0},         {{"/c:"}, 0},           {{"/c:12x"}, 0},
      {{"/c:-5"}, 0},            {{"/c"}, 0},           {{"/c", "1234"}, 0},    {{"/s:1234"}, 0},
      {{"/p", "1234"}, 0},       {{"c:1234"}, 0},       {{}, 0},
  };
  for (const Case& c : cases) {
    // front() is undefined on an empty vector, hence the substitute label for the row without
    // parameters.
    EXPECT_EQ(SettingsOwnerFor(c.params), c.owner) << (c.params.empty() ? "(none)" : c.params.front());
  }
}

TEST(ParametersFromCommandLineTest, SplitsOnBlanksAndControlCharactersAndDropsTheProgram) {
  struct Case {
    std::string raw;
    std::vector<std::string> expected;
  };
  // Quotes group text without ending a parameter, so a"b c"d becomes the single "ab cd", and an
  // empty pair still yields an empty parameter. Outside quotes a control character separates just
  // as a blank does, which is why \x01 splits "/c:1234" from "x".
  const Case cases[] = {
      {"", {}},
      {"saver.scr", {}},
      {"saver.scr /s", {"/s"}},
      {"\"C:\\Program Files\\saver.scr\" /p 123", {"/p", "123"}},
      {"saver.scr  \t/c:1234\x01x", {"/c:1234", "x"}},
      {"saver.scr \" /s \"", {" /s "}},
      {"saver.scr a\"b c\"d", {"ab cd"}},
      {"saver.scr \"\" /s", {"", "/s"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParametersFromCommandLine(c.raw), c.expected) << c.raw;
  }
}

// Splitting keeps the quoted blanks, giving " /S ", so this passes only because RunModeFor trims
// its parameter. It guards the two functions working together.
TEST(ParametersFromCommandLineTest, AQuotedBlankAroundTheSwitchStillStartsTheSaver) {
  EXPECT_EQ(RunModeFor(ParametersFromCommandLine("RupomoSaver.scr \" /S \"")), TRunMode::Saver);
}

TEST(PreviewWindowForTest, TheWindowAfterTheSwitchOrItsColon) {
  struct Case {
    std::vector<std::string> params;
    std::optional<std::int32_t> window;
  };
  // The number comes either from the next parameter or from behind the colon, in decimal or
  // hexadecimal. Zero, negative, malformed and too large numbers all give an empty optional, as
  // does a switch other than preview.
  const Case cases[] = {
      {{"/p", "1234"}, 1234},
      {{"-P", " 66006 ", "more"}, 66006},
      {{"/p:1234"}, 1234},
      {{" -p:0x1a2B"}, 0x1a2b},
      {{"/p", "0x7FFFFFFF"}, 0x7FFFFFFF},
      {{"/p"}, {}},
      {{"/p:"}, {}},
      {{"/p", ""}, {}},
      {{"/p", "0"}, {}},
      {{"/p", "-5"}, {}},
      {{"/p", "12ab"}, {}},
      {{"/p", "4294967296"}, {}},
      {{"/s", "1234"}, {}},
      {{"/c:1234"}, {}},
      {{"/p1234"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets make empty parameters and stray blanks visible in a failure message: "/p" followed
    // by an empty text prints as [/p][].
    for (const std::string& p : c.params) joined += "[" + p + "]";
    EXPECT_EQ(PreviewWindowFor(c.params), c.window) << joined;
  }
}

TEST(ParseHackCommandLineTest, ReadsTheDaemonsSwitches) {
  // The last two members have defaults so that rows not concerned with them can leave them out.
  struct Case {
    std::vector<std::string> params;
    const char* environment;
    bool hack;
    std::int32_t window;
    std::optional<std::int32_t> interval;
    std::optional<std::int32_t> frequency;
    bool noSettingsFile = false;
    std::optional<std::int32_t> scale = {};
  };
  // A --window-id beats the environment: 0x2c00003 wins over 0x10. When --scale is repeated the
  // last one counts, and unknown switches such as "-fps" are passed over without an error. A
  // frequency too large for 32 bits is capped at INT32_MAX instead of refused. Unlike the mode
  // letters, these switches are case-sensitive, so "-ROOT" does not start a hack run.
  const Case cases[] = {
      {{"-root"}, "0x1a00007", true, 0x1a00007, {}, {}},
      // XScreenSaver's command for sliders at their defaults, and off them.
      {{"--root", "--no-settings-file"}, "0x1a00007", true, 0x1a00007, {}, {}, true},
      {{"--root", "--no-settings-file", "--frequency", "9"}, "0x10", true, 0x10, {}, 9, true},
      {{"-root", "-interval", "8", "-no-settings-file", "--window-id", "0x2c00003"}, "0x10", true, 0x2c00003, 8, {},
       true},
      {{"--root", "--no-settings-file=yes"}, "0x10", true, 0x10, {}, {}, false},
      {{"--root"}, "27262983", true, 27262983, {}, {}},
      {{"--root", "--interval", "50", "--frequency", "7"}, "0x10", true, 0x10, 50, 7},
      // The settings preview appends its window after the configured command.
      {{"--root", "--interval", "5", "--window-id", "0x2c00003"}, "0x10", true, 0x2c00003, 5, {}},
      {{"--root", "--window-id", "0x2c00003"}, nullptr, true, 0x2c00003, {}, {}},
      {{"-window-id", "123", "-frequency", "+9"}, nullptr, true, 123, {}, 9},
      {{"--window-id", "0X7FFFFFFF", "-fps", "--interval", "0"}, nullptr, true, 0x7FFFFFFF, 0, {}},
      {{"--root", "--interval", "-4", "--frequency", "99999999999"}, "1", true, 1, -4, INT32_MAX},
      {{"--root", "--scale", "2"}, "0x10", true, 0x10, {}, {}, false, 2},
      {{"-window-id", "7", "-scale", "8", "--scale", "1"}, nullptr, true, 7, {}, {}, false, 1},
      // Anything else is the switch table's.
      {{"/s", "--root"}, "0x10", false, 0, {}, {}},
      {{"-ROOT"}, "0x10", false, 0, {}, {}},
      {{"root"}, "0x10", false, 0, {}, {}},
      {{"--interval", "5"}, "0x10", false, 0, {}, {}},
      {{}, "0x10", false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const THackCommandLine hack = ParseHackCommandLine(c.params, c.environment);
    const std::string name = c.params.empty() ? "(none)" : c.params.front();
    EXPECT_EQ(hack.Hack, c.hack) << name;
    // Rows that are not a hack run must leave the error empty too, and their window stays 0.
    EXPECT_EQ(hack.Error, "") << name;
    EXPECT_EQ(hack.Window, c.window) << name;
    EXPECT_EQ(hack.Interval, c.interval) << name;
    EXPECT_EQ(hack.Frequency, c.frequency) << name;
    EXPECT_EQ(hack.NoSettingsFile, c.noSettingsFile) << name;
    EXPECT_EQ(hack.Scale, c.scale) << name;
  }
}

TEST(ParseHackCommandLineTest, SaysWhyItCannotRun) {
  struct Case {
    std::vector<std::string> params;
    const char* environment;
    const char* error;
  };
  // An unset and an empty variable give the same message, while a value that is present but
  // unusable is quoted back. 0x80000000 fails because it is one above INT32_MAX. The message
  // repeats the switch as typed, with one dash or two, and a missing value is told apart from a
  // bad one.
  const Case cases[] = {
      {{"-root"}, nullptr, "no window to draw on: XSCREENSAVER_WINDOW is not set"},
      {{"-root"}, "", "no window to draw on: XSCREENSAVER_WINDOW is not set"},
      {{"-root"}, "0x", "XSCREENSAVER_WINDOW is not a window id: '0x'"},
      {{"-root"}, "12ab", "XSCREENSAVER_WINDOW is not a window id: '12ab'"},
      {{"-root"}, "0", "XSCREENSAVER_WINDOW is not a window id: '0'"},
      {{"-root"}, "0x80000000", "XSCREENSAVER_WINDOW is not a window id: '0x80000000'"},
      {{"--window-id"}, nullptr, "--window-id needs a value"},
      {{"--window-id", "-5"}, nullptr, "not a window id: '-5'"},
      {{"--root", "--frequency"}, "0x10", "--frequency needs a value"},
      {{"--root", "--interval", "30ms"}, "0x10", "--interval needs a whole number, not '30ms'"},
      {{"--root", "--scale", "0"}, "0x10", "--scale needs a whole number from 1 to 8, not '0'"},
      {{"--root", "--scale", "9"}, "0x10", "--scale needs a whole number from 1 to 8, not '9'"},
      {{"--root", "-scale", "2x"}, "0x10", "-scale needs a whole number from 1 to 8, not '2x'"},
      {{"--root", "--scale"}, "0x10", "--scale needs a value"},
  };
  for (const Case& c : cases) {
    const THackCommandLine hack = ParseHackCommandLine(c.params, c.environment);
    // Hack stays true on failure: the command line was recognised as a hack run, and Error says
    // why it cannot go ahead.
    EXPECT_TRUE(hack.Hack);
    EXPECT_EQ(hack.Error, c.error);
  }
}

}  // namespace
}  // namespace rupomo

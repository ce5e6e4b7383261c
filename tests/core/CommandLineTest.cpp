#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace rupomo {
namespace {

struct ModeCase {
  std::vector<std::string> params;
  TRunMode expected;
};

class RunModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModeTest, FirstParameterChoosesTheMode) {
  EXPECT_EQ(RunModeFor(GetParam().params), GetParam().expected);
}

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
                      ModeCase{{"/ S"}, TRunMode::Settings}, ModeCase{{"//S"}, TRunMode::Settings}),
    [](const ::testing::TestParamInfo<ModeCase>& param) {
      std::string name = "Case" + std::to_string(param.index) + "_";
      for (const std::string& p : param.param.params) {
        for (char c : p) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(ParametersFromCommandLineTest, SplitsOnBlanksAndControlCharactersAndDropsTheProgram) {
  struct Case {
    std::string raw;
    std::vector<std::string> expected;
  };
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

TEST(ParametersFromCommandLineTest, AQuotedBlankAroundTheSwitchStillStartsTheSaver) {
  EXPECT_EQ(RunModeFor(ParametersFromCommandLine("RupomoSaver.scr \" /S \"")), TRunMode::Saver);
}

}  // namespace
}  // namespace rupomo

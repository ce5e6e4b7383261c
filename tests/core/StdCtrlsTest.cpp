/*
 * Feeds StrToIntDef a table of strings with the fallback -1 and compares each result, covering
 * decimal and $-prefixed hexadecimal text, signs and the 32-bit limits.
 */
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rupomo {
namespace {

TEST(StrToIntDefTest, AcceptsWhatTheRunTimeAccepts) {
  struct Case {
    std::string text;
    std::int32_t expected;
  };
  // Leading spaces are accepted, while a trailing space or a leading tab gives the fallback; -$10
  // is hexadecimal 16 negated.
  const Case cases[] = {
      {"30", 30},          {"007", 7},          {"  42", 42},          {"-3", -3},          {"+8", 8},
      {"$1F", 31},         {"$ff", 255},        {"-$10", -16},         {"$FFFFFFFF", -1},   {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Not integers: the fallback.
      {"", -1},            {" ", -1},           {"12 ", -1},           {"1x", -1},          {"abc", -1},
      {"-", -1},           {"$", -1},           {"$G", -1},            {"2147483648", -1},  {"$100000000", -1},
      {"1.5", -1},         {"\t5", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToIntDef(c.text, -1), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace rupomo

// Compiled into every test program that uses the X11 test support (an
// interface source of that library): the private session bus (SessionBus.h)
// is in place before the first test, also for GTK inside the test program.
#include <gtest/gtest.h>

#include "SessionBus.h"

namespace {

class PrivateSessionBusEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { rupomo::x11test::UsePrivateSessionBus(); }
};

[[maybe_unused]] ::testing::Environment* const privateSessionBusEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBusEnvironment);

}  // namespace

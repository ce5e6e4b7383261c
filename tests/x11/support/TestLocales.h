// Locales for the language tests. A machine set up in English has generated
// neither Japanese nor American English; tests that need them point LOCPATH
// at a folder of their own.
#pragma once

#include <string>

namespace rupomo::x11test {

// The folder (for LOCPATH) that holds ja_JP.UTF-8 and en_US.UTF-8, built
// with localedef the first time a test asks for it and kept: the one that
// RUPOMO_TEST_LOCALES names, else one in the build tree. "" when they
// cannot be built (the locales package is missing).
std::string TestLocaleFolder();

}  // namespace rupomo::x11test

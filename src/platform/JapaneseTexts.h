// The program's Japanese texts as a table built into the program, for the
// systems that have no gettext: the Windows program and the headless
// platform. The table is made from po/ja.po, the catalogue that Linux
// reads through gettext, when the build is configured.
#pragma once

#include <string>

namespace rupomo::platform {

// The Japanese of a text given by its English wording (its message id), or
// the English text itself when the catalogue has none.
std::string JapaneseText(const std::string& english);

}  // namespace rupomo::platform

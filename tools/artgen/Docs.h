// Pictures of the artwork for people: the contact sheet and one animated
// GIF per behaviour kind.
#pragma once

#include <string>

namespace artgen {

// Writes contact-sheet.png and kind-1.gif to kind-8.gif into `dir`.
void WriteDocPictures(const std::string& dir);

}  // namespace artgen

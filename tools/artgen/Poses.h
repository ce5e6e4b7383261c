// The 27 poses of the character sheet, in image-index order.
#pragma once

#include <vector>

#include "Figure.h"

namespace artgen {

// Index 0 of the result is image 1 of the sheet.
std::vector<Pose> CharacterPoses();

}  // namespace artgen

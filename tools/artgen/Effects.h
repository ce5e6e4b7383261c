// The nine 16 x 16 effect particles, drawn from circles, rings and stars.
#pragma once

#include <vector>

#include "Image.h"

namespace artgen {

constexpr int kEffectSize = 16;

// Index 0 of the result is effect image 1.
std::vector<IndexedImage> EffectFrames();

}  // namespace artgen

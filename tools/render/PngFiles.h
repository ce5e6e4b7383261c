// PNG pictures in and out, through libpng's simplified interface.
#pragma once

#include <cstdio>
#include <string>

#include "Image.h"
#include "OutputFiles.h"

namespace rupomo::render {

// Any PNG colour type and depth, as 8-bit RGB; transparent parts are laid
// over black. Sides beyond the renderer's limits are refused before the
// pixels are read. Throws FileError.
Image ReadPng(const std::string& path);

// 8-bit RGB, written fast rather than small (a run writes many frames).
// Throws FileError.
void WritePng(std::FILE* file, const Image& image);

}  // namespace rupomo::render

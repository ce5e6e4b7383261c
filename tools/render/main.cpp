// rupomosaver-render: runs the saver offline and writes what it shows as a
// trace, PNG frames or an animated GIF. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "Render.h"

int main(int argc, char** argv) {
  rupomo::render::CatchInterrupts();
  std::vector<std::string> args(argv + 1, argv + argc);
  return rupomo::render::RunRenderer(args, stdout, stderr);
}

// rupomo-artgen: draws the character sheet and the effects sheet.
//   rupomo-artgen --assets DIR [--docs DIR]   write the sheets (and previews)
//   rupomo-artgen --check DIR                 compare DIR's sheets with a fresh drawing
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Docs.h"
#include "Sheets.h"

namespace {

const char* const kCharFile = "/RupomoSaver.bmp";
const char* const kEffectFile = "/Effect.bmp";

// A file that cannot be opened reads as empty, so Check reports a missing sheet as differing
// instead of failing.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held before; a failed open shows up in the same stream test as a failed
// write.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Compares whole files byte by byte with sheets drawn in memory and writes nothing to disk. Both
// files are looked at even when the first differs, so one run names every stale sheet. The result
// is the exit status.
int Check(const std::string& dir) {
  int differing = 0;
  const std::pair<std::string, std::vector<std::uint8_t>> files[] = {
      {dir + kCharFile, artgen::CharacterSheetBmp()}, {dir + kEffectFile, artgen::EffectSheetBmp()}};
  for (const auto& [path, fresh] : files) {
    if (ReadFile(path) != fresh) {
      std::fprintf(stderr, "%s differs from what the generator draws now; run the artgen-update target\n",
                   path.c_str());
      ++differing;
    }
  }
  return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets;
  std::string docs;
  std::string check;
  // Arguments are taken in pairs, and the bound i + 1 < argc keeps the value's index inside argv.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--assets") assets = argv[i + 1];
    else if (flag == "--docs") docs = argv[i + 1];
    else if (flag == "--check") check = argv[i + 1];
  }
  // Previews come only with the sheets, so --docs alone ends here too.
  if (assets.empty() && check.empty()) {
    std::fprintf(stderr, "usage: %s --assets DIR [--docs DIR] | --check DIR\n", argv[0]);
    return 2;
  }
  try {
    // --check wins over --assets: when both are given, nothing is written.
    if (!check.empty()) return Check(check);
    WriteFile(assets + kCharFile, artgen::CharacterSheetBmp());
    WriteFile(assets + kEffectFile, artgen::EffectSheetBmp());
    if (!docs.empty()) artgen::WriteDocPictures(docs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rupomo-artgen: %s\n", e.what());
    return 1;
  }
  return 0;
}

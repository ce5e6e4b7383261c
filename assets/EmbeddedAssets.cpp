#include "EmbeddedAssets.h"

#include <cstddef>

namespace rupomo::assets {
namespace detail {
// Defined in the file that the build generates from the committed sheets.
extern const unsigned char kCharacterSheet[];
extern const std::size_t kCharacterSheetSize;
extern const unsigned char kEffectSheet[];
extern const std::size_t kEffectSheetSize;
}  // namespace detail

std::vector<std::uint8_t> EmbeddedBitmap(const std::string& name) {
  if (name == "RUPOMOSAVER") {
    return {detail::kCharacterSheet, detail::kCharacterSheet + detail::kCharacterSheetSize};
  }
  if (name == "EFFECT") return {detail::kEffectSheet, detail::kEffectSheet + detail::kEffectSheetSize};
  return {};
}

}  // namespace rupomo::assets

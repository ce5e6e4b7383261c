#include "EmbeddedAssets.h"

namespace rupomo::assets {

std::vector<std::uint8_t> EmbeddedBitmap(const std::string&) { return {}; }

}  // namespace rupomo::assets

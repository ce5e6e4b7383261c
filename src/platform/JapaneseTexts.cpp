#include "platform/JapaneseTexts.h"

namespace rupomo::platform {
namespace {

struct CatalogueEntry {
  const char* English;
  const char* Japanese;
};

// {msgid, msgstr} of every translated entry of po/ja.po.
constexpr CatalogueEntry kJapaneseCatalogue[] = {
#include "platform/JapaneseCatalogue.inc"
};

}  // namespace

std::string JapaneseText(const std::string& english) {
  for (const CatalogueEntry& entry : kJapaneseCatalogue)
    if (english == entry.English) return entry.Japanese;
  return english;
}

}  // namespace rupomo::platform

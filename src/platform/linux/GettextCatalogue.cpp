// gettext lookups in the user's message locale. See GettextCatalogue.h.
#include "GettextCatalogue.h"

#include <libintl.h>
#include <sys/stat.h>

namespace rupomo::platform::linuxdesktop {

std::string CatalogueFolder(const std::string& exePath, const std::string& relativeInstalled) {
  const std::string::size_type slash = exePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : exePath.substr(0, slash);
  const std::string beside = folder + "/locale";
  struct stat status {};
  if (stat(beside.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return beside;
  return folder + "/" + relativeInstalled;
}

GettextCatalogue::GettextCatalogue(const std::string& folder) {
  bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");  // the interface's texts are UTF-8
  // LC_ALL, then LC_MESSAGES, then LANG: the message category alone. The
  // process stays in the "C" locale, where its numbers and GTK's stock texts
  // (the message box's "OK") stay as they are in every language.
  messages_ = newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(0));
}

GettextCatalogue::~GettextCatalogue() {
  if (messages_ != static_cast<locale_t>(0)) freelocale(messages_);
}

std::string GettextCatalogue::Translate(const std::string& english) const {
  // A locale the system does not have reads as "C": no translation.
  if (messages_ == static_cast<locale_t>(0)) return english;
  const locale_t before = uselocale(messages_);
  std::string text = dgettext(kTextDomain, english.c_str());
  uselocale(before);
  return text;
}

}  // namespace rupomo::platform::linuxdesktop

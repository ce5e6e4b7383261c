// The program's texts in the user's language on Linux, through gettext
// (libintl of the C library) and the catalogues built from po/*.po.
//
// Implements: finding the catalogues beside the program in the build tree
// or where the installation put them, and looking a text up in the user's
// message language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads
// them). Does not implement: any other part of the locale; the process
// keeps the "C" locale for numbers, character types and GTK's own texts.
#pragma once

#include <locale.h>

#include <string>

namespace rupomo::platform::linuxdesktop {

// The gettext domain: <folder>/<language>/LC_MESSAGES/rupomosaver.mo.
constexpr char kTextDomain[] = "rupomosaver";

// The folder of the catalogues for the program at exePath: "locale" beside
// it where that is a folder (the build tree), else the installed one, found
// from the program's own place so that a relocated installation finds its
// own (relativeInstalled is the path from the program's folder to it).
std::string CatalogueFolder(const std::string& exePath, const std::string& relativeInstalled);

class GettextCatalogue {
 public:
  explicit GettextCatalogue(const std::string& folder);
  ~GettextCatalogue();
  GettextCatalogue(const GettextCatalogue&) = delete;
  GettextCatalogue& operator=(const GettextCatalogue&) = delete;

  // The translation of a message id, or the id itself when the user's
  // language has none (or is the "C" locale, or is not installed).
  std::string Translate(const std::string& english) const;

 private:
  // The user's message locale, read from the environment once; the
  // process's own locale is left alone.
  locale_t messages_ = static_cast<locale_t>(0);
};

}  // namespace rupomo::platform::linuxdesktop

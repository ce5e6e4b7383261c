// The language of the Linux program's texts: which catalogue gettext picks
// from the locale variables, and where the program finds its catalogues.
// No display: the lookups alone, in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "GettextCatalogue.h"
#include "TempDir.h"
#include "TestLocales.h"

namespace rupomo::platform::linuxdesktop {
namespace {

constexpr char kJapaneseCaption[] = "ルポモセーバーの設定";
constexpr char kEnglishCaption[] = "RupomoSaver Settings";

// The variables of one case, "" for unset.
struct Locale {
  const char* Language;
  const char* All;
  const char* Messages;
  const char* Lang;
};

void Apply(const Locale& locale) {
  const std::pair<const char*, const char*> variables[] = {
      {"LANGUAGE", locale.Language}, {"LC_ALL", locale.All}, {"LC_MESSAGES", locale.Messages}, {"LANG", locale.Lang}};
  for (const auto& [name, value] : variables) {
    if (value[0] == '\0')
      unsetenv(name);
    else
      setenv(name, value, 1);
  }
}

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locales_ = x11test::TestLocaleFolder();
    ASSERT_FALSE(locales_.empty()) << "ja_JP.UTF-8 and en_US.UTF-8 cannot be built (package locales)";
    setenv("LOCPATH", locales_.c_str(), 1);
  }
  void TearDown() override {
    Apply({"", "", "", ""});
    unsetenv("LOCPATH");
  }
  std::string locales_;
};

// The usual precedence: LC_ALL, then LC_MESSAGES, then LANG choose the
// message locale; in any locale but "C" the LANGUAGE list comes first. A
// language with no catalogue, or a locale the system lacks, is English.
TEST_F(LanguageTest, TheMessageLocaleChoosesTheCatalogue) {
  struct Case {
    Locale Variables;
    bool Japanese;
  };
  const Case cases[] = {
      {{"", "", "", "ja_JP.UTF-8"}, true},
      {{"", "", "", "en_US.UTF-8"}, false},
      {{"", "", "", "C.UTF-8"}, false},
      {{"", "", "", ""}, false},
      {{"", "", "ja_JP.UTF-8", "en_US.UTF-8"}, true},
      {{"", "", "en_US.UTF-8", "ja_JP.UTF-8"}, false},
      {{"", "ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, true},
      {{"", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}, false},
      {{"", "C", "ja_JP.UTF-8", "ja_JP.UTF-8"}, false},
      {{"", "", "", "fr_FR.UTF-8"}, false},   // not on this system
      {{"", "", "", "ja_JP.EUC-JP"}, false},  // nor this one
      {{"ja", "", "", "en_US.UTF-8"}, true},
      {{"fr:ja", "", "", "en_US.UTF-8"}, true},
      {{"ja", "", "", "C"}, false},
  };
  for (const Case& c : cases) {
    const Locale& v = c.Variables;
    SCOPED_TRACE(std::string("LANGUAGE=") + v.Language + " LC_ALL=" + v.All + " LC_MESSAGES=" + v.Messages +
                 " LANG=" + v.Lang);
    Apply(v);
    GettextCatalogue catalogue(RUPOMO_CATALOGUES);
    EXPECT_EQ(catalogue.Translate(kEnglishCaption), c.Japanese ? kJapaneseCaption : kEnglishCaption);
  }
}

// Every Japanese text as the dialog, its message box and the notice show it.
TEST_F(LanguageTest, TheJapaneseCatalogueHoldsEveryText) {
  Apply({"", "", "", "ja_JP.UTF-8"});
  GettextCatalogue catalogue(RUPOMO_CATALOGUES);
  const std::pair<const char*, const char*> texts[] = {
      {"RupomoSaver", "ルポモセーバー"},
      {kEnglishCaption, kJapaneseCaption},
      {"MS Shell Dlg 2", "ＭＳ ゴシック"},
      {"Interval (milliseconds)", "インターバル（ミリ秒）"},
      {"Average appearance interval", "平均出現間隔"},
      {"Default", "標準"},
      {"Passwords are not supported.", "パスワードは使えません。"},
      {"The settings could not be saved.", "設定を保存できませんでした。"},
      {"OK", "OK"},  // not translated: the same in both
  };
  for (const auto& [english, japanese] : texts) EXPECT_EQ(catalogue.Translate(english), japanese);
}

// Beside the program in the build tree; else the installed folder, from the
// program's own place. A file named "locale" beside it (as /usr/bin/locale
// is) is no catalogue folder.
TEST(CatalogueFolderTest, BesideTheProgramElseTheInstalledOne) {
  testing::TempDir dir;
  const std::string folder = dir.Path().string();
  EXPECT_EQ(CatalogueFolder(folder + "/rupomosaver", "../../share/locale"), folder + "/../../share/locale");
  std::ofstream(folder + "/locale") << "a program";
  EXPECT_EQ(CatalogueFolder(folder + "/rupomosaver", "../../share/locale"), folder + "/../../share/locale");
  std::filesystem::remove(folder + "/locale");
  std::filesystem::create_directory(folder + "/locale");
  EXPECT_EQ(CatalogueFolder(folder + "/rupomosaver", "../../share/locale"), folder + "/locale");
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop

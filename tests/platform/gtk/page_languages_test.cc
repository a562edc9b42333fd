#include "platform/gtk/page_languages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "test_environment.h"

namespace brimvale::gtk {
namespace {

using Tags = std::vector<std::string>;

// A page formats numbers and dates with navigator.language: a tag Intl
// refuses ("C") breaks every such page of the window.
TEST(PageLanguages, TurnsLocaleNamesIntoLanguageTags) {
  struct Case {
    Tags names;
    Tags tags;
  };
  const Case cases[] = {
      {{"C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{}, {"en-US"}},
      {{"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}, {"zh-CN", "zh"}},
      {{"de_DE@euro", "de_DE", "de", "C"}, {"de-DE", "de"}},
      {{"sr_RS.UTF-8@latin", "sr_RS", "sr"}, {"sr-RS", "sr"}},
      {{"en_US.UTF-8", "en_US", "en_US", "en"}, {"en-US", "en"}},
      {{"1x", "a b", "fr"}, {"fr"}},
      // Names that are no language tag: a LANGUAGE entry, locale aliases.
      {{"portuguese", "pt_BR.UTF-8", "pt"}, {"pt-BR", "pt"}},
      {{"univ.utf8", "C"}, {"en-US"}},
      {{"zh_Hant_TW", "es_419", "ast_ES", "de_DE_x", "en_USA", "eng_1"}, {"zh-Hant-TW", "es-419", "ast-ES"}},
      // One tag for each language whatever its case.
      {{"zh_CN.UTF-8", "zh_cn", "ZH", "zh", "zh_Hant_TW", "zh_hant_tw"}, {"zh-CN", "ZH", "zh-Hant-TW"}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_languages(c.names), c.tags) << ::testing::PrintToString(c.names);
}

// Under a Latin-1 locale "\xe9" is a letter to <cctype>; a tag is ASCII
// whatever the locale.
TEST(PageLanguages, ReadsLettersAsAsciiUnderAnyLocale) {
  const std::filesystem::path locales = testing::sandbox_dir() / "locales";
  const std::filesystem::path compiled = locales / "fr_FR.ISO-8859-1";
  std::filesystem::create_directories(locales);
  const std::string compile = "localedef -c -i fr_FR -f ISO-8859-1 " + compiled.string() + " >/dev/null 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "localedef cannot build a Latin-1 locale here";
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  testing::set_env("LOCPATH", locales.string());
  const bool latin1 = std::setlocale(LC_CTYPE, "fr_FR.ISO-8859-1") != nullptr;
  testing::unset_env("LOCPATH");
  ASSERT_TRUE(latin1);
  const Tags tags = page_languages({"\xe9\xe9", "\xe9\xe9_FR", "fr_\xc9\xc9", "fr"});
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_EQ(tags, Tags{"fr"});
}

}  // namespace
}  // namespace brimvale::gtk

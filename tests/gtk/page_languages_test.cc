#include "platform/gtk/page_languages.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) EXPECT_EQ(page_languages(c.names), c.tags) << ::testing::PrintToString(c.names);
}

}  // namespace
}  // namespace brimvale::gtk

#include "support/case_mapping.h"

#include <gtest/gtest.h>

namespace brimvale::case_mapping {
namespace {

TEST(CaseMapping, FullUnicodeMappingBothWays) {
  struct Case {
    std::string text;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Telegram", "telegram", "TELEGRAM"},
      {"api_KEY_1", "api_key_1", "API_KEY_1"},
      {"ÄÖÜ Éé", "äöü éé", "ÄÖÜ ÉÉ"},
      {"ß", "ß", "SS"},                        // upper case grows
      {"İ", "i\xCC\x87", "İ"},                 // dotted capital I lower-cases to i + U+0307
      {"ı", "ı", "I"},                         // dotless i upper-cases to ASCII I
      {"ſ", "ſ", "S"},                         // long s upper-cases to ASCII S
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                // final sigma
      {"微信Bot", "微信bot", "微信BOT"},
      {"ﬃ", "ﬃ", "FFI"},                       // ligature expands to three letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
}

TEST(CaseMapping, InvalidUtf8IsDecodedLossilyFirst) {
  EXPECT_EQ(to_lower("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_upper("\xC3"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brimvale::case_mapping

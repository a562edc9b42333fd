/*
 * Tests the UTF-8 helpers: strict validation, lossy decoding to U+FFFD, cuts at character
 * boundaries from the front or the back, the length of the prefix holding only whole characters,
 * and trimming of Unicode white space.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

namespace brimvale::utf8 {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},           {"abc", true},         {"中文", true},
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xC0\xAF", false},  // overlong "/"
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},  // cut short
      {"\x80", false},      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.bytes), c.valid) << c.bytes;
}

// A truncated but so-far valid sequence becomes one U+FFFD, while bytes that can never begin a
// valid sequence, such as an overlong lead or a surrogate's bytes, are each replaced on their own.
TEST(Utf8, LossyDecodingReplacesEachMaximalBadPart) {
  struct Case {
    std::string bytes;
    std::string decoded;
  };
  const Case cases[] = {
      {"ok", "ok"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE4\xB8" "x", "\uFFFD" "x"},           // one U+FFFD for the truncated sequence
      {"\xF0\x9F\x98", "\uFFFD"},                // truncated at the end
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // a surrogate: each byte on its own
      {"\xC0\xAF", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.bytes), c.decoded);
}

TEST(Utf8, CutsFallOnCharacterBoundaries) {
  const std::string text = "a中b";  // 1 + 3 + 1 bytes
  EXPECT_EQ(cut_at_boundary(text, 0), "");
  // Byte 2 falls inside 中 (bytes 1 to 3), so the cut backs off to 1 byte; a limit of 4 holds all
  // of it.
  EXPECT_EQ(cut_at_boundary(text, 2), "a");
  EXPECT_EQ(cut_at_boundary(text, 4), "a中");
  EXPECT_EQ(cut_at_boundary(text, 99), text);
  // tail_at_boundary counts from the end: 2 bytes would start inside 中, so only b is kept.
  EXPECT_EQ(tail_at_boundary(text, 2), "b");
  EXPECT_EQ(tail_at_boundary(text, 4), "中b");
}

TEST(Utf8, CompletePrefixKeepsAnUnfinishedCharacterForLater) {
  const std::string han = "中";  // E4 B8 AD
  EXPECT_EQ(complete_prefix_length("ab"), 2u);
  EXPECT_EQ(complete_prefix_length("a" + han.substr(0, 1)), 1u);
  EXPECT_EQ(complete_prefix_length("a" + han.substr(0, 2)), 1u);
  EXPECT_EQ(complete_prefix_length("a" + han), 4u);
  // A byte that can never be valid counts as complete, unlike an unfinished character that a later
  // read may still finish.
  EXPECT_EQ(complete_prefix_length("a\xFF"), 2u);  // invalid is not "unfinished"
  EXPECT_EQ(complete_prefix_length("\xF0\x9F\x98"), 0u);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\u3000key\u00A0", "key"},
      {"\u2028\u205Fx\u0085", "x"},
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},  // zero-width space and BOM are not white space
      {"   ", ""},
      {"\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace brimvale::utf8

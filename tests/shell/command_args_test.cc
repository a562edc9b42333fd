// How decoded arguments read back, and the wording of decoding reasons that
// record checks share with dispatch.
#include "shell/command.h"

#include <gtest/gtest.h>

namespace brimvale::shell {
namespace {

using nlohmann::json;

TEST(CommandArgs, DescribesValuesInDecodingWording) {
  const struct {
    const char* json_text;
    const char* described;
  } rows[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"-0.5", "floating point `-0.5`"},
      {"80.0", "floating point `80.0`"},
      {"0.0", "floating point `0.0`"},
      {"123456.789", "floating point `123456.789`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {"1.5e300", "floating point `1.5e300`"},
      {"0.00001", "floating point `0.00001`"},
      {"1e-6", "floating point `1e-6`"},
      {"2.5e-7", "floating point `2.5e-7`"},
      {R"("x")", R"(string "x")"},
      {R"("tab\there \\ \"q\" 中文")", R"(string "tab\there \\ \"q\" 中文")"},
      {R"("\u0001")", R"(string "\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(describe_unexpected(json::parse(row.json_text)), row.described) << row.json_text;
  }
  // invalid_type and invalid_value put that same description between their prefix and ", expected
  // <type name>".
  EXPECT_EQ(invalid_type(json("x"), "u32"), R"(invalid type: string "x", expected u32)");
  EXPECT_EQ(invalid_value(json(70000), "u16"), "invalid value: integer `70000`, expected u16");
}

// 4294967295 is the largest u32, so optional_u32 is checked at the top of its range.
TEST(CommandArgs, ReadsBackWhatDispatchSet) {
  CommandArgs args;
  args.set("id", "t1");
  args.set("cols", 120);
  args.set("lines", 4294967295u);
  args.set("config", nullptr);
  EXPECT_EQ(args.string("id"), "t1");
  EXPECT_EQ(args.u16("cols"), 120);
  EXPECT_EQ(args.optional_u32("lines"), 4294967295u);
  // A present null counts as no value, and reads as null.
  EXPECT_FALSE(args.has("config"));
  EXPECT_TRUE(args.json("config").is_null());
  // Keys never set read as empty rather than failing.
  EXPECT_EQ(args.string("missing"), "");
  EXPECT_EQ(args.u16("missing"), 0);
  EXPECT_EQ(args.optional_string("missing"), std::nullopt);
  EXPECT_EQ(args.channel("missing"), nullptr);
}

TEST(CommandArgs, DuplicateMembersAreRelativeToTheirArgument) {
  CommandArgs args;
  // Paths are JSON Pointers. duplicate_members keeps those under "/<argument>/" and strips that
  // prefix, so "/channelX/id" and the bare "/channel" are left out. "a/b" matches "/a~1b" because
  // a pointer escapes "/" as "~1".
  args.set_duplicates({"/channel/id", "/channel/config/x", "/channelX/id", "/channel", "/a~1b/id"});
  EXPECT_EQ(args.duplicate_members("channel"), (std::vector<std::string>{"/id", "/config/x"}));
  EXPECT_EQ(args.duplicate_members("a/b"), (std::vector<std::string>{"/id"}));
  EXPECT_TRUE(args.duplicate_members("other").empty());
}

}  // namespace
}  // namespace brimvale::shell

#include "support/json_file.h"

#include <gtest/gtest.h>

#include <string>

namespace brimvale::json_file {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonFileRead, AcceptsAndRejectsByTheFileRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    ParseFailure failure;
  };
  const Case cases[] = {
      {"object", R"({"a": 1})", true, {}},
      {"trailing white space", "{}\n \t\r\n", true, {}},
      {"array at top", "[1,2]", true, {}},
      {"depth 127", nested(127), true, {}},
      {"depth 128", nested(128), false, ParseFailure::kSyntax},
      {"brackets inside strings do not count", "[\"" + std::string(200, '[') + "\"]", true, {}},
      {"empty file", "", false, ParseFailure::kSyntax},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, ParseFailure::kSyntax},
      {"0xFF byte", "{\"a\": \"\xFF\"}", false, ParseFailure::kNotUtf8},
      {"trailing content", "{} {}", false, ParseFailure::kSyntax},
      {"comment", "{} // no", false, ParseFailure::kSyntax},
  };
  for (const auto& c : cases) {
    ParseError error{};
    const auto parsed = parse(c.text, &error);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name << ": " << parsed.error();
    if (!c.ok) {
      EXPECT_EQ(error.kind, c.failure) << c.name;
      EXPECT_EQ(error.message, parsed.error()) << c.name;
    }
  }
}

TEST(JsonFileRead, ErrorsNameTheirPlace) {
  EXPECT_EQ(parse("\xFF").error(), "stream did not contain valid UTF-8");
  EXPECT_NE(parse("{\n  \"a\": }").error().find("line 2"), std::string::npos);
  EXPECT_NE(parse(nested(128)).error().find("recursion limit exceeded at line 1 column 128"),
            std::string::npos);
}

TEST(JsonFileRead, NumbersKeepTheirKind) {
  const auto value = parse(R"([18446744073709551615, -9223372036854775808, 2.0, 1e2, 18446744073709551616])");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE((*value)[0].is_number_unsigned());
  EXPECT_TRUE((*value)[1].is_number_integer());
  EXPECT_TRUE((*value)[2].is_number_float());
  EXPECT_TRUE((*value)[3].is_number_float());
  EXPECT_TRUE((*value)[4].is_number_float());
}

TEST(JsonFileRead, DuplicateKeysKeepTheLastValueAndAreReported) {
  const auto parsed = parse_reporting_duplicates(
      R"({"a": 1, "a": 2, "b": {"x~/": 1, "x~/": 2}, "c": [{"k": 1, "k": 3}]})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->value["a"], 2);
  EXPECT_EQ(parsed->value["c"][0]["k"], 3);
  EXPECT_EQ(parsed->duplicate_members, (std::vector<std::string>{"/a", "/b/x~0~1", "/c/0/k"}));
}

TEST(JsonFileRead, RepeatsInsideAReplacedValueAreNotReported) {
  struct Case {
    const char* text;
    std::vector<std::string> duplicates;
  };
  const Case cases[] = {
      {R"({"c": {"id": 1, "id": 2}, "c": {"id": 3}})", {"/c"}},
      {R"({"c": {"id": 3}, "c": {"id": 1, "id": 2}})", {"/c", "/c/id"}},
      {R"({"c": [{"k": 1, "k": 2}], "d": {"x": 1, "x": 1}, "c": 1})", {"/d/x", "/c"}},
      {R"({"o": {"c": {"a": 1, "a": 1}, "c": 2}, "o": {"c": {"b": 1, "b": 1}}})", {"/o", "/o/c/b"}},
      {R"({"a": 1, "a": 2, "a": 3})", {"/a", "/a"}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_reporting_duplicates(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->duplicate_members, c.duplicates) << c.text;
  }
}

TEST(JsonFileWrite, RendersTheWrittenFileForm) {
  struct Case {
    const char* name;
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {"empty object", Json::object(), "{}"},
      {"empty array", Json::array(), "[]"},
      {"nested", Json::parse(R"({"b": [1, {}], "a": {"c": []}})"),
       "{\n  \"a\": {\n    \"c\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ]\n}"},
      {"key order is byte order", Json::parse(R"({"b": 1, "_u": 2, "B": 3})"),
       "{\n  \"B\": 3,\n  \"_u\": 2,\n  \"b\": 1\n}"},
      {"escapes", Json("q\" b\\ /\b\f\n\r\t\x01\x1f\x7f"), "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"non-ASCII as bytes", Json("中文 é"), "\"中文 é\""},
      {"double two", Json(2.0), "2.0"},
      {"shortest double", Json(0.1), "0.1"},
      {"negative zero", Json(-0.0), "-0.0"},
      {"big exponent", Json(1e100), "1e+100"},
      {"integers", Json::parse("[-5, 18446744073709551615]"), "[\n  -5,\n  18446744073709551615\n]"},
      {"literals", Json::parse("[true, false, null]"), "[\n  true,\n  false,\n  null\n]"},
  };
  for (const auto& c : cases) {
    const auto rendered = render_pretty(c.value);
    ASSERT_TRUE(rendered.ok()) << c.name;
    EXPECT_EQ(*rendered, c.text) << c.name;
  }
}

TEST(JsonFileWrite, RoundTripsDoublesAndRefusesBadUtf8) {
  for (double d : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456789.125}) {
    EXPECT_EQ(parse(format_double(d))->get<double>(), d);
  }
  EXPECT_FALSE(render_pretty(Json("\xC3")).ok());
}

}  // namespace
}  // namespace brimvale::json_file

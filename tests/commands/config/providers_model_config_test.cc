/*
 * Tests decode_model_configs, which turns the models argument into ModelConfig records or a
 * refusal text. decode parses the raw text with parse_reporting_duplicates and passes the
 * duplicate member names on, since a parsed object can hold only one value per key. A record may
 * be an object with named members or a positional array. Refusals name the member, the value or
 * the record shape that failed.
 */
#include "commands/config/providers_model_config.h"

#include <gtest/gtest.h>

#include "support/json_file.h"

namespace brimvale::config {
namespace {

// Decodes the `models` argument text as the bridge delivers it, duplicates
// found on the raw text.
Result<std::vector<ModelConfig>> decode(const std::string& text) {
  auto parsed = json_file::parse_reporting_duplicates(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return decode_model_configs(parsed->value, parsed->duplicate_members);
}

TEST(ModelConfigDecoding, RefusalsNameTheMemberOrTheRecord) {
  // The top level must be an array, and id and name are required. Duplicates are refused for
  // record and cost members. The u32 fields need whole numbers from 0 to 4294967295, and 2e5 is
  // refused as the float 200000.0. Cost may be an object or an array of at most 4 numbers. A
  // positional record shorter than 2 or longer than 8 elements is refused, though the message
  // always says 8.
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"({"id": "m"})", "invalid type: map, expected a sequence"},
      {R"([{"name": "n"}])", "missing field `id`"},
      {R"([{"id": "m"}])", "missing field `name`"},
      {R"([{"id": "m", "name": "n", "id": "m2"}])", "duplicate field `id`"},
      {R"([{"id": "m", "name": "n", "cost": {"input": 1, "input": 2}}])", "duplicate field `input`"},
      {R"([{"id": 5, "name": "n"}])", "invalid type: integer `5`, expected a string"},
      {R"([{"id": "m", "name": "n", "contextWindow": 200000.0}])",
       "invalid type: floating point `200000.0`, expected u32"},
      {R"([{"id": "m", "name": "n", "contextWindow": 2e5}])", "invalid type: floating point `200000.0`, expected u32"},
      {R"([{"id": "m", "name": "n", "contextWindow": -1}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"id": "m", "name": "n", "maxTokens": 4294967296}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"id": "m", "name": "n", "contextWindow": "200000"}])",
       "invalid type: string \"200000\", expected u32"},
      {R"([{"id": "m", "name": "n", "input": null}])", "invalid type: null, expected a sequence"},
      {R"([{"id": "m", "name": "n", "input": ["text", 7]}])", "invalid type: integer `7`, expected a string"},
      {R"([{"id": "m", "name": "n", "reasoning": "yes"}])", "invalid type: string \"yes\", expected a boolean"},
      {R"([{"id": "m", "name": "n", "cost": {"input": "3"}}])", "invalid type: string \"3\", expected f64"},
      {R"([{"id": "m", "name": "n", "cost": [1, 2, 3, 4, 5]}])", "invalid length 5, expected fewer elements in array"},
      {R"([{"id": "m", "name": "n", "cost": "free"}])",
       "invalid type: string \"free\", expected struct ModelCostConfig"},
      {R"([["m"]])", "invalid length 1, expected struct ModelConfig with 8 elements"},
      {R"([[]])", "invalid length 0, expected struct ModelConfig with 8 elements"},
      {R"([["m", "n", null, [], null, null, null, null, "extra"]])",
       "invalid length 9, expected fewer elements in array"},
      {R"(["m"])", "invalid type: string \"m\", expected struct ModelConfig"},
  };
  for (const auto& [text, reason] : rows) {
    auto decoded = decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), reason) << text;
  }
}

TEST(ModelConfigDecoding, AcceptedFormsAndTheirAbsentMembers) {
  // alias is not a ModelConfig member, so it is ignored and may even repeat. The u32 limit and
  // zero are both accepted, and cost members that are left out become 0.
  auto full = decode(R"([{"id": "m1", "name": "One", "api": "openai-completions", "input": ["text", "image"],
                          "contextWindow": 4294967295, "maxTokens": 0, "reasoning": false,
                          "cost": {"input": 3, "cacheWrite": 0.5}, "alias": "ignored", "alias": "twice is fine"},
                         ["m2", "Two"],
                         ["m3", "Three", null, ["text"], 200000, null, true, [1, 2]],
                         {"id": "m4", "name": "Four", "api": null, "contextWindow": null, "cost": null},
                         {"id": "m5", "name": "Five", "cost": []}])");
  ASSERT_TRUE(full.ok()) << full.error();
  const auto& models = *full;
  ASSERT_EQ(models.size(), 5u);
  EXPECT_EQ(models[0].api, "openai-completions");
  EXPECT_EQ(models[0].input, (std::vector<std::string>{"text", "image"}));
  EXPECT_EQ(models[0].context_window, 4294967295u);
  EXPECT_EQ(models[0].max_tokens, 0u);
  EXPECT_EQ(models[0].reasoning, false);
  ASSERT_TRUE(models[0].cost);
  EXPECT_EQ(models[0].cost->input, 3.0);
  EXPECT_EQ(models[0].cost->output, 0.0);
  EXPECT_EQ(models[0].cost->cache_write, 0.5);

  EXPECT_EQ(models[1].id, "m2");
  EXPECT_EQ(models[1].name, "Two");
  // Members a record leaves out stay empty, and input becomes an empty list.
  EXPECT_FALSE(models[1].api || models[1].context_window || models[1].max_tokens || models[1].reasoning ||
               models[1].cost);
  EXPECT_TRUE(models[1].input.empty());

  EXPECT_EQ(models[2].context_window, 200000u);
  EXPECT_EQ(models[2].reasoning, true);
  ASSERT_TRUE(models[2].cost);
  // A positional cost fills input and output in order, and the members after them are 0.
  EXPECT_EQ(models[2].cost->input, 1.0);
  EXPECT_EQ(models[2].cost->output, 2.0);
  EXPECT_EQ(models[2].cost->cache_read, 0.0);

  // An explicit null counts the same as an absent member.
  EXPECT_FALSE(models[3].api || models[3].context_window || models[3].cost);
  ASSERT_TRUE(models[4].cost);
  // An empty cost array still gives a present cost, with every member 0.
  EXPECT_EQ(models[4].cost->input, 0.0);
}

}  // namespace
}  // namespace brimvale::config

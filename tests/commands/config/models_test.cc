/*
 * Tests the commands that edit the model choice in the JSON config file under the test state
 * directory: the check that refuses command-line values, setting the primary model, and adding an
 * available model. Each test writes the file, runs the command, then reads the file back through
 * stored() and compares parsed JSON, so member order and spacing do not matter. The tests also
 * check the returned message and the captured info log lines. They check that refusals leave the
 * file exactly as written.
 */
#include "commands/config/models.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

using Json = nlohmann::json;

// Every helper and test in this file must use this one path, since the commands under test read
// and write it.
std::filesystem::path config_file() { return testing::state_dir() / "brimvale.json"; }

// Returns an empty Json after recording a failure when the file does not parse, so later
// comparisons fail instead of the test reading an error value.
Json stored() {
  auto parsed = json_file::parse(testing::read_text_file(config_file()));
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : Json();
}

TEST(CommandLineValues, OnlyValuesThatCouldReadAsOptionsAreRefused) {
  // Only a leading "-" is refused: an empty value, an inner dash or a leading space before the
  // dash (" -x") all pass.
  for (const std::string value : {"openai/gpt-4o", "", "a-b", "ABCD-1234", " -x"}) {
    EXPECT_TRUE(check_command_line_value("模型 ID", value).ok()) << value;
  }
  // Even a lone "-" is refused, and the error is the label, the quoted dash and the value joined
  // as shown.
  for (const std::string value : {"-", "--help", "-x"}) {
    const auto refused = check_command_line_value("模型 ID", value);
    ASSERT_FALSE(refused.ok()) << value;
    EXPECT_EQ(refused.error(), "模型 ID不能以 \"-\" 开头: " + value);
  }
}

TEST(SetPrimaryModel, CreatesOnlyThePathItNeedsAndDoesNotStamp) {
  log::CaptureForTesting logs("info");
  testing::write_text_file(config_file(), R"({"gateway": {"mode": "local"}})");
  // The id need not belong to any known provider; only the agents.defaults.model.primary path is
  // added, the gateway section is kept and no meta member appears.
  auto answer = set_primary_model("nobody/offers-this");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "主模型已设置为 nobody/offers-this");
  EXPECT_EQ(stored(), Json::parse(R"({"gateway": {"mode": "local"},
                                      "agents": {"defaults": {"model": {"primary": "nobody/offers-this"}}}})"));
  EXPECT_TRUE(logs.contains("[设置主模型] 设置主模型: nobody/offers-this"));
  EXPECT_TRUE(logs.contains("[设置主模型] ✓ 主模型已设置为: nobody/offers-this"));

  // The id is taken exactly as it arrives; other members of `model` stay.
  testing::write_text_file(config_file(), R"({"agents": {"defaults": {"model": {"primary": "a/b", "fallbacks": ["c/d"]}}}})");
  // The value is stored with its spaces and leading dash intact, and the sibling fallbacks member
  // is kept.
  ASSERT_TRUE(set_primary_model(" -odd id ").ok());
  EXPECT_EQ(stored()["agents"]["defaults"]["model"], Json::parse(R"({"primary": " -odd id ", "fallbacks": ["c/d"]})"));
}

TEST(AddAvailableModel, ReplacesAnExistingEntryAndCreatesTheFile) {
  log::CaptureForTesting logs("info");
  // Nothing is written before this call; the expected document is the whole agents.defaults.models
  // path holding one empty entry.
  auto created = add_available_model("openai/gpt-4o");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(*created, "模型 openai/gpt-4o 已添加");
  EXPECT_EQ(stored(), Json::parse(R"({"agents": {"defaults": {"models": {"openai/gpt-4o": {}}}}})"));
  EXPECT_TRUE(logs.contains("[添加模型] ✓ 模型 openai/gpt-4o 已添加"));

  testing::write_text_file(config_file(), R"({"agents": {"defaults": {"models": {"openai/gpt-4o": {"alias": "x"}}}}})");
  // An existing entry for the same id is replaced by an empty object, so its alias is lost rather
  // than merged.
  ASSERT_TRUE(add_available_model("openai/gpt-4o").ok());
  EXPECT_EQ(stored()["agents"]["defaults"]["models"]["openai/gpt-4o"], Json::object());
}

TEST(ModelSelection, PlacesOfAnotherTypeAreRefusedWithoutWriting) {
  // Each row is the file text, whether to call set_primary_model (true) or add_available_model
  // (false), and the expected error; an empty error means the parse-failure prefix.
  const std::vector<std::tuple<std::string, bool, std::string>> rows{
      {R"({"agents": {"defaults": {"model": "a/b"}}})", true, "agents.defaults.model 不是对象"},
      {R"({"agents": []})", true, "agents 不是对象"},
      {R"("text")", true, "配置格式无效：必须是 JSON 对象"},
      {R"({"agents": {"defaults": {"models": ["a/b"]}}})", false, "agents.defaults.models 不是对象"},
      {"{\"agents\": ", false, ""},
  };
  for (const auto& [text, primary, error] : rows) {
    testing::write_text_file(config_file(), text);
    auto answer = primary ? set_primary_model("x/y") : add_available_model("x/y");
    ASSERT_FALSE(answer.ok()) << text;
    // Only the prefix is compared because the rest of a parse error comes from the JSON parser.
    const std::string expected = error.empty() ? std::string("解析配置文件失败: ") : error;
    EXPECT_TRUE(answer.error().starts_with(expected)) << answer.error();
    // A refused call must leave the file byte-for-byte as written.
    EXPECT_EQ(testing::read_text_file(config_file()), text);
  }
}

}  // namespace
}  // namespace brimvale::config

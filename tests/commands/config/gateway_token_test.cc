/*
 * Tests fetching or creating the gateway token stored under gateway.auth.token in the config
 * document. When no usable string is stored, a fresh 64-digit hex token is written and mode is set
 * to "local", while other members stay. A stored token is returned without rewriting the file. A
 * read error, or a member of the wrong type, fails without writing, and concurrent callers must
 * all see one token.
 */
#include "commands/config/gateway_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "commands/config/config_document.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

// A freshly created token is exactly 64 lowercase hex digits.
bool is_new_token(const std::string& token) { return std::regex_match(token, std::regex("[0-9a-f]{64}")); }

TEST(GatewayToken, NoFileCreatesOneAndTheSecondCallReusesIt) {
  log::CaptureForTesting capture;
  auto token = get_or_create_gateway_token();
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_TRUE(is_new_token(*token)) << *token;
  EXPECT_EQ(*read_config(), (Json{{"gateway", {{"auth", {{"token", *token}}}, {"mode", "local"}}}}));
  EXPECT_TRUE(capture.contains("[Gateway Token] 获取或创建 Gateway Token..."));
  EXPECT_TRUE(capture.contains("[Gateway Token] 生成新 Token: ***..."));
  EXPECT_TRUE(capture.contains("[Gateway Token] ✓ Token 已保存到配置"));
  // Only a masked form may be logged; not even the token's first eight characters may appear.
  EXPECT_FALSE(capture.contains_fragment(token->substr(0, 8)));

  const auto written_at = fs::last_write_time(config_path());
  const std::string text = read_text_file(config_path());
  // Backdating the file by an hour lets the next assertion detect any rewrite, even one that
  // produces identical text.
  fs::last_write_time(config_path(), written_at - std::chrono::hours(1));
  EXPECT_EQ(*get_or_create_gateway_token(), *token);
  EXPECT_EQ(fs::last_write_time(config_path()), written_at - std::chrono::hours(1)) << "not rewritten";
  EXPECT_EQ(read_text_file(config_path()), text);
  EXPECT_TRUE(capture.contains("[Gateway Token] ✓ 使用现有 Token"));
}

// A token made only of spaces is still a token, and both it and the stored mode "remote" stay. An
// empty string, null, a number or a null container instead gets a new token, with mode set to
// "local".
TEST(GatewayToken, StoredValues) {
  const struct {
    const char* name;
    const char* stored;
    const char* kept;  // null: a new token replaces it
  } cases[] = {
      {"spaces only are a token", R"({"gateway": {"auth": {"token": "   "}, "mode": "remote"}})", "   "},
      {"empty string", R"({"gateway": {"auth": {"token": ""}, "mode": "remote"}})", nullptr},
      {"null", R"({"gateway": {"auth": {"token": null}}})", nullptr},
      {"number", R"({"gateway": {"auth": {"token": 42}}})", nullptr},
      {"null gateway", R"({"gateway": null})", nullptr},
      {"null auth", R"({"gateway": {"auth": null}})", nullptr},
      {"null document", "null", nullptr},
  };
  for (const auto& row : cases) {
    write_text_file(config_path(), row.stored);
    auto token = get_or_create_gateway_token();
    ASSERT_TRUE(token.ok()) << row.name << ": " << token.error();
    const Json document = *read_config();
    if (row.kept) {
      EXPECT_EQ(*token, row.kept) << row.name;
      EXPECT_EQ(document, Json::parse(row.stored)) << row.name;
    } else {
      EXPECT_TRUE(is_new_token(*token)) << row.name;
      EXPECT_EQ(document["gateway"]["auth"]["token"], *token) << row.name;
      EXPECT_EQ(document["gateway"]["mode"], "local") << row.name;
    }
  }
}

// Members already under gateway, such as controlUi and port, and top-level members like agents,
// survive when auth and mode are added.
TEST(GatewayToken, OtherGatewayMembersStay) {
  write_text_file(config_path(), R"({"gateway": {"controlUi": {"basePath": "/ui"}, "port": 1}, "agents": {}})");
  auto token = get_or_create_gateway_token();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*read_config(), (Json{{"agents", Json::object()},
                                  {"gateway",
                                   {{"controlUi", {{"basePath", "/ui"}}},
                                    {"port", 1},
                                    {"auth", {{"token", *token}}},
                                    {"mode", "local"}}}}));
}

// A present member that is not an object is an error naming the path, and the file text stays byte
// for byte. A null member, by contrast, is treated as absent, as the previous test shows.
TEST(GatewayToken, MembersOfAnotherTypeAreNotRewritten) {
  const struct {
    const char* stored;
    const char* error;
  } cases[] = {
      {R"({"gateway": "remote"})", "gateway 不是对象"},
      {R"({"gateway": {"auth": [1]}})", "gateway.auth 不是对象"},
      {R"({"gateway": {"auth": "token"}})", "gateway.auth 不是对象"},
      {"[1, 2]", "配置文档不是对象"},
  };
  for (const auto& row : cases) {
    write_text_file(config_path(), row.stored);
    auto token = get_or_create_gateway_token();
    ASSERT_FALSE(token.ok()) << row.stored;
    EXPECT_EQ(token.error(), row.error);
    EXPECT_EQ(read_text_file(config_path()), row.stored);
  }
}

// A parse failure is returned with the config reader's own prefix, and nothing is written over the
// broken file.
TEST(GatewayToken, ReadErrorsPassThroughAndNothingIsWritten) {
  write_text_file(config_path(), "{broken");
  auto token = get_or_create_gateway_token();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().rfind("解析配置文件失败: ", 0), 0u) << token.error();
  EXPECT_EQ(read_text_file(config_path()), "{broken");
}

// Eight threads call at once on a fresh state. A failed call becomes "failed" and would not match
// the others, and the stored token must equal the one they all received.
TEST(GatewayToken, ConcurrentCallsAgreeOnOneToken) {
  constexpr int kCallers = 8;
  std::vector<std::string> tokens(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&tokens, i] { tokens[i] = get_or_create_gateway_token().value_or("failed"); });
  }
  for (auto& caller : callers) caller.join();
  for (const auto& token : tokens) EXPECT_EQ(token, tokens[0]);
  EXPECT_EQ((*read_config())["gateway"]["auth"]["token"], tokens[0]);
}

}  // namespace
}  // namespace brimvale::config

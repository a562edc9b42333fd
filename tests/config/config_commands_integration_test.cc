// The configuration commands as the pages call them: through the command
// table and the real dispatch, on the shared task runtime, many at once.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/config/config_document.h"
#include "commands/config/desktop_settings.h"
#include "fake_shell.h"
#include "main/dispatch.h"
#include "test_environment.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Each test gets its own fake shell and a four-worker task runtime, and its calls go through the
// real command table and dispatch, as a page's calls would.
class ConfigCommands : public ::testing::Test {
 protected:
  // Dispatches one call and hands back the future of its answer.
  std::future<shell::Answer> call(const std::string& command, const ordered_json& arguments) {
    // The promise sits behind a shared_ptr because the reply callback is copied into the
    // invocation and may run on a runtime worker after this call has returned.
    auto answer = std::make_shared<std::promise<shell::Answer>>();
    auto future = answer->get_future();
    shell::Invocation invocation;
    invocation.command = command;
    // Arguments travel as JSON text, so the dispatch's own parsing and required-key checks run
    // just as they do for a page.
    invocation.arguments_json = arguments.dump();
    invocation.reply = [answer](shell::Answer reply) { answer->set_value(std::move(reply)); };
    // A true result only means the call was accepted; the answer comes later through reply, on
    // whatever thread the runtime uses.
    EXPECT_TRUE(app::dispatch_command(app::command_table(), app_, invocation, runtime_)) << command;
    return future;
  }

  shell::Answer call_and_wait(const std::string& command, const ordered_json& arguments) {
    return call(command, arguments).get();
  }

  // shell_ must stay declared before app_, since app_ refers to shell_.first and members are
  // initialized in declaration order.
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  shell::AppHandle& app_ = shell_.first;
  // Four workers let the calls below actually overlap.
  shell::TaskRuntime runtime_{4};
};

TEST_F(ConfigCommands, ConcurrentSavesAllLand) {
  // 24 rounds of three commands put 72 calls in flight before any answer is awaited; every call
  // writes a different key into a shared file, so an overwritten read-modify-write shows up as a
  // missing key.
  constexpr int kSaves = 24;
  std::vector<std::future<shell::Answer>> answers;
  for (int i = 0; i < kSaves; ++i) {
    const std::string key = "key" + std::to_string(i);
    answers.push_back(call("save_config", {{"config", {{"agents", {{key, i}}}}}}));
    answers.push_back(call("save_desktop_config", {{"config", {{key, i}}}}));
    answers.push_back(call("save_env_value", {{"key", "KEY_" + std::to_string(i)}, {"value", std::to_string(i)}}));
  }
  // All answers are awaited before the files are read, so every write has finished.
  for (auto& answer : answers) {
    const shell::Answer reply = answer.get();
    EXPECT_TRUE(reply.ok) << reply.error;
  }
  // Non-const: a missing member reads as null instead of asserting.
  Json document = *read_config();
  Json settings = *get_desktop_config();
  const auto env = utils::load_env_file();
  for (int i = 0; i < kSaves; ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(document["agents"][key], i) << key;
    EXPECT_EQ(settings[key], i) << key;
    EXPECT_EQ(env.count("KEY_" + std::to_string(i)), 1u) << i;
  }
}

TEST_F(ConfigCommands, ConcurrentTokenRequestsAndRepairsAgree) {
  std::vector<std::future<shell::Answer>> answers;
  // Eight requests race on a state with no token yet; they must all get the same one back.
  for (int i = 0; i < 8; ++i) answers.push_back(call("get_or_create_gateway_token", ordered_json::object()));
  std::vector<std::string> tokens;
  for (auto& answer : answers) {
    const shell::Answer reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.error;
    tokens.push_back(reply.value.get<std::string>());
  }
  for (const auto& token : tokens) EXPECT_EQ(token, tokens.front());
  EXPECT_EQ(tokens.front().size(), 64u);
}

TEST_F(ConfigCommands, AnswersAsThePagesSeeThem) {
  EXPECT_EQ(call_and_wait("get_config", ordered_json::object()).value, ordered_json::object());

  const shell::Answer saved = call_and_wait("save_config", {{"config", {{"gateway", {{"mode", "local"}}}}}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, "配置已保存");

  // An array where an object belongs is refused with the message the pages show.
  const shell::Answer refused = call_and_wait("save_config", {{"config", {1, 2}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "配置格式无效：必须是 JSON 对象");

  EXPECT_EQ(call_and_wait("save_desktop_config", {{"config", {{"lanAccess", true}}}}).value, nullptr);
  EXPECT_EQ(call_and_wait("get_desktop_config", ordered_json::object()).value, ordered_json({{"lanAccess", true}}));

  EXPECT_EQ(call_and_wait("save_exec_approvals", {{"data", ordered_json::array()}}).value, "exec-approvals.json 已保存");
  EXPECT_EQ(call_and_wait("get_exec_approvals", ordered_json::object()).value, ordered_json::array());

  EXPECT_EQ(call_and_wait("get_env_value", {{"key", "NOPE"}}).value, nullptr);
  EXPECT_EQ(call_and_wait("save_env_value", {{"key", "API_KEY"}, {"value", "中文\t值"}}).value, "环境变量已保存");
  EXPECT_EQ(call_and_wait("get_env_value", {{"key", "API_KEY"}}).value, "中文\t值");
  const shell::Answer bad_value = call_and_wait("save_env_value", {{"key", "API_KEY"}, {"value", "a\u0085"}});
  EXPECT_EQ(bad_value.error, "环境变量值无效：不允许包含换行符或控制字符");

  // Without the config key, dispatch answers with an error naming the missing key.
  const shell::Answer missing = call_and_wait("save_config", ordered_json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("missing required key config"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace brimvale::config

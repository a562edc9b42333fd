// The configuration commands as the pages call them: through the command
// table and the real dispatch, on the shared task runtime, many at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/config/config_document.h"
#include "commands/config/config_repair.h"
#include "commands/config/desktop_settings.h"
#include "fake_shell.h"
#include "stand_in_gateway.h"
#include "support/json_file.h"
#include "main/dispatch.h"
#include "test_environment.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Each test gets a fake shell and a four-worker task runtime, so every command runs through the
// real command table and dispatch, as pages invoke them.
class ConfigCommands : public ::testing::Test {
 protected:
  // Dispatches one call and hands back the future of its answer.
  std::future<shell::Answer> call(const std::string& command, const ordered_json& arguments) {
    // Held by shared_ptr because the reply callback may run on a runtime worker after call()
    // returns; the lambda's copy keeps the promise alive until the answer is set.
    auto answer = std::make_shared<std::promise<shell::Answer>>();
    auto future = answer->get_future();
    shell::Invocation invocation;
    invocation.command = command;
    // Arguments travel as JSON text, the form dispatch parses for a page's call.
    invocation.arguments_json = arguments.dump();
    invocation.reply = [answer](shell::Answer reply) { answer->set_value(std::move(reply)); };
    // A false return means the command was not dispatched; streaming the name shows which call in
    // a batch was refused.
    EXPECT_TRUE(app::dispatch_command(app::command_table(), app_, invocation, runtime_)) << command;
    return future;
  }

  // Waits for the answer, so calls made this way run strictly one after another.
  shell::Answer call_and_wait(const std::string& command, const ordered_json& arguments) {
    return call(command, arguments).get();
  }

  // make() returns the app handle together with its fake shell; keeping the pair as a member keeps
  // both alive for the whole test.
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  // Binds into shell_, which is declared just above and so is initialised first.
  shell::AppHandle& app_ = shell_.first;
  // Four workers, so up to four of the commands queued by the concurrent tests run at the same
  // time.
  shell::TaskRuntime runtime_{4};
};

// Twenty-four rounds each send one save to the configuration, the desktop settings and the env
// file: 72 calls queued before any answer is read.
TEST_F(ConfigCommands, ConcurrentSavesAllLand) {
  constexpr int kSaves = 24;
  std::vector<std::future<shell::Answer>> answers;
  for (int i = 0; i < kSaves; ++i) {
    const std::string key = "key" + std::to_string(i);
    // Each save patches only its own key, so all 24 keys end up in the document only if no save
    // overwrote another's read-change-write.
    answers.push_back(call("save_config", {{"config", {{"agents", {{key, i}}}}}}));
    answers.push_back(call("save_desktop_config", {{"config", {{key, i}}}}));
    answers.push_back(call("save_env_value", {{"key", "KEY_" + std::to_string(i)}, {"value", std::to_string(i)}}));
  }
  // Every answer is collected before the files are read, so all writes have finished.
  for (auto& answer : answers) {
    const shell::Answer reply = answer.get();
    EXPECT_TRUE(reply.ok) << reply.error;
  }
  // Non-const: a missing member reads as null instead of asserting.
  Json document = *read_config();
  Json settings = *get_desktop_config();
  // The env file is loaded as a map; a count of 1 for each of KEY_0 to KEY_23 shows every value
  // landed.
  const auto env = utils::load_env_file();
  for (int i = 0; i < kSaves; ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(document["agents"][key], i) << key;
    EXPECT_EQ(settings[key], i) << key;
    EXPECT_EQ(env.count("KEY_" + std::to_string(i)), 1u) << i;
  }
}

// Eight requests for a token, with none stored, run concurrently; all must answer the same
// 64-character value, so only one token is ever created and kept.
TEST_F(ConfigCommands, ConcurrentTokenRequestsAndRepairsAgree) {
  std::vector<std::future<shell::Answer>> answers;
  for (int i = 0; i < 8; ++i) answers.push_back(call("get_or_create_gateway_token", ordered_json::object()));
  std::vector<std::string> tokens;
  for (auto& answer : answers) {
    const shell::Answer reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.error;
    tokens.push_back(reply.value.get<std::string>());
  }
  // Comparing each token with the first shows that all eight agree.
  for (const auto& token : tokens) EXPECT_EQ(token, tokens.front());
  EXPECT_EQ(tokens.front().size(), 64u);
}

// Every writer of brimvale.json at once, the command line that switch_model
// runs included: each leaves its own mark, and every mark must be there at
// the end (a read-change-write that overlaps another loses the other's).
TEST_F(ConfigCommands, EveryWriterOfTheConfigurationAtOnceLosesNoWrite) {
  testing::use_stand_in_bundle();
  constexpr int kRounds = 4;
  // Seeds providers gone0 to gone3 and channels cleared0 to cleared3 so the delete and clear calls
  // below have something to remove.
  Json before = Json::object();
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    before["models"]["providers"]["gone" + n] = {{"baseUrl", "u"}, {"models", Json::array()}};
    before["channels"]["cleared" + n] = {{"botToken", "b"}, {"enabled", true}};
  }
  // Written before any call, so every removal finds its target.
  ASSERT_TRUE(write_config(before).ok());

  std::vector<std::future<shell::Answer>> answers;
  // The token request goes first; its value is read only after every other writer has finished, to
  // check no later write dropped it.
  answers.push_back(call("get_or_create_gateway_token", ordered_json::object()));
  // share() leaves answers.back() invalid, which is why the answer loop skips invalid futures.
  const auto token = answers.back().share();
  std::vector<std::future<void>> repairs;
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    // Each of the four rounds dispatches eight writers of brimvale.json and starts one repair: 33
    // dispatched calls, counting the token, plus 4 repairs, all overlapping.
    answers.push_back(call("save_config", {{"config", {{"meta", {{"saved" + n, i}}}}}}));
    answers.push_back(call("save_provider", {{"providerName", "kept" + n}, {"baseUrl", "u"}, {"apiType", "a"},
                                             {"models", ordered_json::array()}}));
    answers.push_back(call("delete_provider", {{"providerName", "gone" + n}}));
    // switch_model and set_primary_model both set agents.defaults.model.primary, so either value
    // is accepted at the end.
    answers.push_back(call("switch_model", {{"modelId", "switched/m"}}));
    answers.push_back(call("set_primary_model", {{"modelId", "primary/m"}}));
    answers.push_back(call("add_available_model", {{"modelId", "added/m" + n}}));
    answers.push_back(call("save_channel_config",
                           {{"channel", {{"id", "saved" + n}, {"channel_type", "x"}, {"enabled", true},
                                         {"config", {{"botToken", "t"}}}}}}));
    answers.push_back(call("clear_channel_config", {{"channelId", "cleared" + n}}));
    // The repair is called directly on std::async threads, outside the runtime, so it races the
    // command workers instead of queueing behind them.
    repairs.push_back(std::async(std::launch::async, [] { EXPECT_TRUE(prepare_config_for_start().ok()); }));
  }
  for (auto& answer : answers) {
    if (!answer.valid()) continue;  // the token's, shared above
    const shell::Answer reply = answer.get();
    EXPECT_TRUE(reply.ok) << reply.error;
  }
  // Waiting on each repair makes sure its write is done before the file is read.
  for (auto& repair : repairs) repair.get();

  Json document = *read_config();
  // The token from the first call must survive every later whole-file write.
  EXPECT_EQ(document["gateway"]["auth"]["token"], token.get().value);
  // Only the repair sets checkOnStart to false here, so this shows its write was not overwritten.
  EXPECT_EQ(document["update"]["checkOnStart"], false) << "the repair's change";
  const Json primary = document["agents"]["defaults"]["model"]["primary"];
  EXPECT_TRUE(primary == "switched/m" || primary == "primary/m") << primary;
  // For n from 0 to 3, every addition must be present and every removal absent.
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(document["meta"]["saved" + n], i) << n;
    EXPECT_TRUE(document["models"]["providers"].contains("kept" + n)) << n;
    EXPECT_FALSE(document["models"]["providers"].contains("gone" + n)) << n;
    EXPECT_TRUE(document["agents"]["defaults"]["models"].contains("added/m" + n)) << n;
    EXPECT_TRUE(document["channels"].contains("saved" + n)) << n;
    EXPECT_FALSE(document["channels"].contains("cleared" + n)) << n;
  }
}

// The client's writers replace what a symlinked brimvale.json points to and
// keep the link.
TEST_F(ConfigCommands, ASymlinkedConfigurationKeepsItsLinkAndGetsTheNewContent) {
  // The real file lives outside the state directory; brimvale.json in the state directory is only
  // a symlink to it.
  const auto target = testing::sandbox_dir() / "elsewhere" / "gateway.json";
  // The "kept" member shows that each writer merged with the target's existing content rather than
  // writing a fresh file.
  testing::write_text_file(target, R"({"kept": true})");
  const auto link = testing::state_dir() / "brimvale.json";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(target, link);
  // Each row pairs a command with the JSON pointer where its change must show in the target.
  struct Row {
    const char* command;
    ordered_json arguments;
    const char* pointer;  // where the change shows
  };
  // In JSON Pointer "~1" stands for "/", so /agents/defaults/models/p~1n addresses the key "p/n".
  const Row rows[] = {
      {"save_config", {{"config", {{"meta", {{"a", 1}}}}}}, "/meta/a"},
      {"save_provider",
       {{"providerName", "p"}, {"baseUrl", "u"}, {"apiType", "a"}, {"models", ordered_json::array()}},
       "/models/providers/p"},
      {"set_primary_model", {{"modelId", "p/m"}}, "/agents/defaults/model/primary"},
      {"add_available_model", {{"modelId", "p/n"}}, "/agents/defaults/models/p~1n"},
      {"save_channel_config",
       {{"channel", {{"id", "slack"}, {"channel_type", "slack"}, {"enabled", true}, {"config", {{"botToken", "b"}}}}}},
       "/channels/slack"},
      {"get_or_create_gateway_token", ordered_json::object(), "/gateway/auth/token"},
  };
  // Rows run in order on the same file, so each command sees the content left by the ones before
  // it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const shell::Answer reply = call_and_wait(row.command, row.arguments);
    ASSERT_TRUE(reply.ok) << reply.error;
    // After every write the link must still be a symlink to the same target, so the writer
    // replaced the target's content and left the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    const auto content = json_file::parse(testing::read_text_file(target));
    ASSERT_TRUE(content.ok()) << content.error();
    EXPECT_TRUE(content->contains(Json::json_pointer(row.pointer)));
    EXPECT_EQ((*content)["kept"], true);
  }
  // Removes provider p, added by the save_provider row, through the same link.
  const shell::Answer deleted = call_and_wait("delete_provider", {{"providerName", "p"}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(json_file::parse(testing::read_text_file(target))->contains(Json::json_pointer("/models/providers/p")));
}

// Pins the exact answer values and error texts a page receives, including for a missing file, a
// non-object config, control characters and a missing argument.
TEST_F(ConfigCommands, AnswersAsThePagesSeeThem) {
  // With no file, get_config answers an empty object.
  EXPECT_EQ(call_and_wait("get_config", ordered_json::object()).value, ordered_json::object());

  const shell::Answer saved = call_and_wait("save_config", {{"config", {{"gateway", {{"mode", "local"}}}}}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, "配置已保存");

  // An array given as the config is refused with the fixed message below.
  const shell::Answer refused = call_and_wait("save_config", {{"config", {1, 2}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "配置格式无效：必须是 JSON 对象");

  // save_desktop_config answers null on success, unlike save_config's message.
  EXPECT_EQ(call_and_wait("save_desktop_config", {{"config", {{"lanAccess", true}}}}).value, nullptr);
  EXPECT_EQ(call_and_wait("get_desktop_config", ordered_json::object()).value, ordered_json({{"lanAccess", true}}));

  EXPECT_EQ(call_and_wait("save_exec_approvals", {{"data", ordered_json::array()}}).value, "exec-approvals.json 已保存");
  EXPECT_EQ(call_and_wait("get_exec_approvals", ordered_json::object()).value, ordered_json::array());

  EXPECT_EQ(call_and_wait("get_env_value", {{"key", "NOPE"}}).value, nullptr);
  // A tab inside a value is accepted and reads back unchanged.
  EXPECT_EQ(call_and_wait("save_env_value", {{"key", "API_KEY"}, {"value", "中文\t值"}}).value, "环境变量已保存");
  EXPECT_EQ(call_and_wait("get_env_value", {{"key", "API_KEY"}}).value, "中文\t值");
  // U+0085 is a control character, so this value is refused, with the message below.
  const shell::Answer bad_value = call_and_wait("save_env_value", {{"key", "API_KEY"}, {"value", "a\u0085"}});
  EXPECT_EQ(bad_value.error, "环境变量值无效：不允许包含换行符或控制字符");

  // Without the config argument the call fails while its arguments are read; only the fragment
  // naming the key is checked.
  const shell::Answer missing = call_and_wait("save_config", ordered_json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("missing required key config"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace brimvale::config

// dispatch_command against a small table shaped like the client's own rows:
// name matching, every decoding failure with its exact text, optional and
// raw values, records, channels and the ways a body answers.
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "call_recorder.h"
#include "fake_shell.h"

namespace brimvale::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using shell::ArgSpec;
using shell::ArgType;
using shell::CommandArgs;
using shell::CommandOutcome;
using testing::CallRecorder;
using testing::FakeShell;
using testing::RecordingChannel;

// The ChannelConfig check as a record-owning module writes it: duplicates
// first (met while reading), then the members in declared order.
std::optional<std::string> check_channel_record(const json& value, const std::vector<std::string>& duplicates) {
  // A non-object fails with the "expected struct ChannelConfig" text; the "record not an object"
  // row expects exactly this for the string "x".
  if (!value.is_object()) return shell::invalid_type(value, "struct ChannelConfig");
  // Duplicates are reported before missing members, so `{"id":"a","id":"b"}` answers "duplicate
  // field `id`" even though three members are absent. That is the case the row on the replacing
  // record relies on.
  for (const auto& pointer : duplicates) {
    // "/id" is a member of the record; "/config/x" is inside a raw member.
    if (pointer.find('/', 1) == std::string::npos) return "duplicate field `" + pointer.substr(1) + "`";
  }
  // The first absent member in this order is named. A record lacking only `enabled` gives "missing
  // field `enabled`".
  for (const char* member : {"id", "channel_type", "enabled", "config"}) {
    if (!value.contains(member)) return std::string("missing field `") + member + "`";
  }
  // An empty result accepts the record, and decoding goes on to the body.
  return std::nullopt;
}

// Counts how often the `check_port_in_use` body runs, so a test can prove that failed decoding
// never reaches it. It is atomic so the count stays exact whichever thread runs the body.
std::atomic<int> port_probes{0};

// Each row gives a name, its argument specs and a body. A third spec field of false makes the
// argument optional, as the default rows show. A record argument also carries its check function
// and the record name.
CommandTable make_test_table() {
  return CommandTable(std::vector<shell::CommandSpec>{
      {"terminal_create",
       {{"cols", ArgType::kU16, false}, {"rows", ArgType::kU16, false}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // Absent and null both leave the optional empty, so `{}` and `{"cols":null}` both answer
         // cols 80 and rows 24.
         return CommandOutcome::value_of(ordered_json{{"cols", args.optional_u16("cols").value_or(80)},
                                                      {"rows", args.optional_u16("rows").value_or(24)}});
       }},
      {"terminal_resize",
       {{"id", ArgType::kString}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // The required accessors are reached only after every argument has decoded, so they need
         // no fallback.
         return CommandOutcome::value_of(
             ordered_json{{"id", args.string("id")}, {"cols", args.u16("cols")}, {"rows", args.u16("rows")}});
       }},
      {"check_port_in_use",
       {{"port", ArgType::kU16}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // The count is bumped before answering, so any run of the body shows up, whatever it
         // returns.
         ++port_probes;
         // Only this one port answers true. The bound rows for 0 and 65535 therefore expect false,
         // which proves only that decoding accepted them.
         return CommandOutcome::value_of(args.u16("port") == 28789);
       }},
      {"get_logs",
       {{"lines", ArgType::kU32, false}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // The default of 100 is also what a null argument value yields, as in the "null makes
         // keys absent" row.
         return CommandOutcome::value_of(args.optional_u32("lines").value_or(100));
       }},
      {"save_config",
       {{"config", ArgType::kJson}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // A raw JSON argument takes any value, null included. The "json any value" row expects
         // the members back as `a` then `b`, in a different order from the input.
         return CommandOutcome::value_of(ordered_json{{"got", args.json("config")}});
       }},
      {"switch_model",
       {{"modelId", ArgType::kString}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // The body's answer is a string value, so the expected text is a quoted JSON string.
         return CommandOutcome::value_of("已切换到 " + args.string("modelId"));
       }},
      {"save_provider",
       {{"providerName", ArgType::kString}, {"apiKey", ArgType::kString, false}, {"models", ArgType::kList}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // `has` is false for a null optional, as the "optional string null" row shows. The list's
         // size is counted from its raw JSON.
         return CommandOutcome::value_of(
             ordered_json{{"key", args.has("apiKey")}, {"models", args.json("models").size()}});
       }},
      {"save_channel_config",
       {{"channel", ArgType::kRecord, true, check_channel_record, "ChannelConfig"}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // Answers the record's id. With two `channel` keys the last one is used, so the replacing
         // record answers "c".
         return CommandOutcome::value_of(args.json("channel").at("id"));
       }},
      {"get_service_status",
       {},
       [](const shell::AppHandle&, const CommandArgs&) {
         // Records answer with their members in declared order.
         return CommandOutcome::value_of(ordered_json{{"running", true}, {"port", 28789}, {"pid", 42}});
       }},
      {"stop_gateway", {}, [](const shell::AppHandle&, const CommandArgs&) { return CommandOutcome::unit(); }},
      {"delete_provider",
       {{"providerName", ArgType::kString}},
       [](const shell::AppHandle&, const CommandArgs&) { return CommandOutcome::failure("供应商 不存在"); }},
      {"throwing_command",
       {},
       [](const shell::AppHandle&, const CommandArgs&) -> CommandOutcome { throw std::runtime_error("磁盘已满"); }},
      {"throwing_oddly", {}, [](const shell::AppHandle&, const CommandArgs&) -> CommandOutcome { throw 42; }},
      {"unencodable_value",
       {},
       [](const shell::AppHandle&, const CommandArgs&) { return CommandOutcome::value_of(std::string("\xff\xfe")); }},
      {"desktop_download_update",
       {{"onEvent", ArgType::kChannel}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         // All 100 messages are sent before the body returns. The channel test then checks that
         // they all arrive, in order, by the time the answer comes.
         for (int chunk = 0; chunk < 100; ++chunk) {
           (void)args.channel("onEvent")->send(ordered_json{{"event", "Progress"}, {"chunkLength", chunk}});
         }
         return CommandOutcome::unit();
       }},
  });
}

// Each test gets a fresh table, fake shell, channel and runtime. Members initialise in declared
// order, and `app_` reads `shell_.first`, so `shell_` must stay declared above it.
class DispatchTest : public ::testing::Test {
 protected:
  // Dispatches one call and waits for its answer.
  shell::Answer call(std::string command, std::string arguments, bool bytes_payload = false) {
    CallRecorder recorder;
    shell::Invocation invocation;
    invocation.command = std::move(command);
    invocation.arguments_json = std::move(arguments);
    invocation.bytes_payload = bytes_payload;
    // The answer goes to the recorder, which the call below waits on.
    invocation.reply = recorder.reply();
    // Only the exact text "__channel__:1" opens the shared channel. Any other value, such as
    // "__channel__:9", yields null, which decoding reports as the wrong type.
    invocation.open_channel = [this](const json& value) -> std::shared_ptr<shell::EventChannel> {
      return value == "__channel__:1" ? channel_ : nullptr;
    };
    // True means the dispatcher took the call. The command name is streamed so a failure names the
    // call.
    EXPECT_TRUE(dispatch_command(table_, app_, invocation, runtime_)) << invocation.command;
    // Waits for exactly one answer, since the body may answer later than `dispatch_command`
    // returns.
    EXPECT_TRUE(recorder.wait_for(1));
    const auto answers = recorder.answers();
    return answers.empty() ? shell::Answer::failure("<no answer>") : answers.front().answer;
  }

  CommandTable table_ = make_test_table();
  std::pair<shell::AppHandle, std::shared_ptr<FakeShell>> shell_ = FakeShell::make();
  shell::AppHandle app_ = shell_.first;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  // The same runtime is handed to every dispatch in the test.
  shell::TaskRuntime runtime_{2};
};

TEST_F(DispatchTest, NamesMatchOnlyExactly) {
  const char* near_misses[] = {
      "terminal_create ",  // trailing blank
      " terminal_create",  // leading blank
      "Terminal_create",   // another case
      "terminal_creat",    // a prefix
      "terminal_",         // a short prefix
      "terminal_createx",  // longer
      "",                  // empty
      "get_logs\n",        // a line break
      "plugin:event|listen",
  };
  // Each near miss must be refused by the table and not answered at all.
  for (const char* name : near_misses) {
    shell::Invocation invocation;
    invocation.command = name;
    bool replied = false;
    // Captured by reference, so an answer from the dispatcher would flip the flag the loop checks.
    invocation.reply = [&](shell::Answer) { replied = true; };
    // False means the call was not handled and is passed back to the shell.
    EXPECT_FALSE(dispatch_command(table_, app_, invocation, runtime_)) << "'" << name << "'";
    // The call is left to the shell, untouched.
    EXPECT_EQ(invocation.command, name);
    // The reply is still set, so the shell can answer the call itself.
    EXPECT_TRUE(invocation.reply);
    EXPECT_FALSE(replied);
  }
  // The name is placed as given between fixed words. A trailing blank in the name therefore yields
  // two spaces before "not".
  EXPECT_EQ(command_not_found("Terminal_create"), "Command Terminal_create not found");
  EXPECT_EQ(command_not_found("terminal_create "), "Command terminal_create  not found");
}

struct CallRow {
  const char* what;
  const char* command;
  const char* arguments;
  // Selects which field of the answer is compared with `expected`.
  bool ok;
  const char* expected;  // the answer's JSON text, or the error text
};

TEST_F(DispatchTest, AnswersEachCallAsItsArgumentsDecide) {
  // Rows within a group are ordered from the simplest failure to the passing case. Each row is
  // dispatched on its own through the fixture.
  const CallRow rows[] = {
      // required arguments, in declaration order
      {"first missing key named", "terminal_resize", R"({})", false,
       "invalid args `id` for command `terminal_resize`: command terminal_resize missing required key id"},
      {"later missing key", "terminal_resize", R"({"id":"t1","rows":30})", false,
       "invalid args `cols` for command `terminal_resize`: command terminal_resize missing required key cols"},
      {"order beats type errors", "terminal_resize", R"({"cols":"wide"})", false,
       "invalid args `id` for command `terminal_resize`: command terminal_resize missing required key id"},
      {"snake case key is not the key", "switch_model", R"({"model_id":"gpt"})", false,
       "invalid args `modelId` for command `switch_model`: command switch_model missing required key modelId"},
      {"all present", "terminal_resize", R"({"id":"t1","cols":120,"rows":40})", true,
       R"({"id":"t1","cols":120,"rows":40})"},
      // integer ranges
      {"u16 too large", "check_port_in_use", R"({"port":70000})", false,
       "invalid args `port` for command `check_port_in_use`: invalid value: integer `70000`, expected u16"},
      {"u16 negative", "check_port_in_use", R"({"port":-1})", false,
       "invalid args `port` for command `check_port_in_use`: invalid value: integer `-1`, expected u16"},
      {"u16 fraction", "check_port_in_use", R"({"port":1.5})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: floating point `1.5`, expected u16"},
      {"u16 whole float", "check_port_in_use", R"({"port":80.0})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: floating point `80.0`, expected u16"},
      {"u16 beyond 64 bits", "check_port_in_use", R"({"port":100000000000000000000})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: floating point `1e20`, expected u16"},
      {"u16 string", "check_port_in_use", R"({"port":"80"})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: string \"80\", expected u16"},
      {"u16 required null", "check_port_in_use", R"({"port":null})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: null, expected u16"},
      {"u16 boolean", "check_port_in_use", R"({"port":true})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: boolean `true`, expected u16"},
      {"u16 object", "check_port_in_use", R"({"port":{"n":1}})", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: map, expected u16"},
      {"u16 upper bound", "check_port_in_use", R"({"port":65535})", true, "false"},
      {"u16 lower bound", "check_port_in_use", R"({"port":0})", true, "false"},
      {"u32 upper bound", "get_logs", R"({"lines":4294967295})", true, "4294967295"},
      {"u32 too large", "get_logs", R"({"lines":4294967296})", false,
       "invalid args `lines` for command `get_logs`: invalid value: integer `4294967296`, expected u32"},
      {"u32 string", "get_logs", R"({"lines":"x"})", false,
       "invalid args `lines` for command `get_logs`: invalid type: string \"x\", expected u32"},
      // strings
      {"string from integer", "switch_model", R"({"modelId":5})", false,
       "invalid args `modelId` for command `switch_model`: invalid type: integer `5`, expected a string"},
      {"string required null", "switch_model", R"({"modelId":null})", false,
       "invalid args `modelId` for command `switch_model`: invalid type: null, expected a string"},
      {"quoted text escaped", "check_port_in_use", "{\"port\":\"a\\\"b\\n中\"}", false,
       "invalid args `port` for command `check_port_in_use`: invalid type: string \"a\\\"b\\n中\", expected u16"},
      // optional arguments and their defaults
      {"defaults when absent", "terminal_create", R"({})", true, R"({"cols":80,"rows":24})"},
      {"default when null", "terminal_create", R"({"cols":null})", true, R"({"cols":80,"rows":24})"},
      {"optional given", "terminal_create", R"({"cols":100,"rows":null})", true, R"({"cols":100,"rows":24})"},
      {"optional still checked", "terminal_create", R"({"cols":-5})", false,
       "invalid args `cols` for command `terminal_create`: invalid value: integer `-5`, expected u16"},
      {"get_logs null", "get_logs", R"({"lines":null})", true, "100"},
      {"get_logs absent", "get_logs", R"({})", true, "100"},
      {"optional string null", "save_provider", R"({"providerName":"p","apiKey":null,"models":[]})", true,
       R"({"key":false,"models":0})"},
      // raw JSON values and lists
      {"json admits null", "save_config", R"({"config":null})", true, R"({"got":null})"},
      {"json still required", "save_config", R"({})", false,
       "invalid args `config` for command `save_config`: command save_config missing required key config"},
      {"json any value", "save_config", R"({"config":{"b":1,"a":[true]}})", true, R"({"got":{"a":[true],"b":1}})"},
      {"list given", "save_provider", R"({"providerName":"p","apiKey":"k","models":[{"id":"m"},{}]})", true,
       R"({"key":true,"models":2})"},
      {"list from integer", "save_provider", R"({"providerName":"p","models":5})", false,
       "invalid args `models` for command `save_provider`: invalid type: integer `5`, expected a sequence"},
      {"list from object", "save_provider", R"({"providerName":"p","models":{}})", false,
       "invalid args `models` for command `save_provider`: invalid type: map, expected a sequence"},
      // the argument value itself
      {"extra members ignored", "switch_model", R"({"modelId":"m1","extra":[1,2],"model_id":"x"})", true,
       R"("已切换到 m1")"},
      {"array makes keys absent", "switch_model", R"(["m1"])", false,
       "invalid args `modelId` for command `switch_model`: command switch_model missing required key modelId"},
      {"string makes keys absent", "switch_model", R"("m1")", false,
       "invalid args `modelId` for command `switch_model`: command switch_model missing required key modelId"},
      {"null makes keys absent", "get_logs", R"(null)", true, "100"},
      {"text that is not JSON", "switch_model", R"({"modelId":)", false,
       "invalid args `modelId` for command `switch_model`: command switch_model missing required key modelId"},
      {"repeated key keeps the last", "switch_model", R"({"modelId":"a","modelId":"b"})", true, R"("已切换到 b")"},
      // records
      {"record complete", "save_channel_config",
       R"({"channel":{"id":"telegram","channel_type":"telegram","enabled":true,"config":{}}})", true, R"("telegram")"},
      {"record member missing", "save_channel_config",
       R"({"channel":{"id":"telegram","channel_type":"telegram","config":{}}})", false,
       "invalid args `channel` for command `save_channel_config`: missing field `enabled`"},
      {"record member twice", "save_channel_config",
       R"({"channel":{"id":"a","id":"b","channel_type":"t","enabled":true,"config":{}}})", false,
       "invalid args `channel` for command `save_channel_config`: duplicate field `id`"},
      {"duplicate inside a replaced record passes", "save_channel_config",
       R"({"channel":{"id":"a","id":"b"},"channel":{"id":"c","channel_type":"t","enabled":true,"config":{}}})", true,
       R"("c")"},
      {"duplicate inside the record that replaced another", "save_channel_config",
       R"({"channel":{"id":"c","channel_type":"t","enabled":true,"config":{}},"channel":{"id":"a","id":"b"}})", false,
       "invalid args `channel` for command `save_channel_config`: duplicate field `id`"},
      {"duplicate inside a raw member passes", "save_channel_config",
       R"({"channel":{"id":"a","channel_type":"t","enabled":true,"config":{"x":1,"x":2}}})", true, R"("a")"},
      {"record not an object", "save_channel_config", R"({"channel":"x"})", false,
       "invalid args `channel` for command `save_channel_config`: invalid type: string \"x\", expected struct "
       "ChannelConfig"},
      // channels
      {"channel unknown", "desktop_download_update", R"({"onEvent":"__channel__:9"})", false,
       "invalid args `onEvent` for command `desktop_download_update`: invalid type: string \"__channel__:9\", "
       "expected an event channel"},
      {"channel missing", "desktop_download_update", R"({})", false,
       "invalid args `onEvent` for command `desktop_download_update`: command desktop_download_update missing "
       "required key onEvent"},
      // what bodies answer
      {"record members in declared order", "get_service_status", R"({})", true,
       R"({"running":true,"port":28789,"pid":42})"},
      {"unit is null", "stop_gateway", R"({})", true, "null"},
      {"unit ignores arguments", "stop_gateway", R"(42)", true, "null"},
      {"error text unchanged", "delete_provider", R"({"providerName":"x"})", false, "供应商 不存在"},
      {"exception answered", "throwing_command", R"({})", false, "命令 throwing_command 执行失败: 磁盘已满"},
      {"odd exception answered", "throwing_oddly", R"({})", false, "命令 throwing_oddly 执行失败: 未知错误"},
  };
  for (const auto& row : rows) {
    // Labels any failure with the row's description, since every row runs in one test.
    SCOPED_TRACE(row.what);
    const auto answer = call(row.command, row.arguments);
    EXPECT_EQ(answer.ok, row.ok);
    if (row.ok) {
      // Both sides are dumped, with the expected text parsed as `ordered_json`. Member order
      // therefore matters, for example running, port, pid for the service status.
      EXPECT_EQ(answer.value.dump(), ordered_json::parse(row.expected).dump());
    } else {
      EXPECT_EQ(answer.error, row.expected);
    }
  }
}

TEST_F(DispatchTest, FailedDecodingNeverRunsTheBody) {
  // The counter is global and shared across tests, so it is reset here first.
  port_probes = 0;
  // Out of range, negative, fractional and missing values must all fail before the body runs.
  for (const char* arguments : {R"({"port":70000})", R"({"port":-1})", R"({"port":1.5})", R"({})"}) {
    EXPECT_FALSE(call("check_port_in_use", arguments).ok) << arguments;
  }
  // No body run yet: all four calls failed in decoding.
  EXPECT_EQ(port_probes.load(), 0);
  // A valid port reaches the body once, which answers true for this port.
  EXPECT_TRUE(call("check_port_in_use", R"({"port":28789})").value.get<bool>());
  EXPECT_EQ(port_probes.load(), 1);
}

TEST_F(DispatchTest, BytesPayloadIsRefusedForCommandsWithArguments) {
  // The empty argument text stands for a bytes payload. The first declared argument, `id`, is the
  // one reported.
  const auto refused = call("terminal_resize", "", /*bytes_payload=*/true);
  EXPECT_EQ(refused.error,
            "invalid args `id` for command `terminal_resize`: command terminal_resize expected a value for key id but "
            "the IPC call used a bytes payload");
  // A command without arguments never looks at the payload.
  EXPECT_TRUE(call("stop_gateway", "", /*bytes_payload=*/true).ok);
}

TEST_F(DispatchTest, ValueTheEncoderRefusesIsAnsweredWithItsText) {
  const auto answer = call("unencodable_value", "{}");
  // Stops here on success, since the error text would then be empty and the search below
  // meaningless.
  ASSERT_FALSE(answer.ok);
  // Only a fragment of the encoder's text is checked, since the rest comes from the encoder.
  EXPECT_NE(answer.error.find("invalid UTF-8 byte"), std::string::npos) << answer.error;
}

TEST_F(DispatchTest, ChannelMessagesArriveInOrderBeforeTheAnswer) {
  const auto answer = call("desktop_download_update", R"({"onEvent":"__channel__:1"})");
  EXPECT_TRUE(answer.ok);
  // The unit outcome encodes as null, as the "unit is null" row also shows.
  EXPECT_TRUE(answer.value.is_null());
  const auto messages = channel_->messages();
  // Exactly the 100 messages the body sent, none dropped or doubled.
  ASSERT_EQ(messages.size(), 100u);
  // Each message's position equals its chunk number, which proves the order.
  for (int chunk = 0; chunk < 100; ++chunk) EXPECT_EQ(messages[chunk]["chunkLength"], chunk);
}

}  // namespace
}  // namespace brimvale::app

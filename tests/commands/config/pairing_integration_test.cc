// Pairing requests against the stand-in gateway's command line, through the
// client's own dispatch.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "dispatch_call.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

using testing::dispatch_and_wait;

// Each test runs with use_stand_in_bundle and a data file holding two pending requests for one
// channel, the second carrying only a code. shell_ gives every test its own app handle together
// with the fake that serves it.
class PairingAgainstStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_stand_in_bundle();
    testing::write_text_file(testing::state_dir() / "stand-in-data.json", R"({"pairing": {"telegram": [
        {"code": "AB12CD34", "id": "u1", "createdAt": "2025-06-01T08:00:00Z", "meta": {"name": "Li"}},
        {"code": "EF56GH78"}]}})");
  }
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  const shell::AppHandle& app() const { return shell_.first; }
};

TEST_F(PairingAgainstStandIn, ListsTheWaitingRequestsOfAChannel) {
  log::CaptureForTesting logs("info");
  const auto answer = dispatch_and_wait(app(), "list_pairing_requests", R"({"channel": "telegram"})");
  ASSERT_TRUE(answer.ok) << answer.error;
  // Members a request lacks come back as null, and each record always has the members code, id,
  // createdAt and meta in that order.
  EXPECT_EQ(answer.value.dump(),
            R"([{"code":"AB12CD34","id":"u1","createdAt":"2025-06-01T08:00:00Z","meta":{"name":"Li"}},)"
            R"({"code":"EF56GH78","id":null,"createdAt":null,"meta":null}])");
  EXPECT_TRUE(logs.contains("[配对请求] 获取 telegram 的配对请求列表..."));
  EXPECT_TRUE(logs.contains("[配对请求] ✓ telegram 有 2 个待审批请求"));
}

TEST_F(PairingAgainstStandIn, OutputFormsAndFailuresOfTheInterface) {
  // scenario is a JSON object placed inside the "cli" array of the scenarios file, describing how
  // the command line answers.
  struct Row {
    const char* scenario;
    bool ok;
    std::string answer;  // JSON of the list, or the error text
  };
  const std::vector<Row> rows{
      {R"({"stdout": "[]\n"})", true, "[]"},
      {R"({"stdout": " \n\n"})", false, "pairing list returned empty JSON output for telegram"},
      {R"({"stdout": "[{\"code\": \"X1\", \"extra\": 1}]"})", true,
       R"([{"code":"X1","id":null,"createdAt":null,"meta":null}])"},
      {R"({"stdout": "{\"requests\": [{\"id\": \"u\"}]}"})", false,
       R"(failed to parse pairing list JSON for telegram: {"requests": [{"id": "u"}]})"},
      {R"({"exitCode": 2, "stdout": "", "stderr": "gateway unreachable\n"})", false, "gateway unreachable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testing::write_scenarios(std::string(R"({"cli": [)") + row.scenario + "]}");
    const auto answer = dispatch_and_wait(app(), "list_pairing_requests", R"({"channel": "telegram"})");
    ASSERT_EQ(answer.ok, row.ok) << answer.error;
    EXPECT_EQ(row.ok ? answer.value.dump() : answer.error, row.answer);
  }
}

TEST_F(PairingAgainstStandIn, ApprovalAnswersTheCleanedOutputAndNeverFailsAsACall) {
  log::CaptureForTesting logs("info");
  // "record" makes the command line keep its argv for read_recording, and "ansi" makes its output
  // coloured, so the check below shows the answer's message has the escapes removed.
  testing::write_scenarios(R"({"record": true, "cli": [{"match": ["pairing", "approve"], "ansi": true}]})");
  const auto approved =
      dispatch_and_wait(app(), "approve_pairing_code", R"({"channel": "telegram", "code": "AB12CD34"})");
  ASSERT_TRUE(approved.ok) << approved.error;
  EXPECT_EQ(approved.value.dump(), R"({"success":true,"message":"Approved telegram sender u1. Notified the sender."})");
  const auto recording = nlohmann::json::parse(testing::read_recording("cli"));
  const std::vector<std::string> argv = recording["argv"];
  // Only the last five arguments are compared; whatever precedes them is not asserted.
  ASSERT_GE(argv.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(argv.end() - 5, argv.end()),
            (std::vector<std::string>{"pairing", "approve", "telegram", "AB12CD34", "--notify"}));
  EXPECT_TRUE(logs.contains("[配对审批] 审批 telegram 配对码: AB12CD34"));

  // An unknown code is still a successful call: the failure is reported as success false with the
  // command line's error after the failure prefix.
  const auto unknown = dispatch_and_wait(app(), "approve_pairing_code", R"({"channel": "telegram", "code": "ZZ"})");
  ASSERT_TRUE(unknown.ok) << unknown.error;
  EXPECT_FALSE(unknown.value["success"].get<bool>());
  EXPECT_EQ(unknown.value["message"], "审批失败: Error: No pending pairing request found for code: ZZ");

  testing::write_scenarios(
      R"({"cli": [{"match": ["pairing", "approve"], "exitCode": 1, "stdout": "", "stderr": "\u001b[31mdenied\u001b[0m\n"}]})");
  const auto coloured = dispatch_and_wait(app(), "approve_pairing_code", R"({"channel": "telegram", "code": "EF56GH78"})");
  EXPECT_EQ(coloured.value.dump(), R"({"success":false,"message":"审批失败: denied"})");
  EXPECT_TRUE(logs.contains("[配对审批] ✗ 审批失败: denied"));
}

TEST_F(PairingAgainstStandIn, ValuesThatCouldReadAsOptionsNeverReachTheCommandLine) {
  testing::write_scenarios(R"({"record": true})");
  // A channel starting with "-" fails the listing call itself.
  const auto listed = dispatch_and_wait(app(), "list_pairing_requests", R"({"channel": "--help"})");
  ASSERT_FALSE(listed.ok);
  EXPECT_EQ(listed.error, "渠道不能以 \"-\" 开头: --help");
  // A code starting with "-" is refused inside the answer instead, as success false.
  const auto approved = dispatch_and_wait(app(), "approve_pairing_code", R"({"channel": "telegram", "code": "-x"})");
  ASSERT_TRUE(approved.ok);
  EXPECT_EQ(approved.value.dump(), R"({"success":false,"message":"审批失败: 配对码不能以 \"-\" 开头: -x"})");
  // The empty recording shows the command line was never run for either value.
  EXPECT_EQ(testing::read_recording("cli"), "");
}

}  // namespace
}  // namespace brimvale::config

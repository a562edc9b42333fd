// The built control UI in the client's own window, served by the stand-in
// gateway with the test driver (control_ui_driver.js) added ahead of its
// module: the log-in gate comes first, the full layout after the hello, and
// every tab opens in turn without an uncaught page error or a failed
// request. A picture of each tab is kept in the build folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "client_session.h"
#include "control_ui_driving.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

constexpr milliseconds kStepTimeout{60000};

// Every tab that exists, each opened through its route; a tab with "shows"
// is reported only once its view shows that text (the data its fixture seeded),
// one with "ready" once the element that selector names is there.
const json kTabs = json::array({
    // The stand-in answers a chat message with "You said: <message>" in deltas.
    {{"id", "chat"}, {"route", "chat"}, {"send", "hello from the client"}, {"answer", "You said: hello from the client"}},
    {{"id", "overview"}, {"route", "overview"}, {"shows", "Morning report"}},
    {{"id", "instances"}, {"route", "instances"}, {"shows", "build-box"}},
    {{"id", "sessions"}, {"route", "sessions"}, {"shows", "Alice (Telegram)"}},
    // The stand-in's own week of usage; the picture waits for its chart.
    {{"id", "usage"}, {"route", "usage"}, {"ready", "brimvale-usage-chart[data-chart=\"daily\"][data-drawn]"}},
    {{"id", "cron"}, {"route", "cron"}, {"shows", "Inbox sweep"}},
    {{"id", "agents"}, {"route", "agents"}, {"shows", "运维"}},
    {{"id", "skills"}, {"route", "skills"}, {"shows", "weather"}},
    {{"id", "nodes"}, {"route", "nodes"}, {"shows", "build-01"}},
    {{"id", "config"}, {"route", "config"}},
    {{"id", "darazor"}, {"route", "darazor"}},
    {{"id", "messages"}, {"route", "messages"}},
    {{"id", "systemSettings"}, {"route", "system-settings"}},
    {{"id", "debug"}, {"route", "debug"}, {"shows", "Gateway bound to loopback"}},
    {{"id", "logs"}, {"route", "logs"}, {"shows", "scheduler started"}},
    {{"id", "terminal"}, {"route", "terminal"}},
    {{"id", "channels"}, {"route", "channels"}},
    {{"id", "communications"}, {"route", "communications"}},
    {{"id", "appearance"}, {"route", "appearance"}},
    {{"id", "automation"}, {"route", "automation"}},
    {{"id", "infrastructure"}, {"route", "infrastructure"}},
    {{"id", "aiAgents"}, {"route", "ai-agents"}},
});

// The stand-in's state per view at its start, so the tabs' pictures show data.
const json kFixtures = {
    {"chat",
     {{"histories",
       {{"agent:main:main",
         json::array({
             {{"role", "user"}, {"content", "What can you do?"}, {"timestamp", 1767322800000}},
             {{"role", "assistant"},
              {"content", "I can **answer questions**, run tools and keep notes.\n\n- search\n- summarise"},
              {"timestamp", 1767322805000}},
         })}}},
      {"paceMs", 60}}},
    {"instances",
     {{"entries", json::array({
                      {{"instanceId", "node-1"}, {"host", "build-box"}, {"ip", "10.0.0.8"}, {"mode", "node"},
                       {"roles", {"node"}}, {"scopes", {"node.exec"}}, {"platform", "linux"}, {"deviceFamily", "Linux"},
                       {"modelIdentifier", "x86_64"}, {"version", "2.3.1"}, {"lastInputSeconds", 125}, {"reason", "periodic"}},
                      {{"instanceId", "mac-1"}, {"host", "studio"}, {"ip", "192.168.1.20"}, {"mode", "ui"},
                       {"roles", {"operator"}},
                       {"scopes", {"operator.admin", "operator.read", "operator.write", "operator.pairing"}},
                       {"platform", "macos"}, {"deviceFamily", "Mac"}, {"reason", "launch"}},
                  })}}},
    {"sessions",
     {{"sessions", json::array({
                       {{"key", "agent:main:main"}, {"label", "main"}, {"model", "provider/model-large"}, {"totalTokens", 18250},
                        {"ageMs", 60000},
                        {"checkpoints", json::array({{{"checkpointId", "cp-1"}, {"summary", "before the long tool run"}}})}},
                       {{"key", "agent:main:telegram:direct:4242"}, {"label", "Alice (Telegram)"}, {"thinkingLevel", "high"},
                        {"totalTokens", 5400}, {"ageMs", 900000}},
                       {{"key", "agent:main:slack:group:eng"}, {"label", "#eng (Slack)"}, {"kind", "group"}, {"verboseLevel", "on"},
                        {"fastMode", true}, {"totalTokens", 31020}, {"ageMs", 7200000}},
                       {{"key", "global"}, {"kind", "global"}, {"label", "global"}, {"ageMs", 86400000}},
                       {{"key", "agent:main:cron:morning"}, {"label", "Morning report run"}, {"ageMs", 18000000}},
                   })}}},
    {"cron",
     {{"jobs", json::array({
                   {{"id", "morning"}, {"name", "Morning report"}, {"description", "Summary of the night in Telegram"},
                    {"schedule", {{"kind", "cron"}, {"expr", "0 8 * * *"}, {"tz", "Asia/Shanghai"}}},
                    {"payload", {{"kind", "agentTurn"}, {"message", "Summarise the night"}}},
                    {"delivery", {{"mode", "announce"}, {"channel", "telegram"}, {"to", "4242"}}}},
                   {{"id", "sweep"}, {"name", "Inbox sweep"}, {"schedule", {{"kind", "every"}, {"everyMs", 1800000}}},
                    {"payload", {{"kind", "systemEvent"}, {"text", "Check the inbox"}}}},
                   {{"id", "renew"}, {"name", "Renew certificate"}, {"enabled", false},
                    {"schedule", {{"kind", "at"}, {"at", "2027-01-15T09:00:00Z"}}},
                    {"payload", {{"kind", "systemEvent"}, {"text", "Renew the TLS certificate"}}}},
               })},
      {"runs", json::array({
                   {{"jobId", "morning"}, {"ageMs", 18000000}, {"status", "ok"}, {"summary", "Sent the summary"}, {"durationMs", 8400}},
                   {{"jobId", "sweep"}, {"ageMs", 600000}, {"status", "error"}, {"error", "model timed out"}, {"durationMs", 30000}},
               })}}},
};

class ControlUiInTheClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = PortRange::reserve(8);
    ASSERT_NE(ports_, nullptr) << "no free block of loopback ports";
  }

  std::unique_ptr<PortRange> ports_;
};

TEST_F(ControlUiInTheClient, ShowsTheGateThenTheLayoutAndOpensEveryTab) {
  const fs::path served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(
      json{{"gateway", {{{"controlUiDir", served.string()}, {"httpLog", true}, {"fixtures", kFixtures}}}}}.dump());
  write_desktop_config({{"e2ePlan", {{"tabs", kTabs}}}});

  auto client = ClientSession::start(*ports_);
  ASSERT_NE(client, nullptr);

  const json layout = wait_for_driver_report("layout", kStepTimeout);
  ASSERT_EQ(layout.value("step", ""), "layout") << layout.dump(2);
  const json& marks = layout["marks"];
  ASSERT_TRUE(marks["gateInserted"].is_number() && marks["layoutInserted"].is_number()) << marks.dump();
  EXPECT_LT(marks["gateInserted"].get<double>(), marks["layoutInserted"].get<double>()) << "the layout came before the gate";
  // The token left the address, which now names the chat and its session.
  const std::string address = layout.value("address", "");
  EXPECT_NE(address.find("/chat?session=main"), std::string::npos) << address;
  EXPECT_EQ(address.find('#'), std::string::npos) << address;
  acknowledge_driver_step("layout");

  for (const auto& tab : kTabs) {
    const std::string id = tab["id"].get<std::string>();
    const std::string step = "tab:" + id;
    const json report = wait_for_driver_report(step, kStepTimeout);
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    EXPECT_EQ(report["errors"], json::array()) << id;
    EXPECT_EQ(report["failedRequests"], json::array()) << id;
    if (tab.contains("send")) {
      EXPECT_EQ(report["chat"]["answer"], tab["answer"]) << report.dump(2);
      EXPECT_EQ(report["chat"]["streamed"], true) << "the answer did not stream in: " << report.dump(2);
    }
    const auto failed = client->save_painted_screenshot(testing::build_dir() / ("e2e-control-ui-" + id + ".png"), 16,
                                                        milliseconds(10000));
    EXPECT_FALSE(failed) << id << ": " << *failed;
    acknowledge_driver_step(step);
  }
  const json done = wait_for_driver_report("done", kStepTimeout);
  ASSERT_EQ(done.value("step", ""), "done") << done.dump(2);
  EXPECT_EQ(done["errors"], json::array());
  EXPECT_EQ(done["failedRequests"], json::array());

  // Every request the page made was answered without an error.
  const std::string http_log = testing::read_text_file(testing::state_dir() / "stand-in-http.jsonl");
  std::istringstream lines(http_log);
  int requests = 0;
  for (std::string line; std::getline(lines, line); ++requests) {
    const json request = json::parse(line, nullptr, false);
    EXPECT_LT(request.value("status", 0), 400) << line;
  }
  EXPECT_GT(requests, 3) << http_log;
}

}  // namespace
}  // namespace brimvale::e2e

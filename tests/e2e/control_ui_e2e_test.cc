// The built control UI in the client's own window, served by the stand-in
// gateway with the test driver (control_ui_driver.js) added ahead of its
// module: the log-in gate comes first, the full layout after the hello, and
// every tab opens in turn without an uncaught page error or a failed
// request. A picture of each tab is kept in the build folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client_session.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// Every tab that exists; later views add nothing here, only their content.
const json kTabs = json::array({
    {{"id", "chat"}, {"route", "chat"}},
    {{"id", "overview"}, {"route", "overview"}},
    {{"id", "instances"}, {"route", "instances"}},
    {{"id", "sessions"}, {"route", "sessions"}},
    {{"id", "usage"}, {"route", "usage"}},
    {{"id", "cron"}, {"route", "cron"}},
    {{"id", "agents"}, {"route", "agents"}},
    {{"id", "skills"}, {"route", "skills"}},
    {{"id", "nodes"}, {"route", "nodes"}},
    {{"id", "config"}, {"route", "config"}},
    {{"id", "darazor"}, {"route", "darazor"}},
    {{"id", "messages"}, {"route", "messages"}},
    {{"id", "systemSettings"}, {"route", "system-settings"}},
    {{"id", "debug"}, {"route", "debug"}},
    {{"id", "logs"}, {"route", "logs"}},
    {{"id", "terminal"}, {"route", "terminal"}},
    {{"id", "channels"}, {"route", "channels"}},
    {{"id", "communications"}, {"route", "communications"}},
    {{"id", "appearance"}, {"route", "appearance"}},
    {{"id", "automation"}, {"route", "automation"}},
    {{"id", "infrastructure"}, {"route", "infrastructure"}},
    {{"id", "aiAgents"}, {"route", "ai-agents"}},
});

fs::path desktop_config_path() { return testing::state_dir() / "desktop.json"; }

json read_desktop_config() {
  std::error_code error;
  if (!fs::exists(desktop_config_path(), error)) return json::object();
  return json::parse(testing::read_text_file(desktop_config_path()), nullptr, false);
}

// Replaces desktop.json in one step, so the page never reads half of it.
void write_desktop_config(const json& config) {
  const fs::path temporary = desktop_config_path().string() + ".e2e-tmp";
  testing::write_text_file(temporary, config.dump());
  fs::rename(temporary, desktop_config_path());
}

// The served copy of the build with the driver ahead of the module.
fs::path driven_control_ui() {
  const fs::path built = testing::source_dir() / "dev" / "gateway-bundle" / "dist" / "control-ui";
  const fs::path served = testing::sandbox_dir() / "control-ui";
  fs::copy(built, served, fs::copy_options::recursive);
  fs::copy_file(testing::source_dir() / "tests" / "e2e" / "control_ui_driver.js", served / "e2e-driver.js");
  std::string index = testing::read_text_file(served / "index.html");
  const auto module = index.find("<script type=\"module\"");
  if (module == std::string::npos) return {};
  index.insert(module, "<script src=\"./e2e-driver.js\"></script>\n    ");
  testing::write_text_file(served / "index.html", index);
  return served;
}

class ControlUiInTheClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = PortRange::reserve(8);
    ASSERT_NE(ports_, nullptr) << "no free block of loopback ports";
  }

  // The driver's report of `step`; a failed drive ends the wait at once.
  json wait_for_report(const std::string& step, milliseconds timeout = milliseconds(60000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const json config = read_desktop_config();
      if (config.is_object() && config.contains("e2eReport")) {
        const json& report = config["e2eReport"];
        const std::string reported = report.value("step", "");
        if (reported == step || reported == "failed") return report;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return json{{"step", "timed out"}};
  }

  void acknowledge(const std::string& step) {
    json config = read_desktop_config();
    config["e2eAck"] = step;
    write_desktop_config(config);
  }

  std::unique_ptr<PortRange> ports_;
};

TEST_F(ControlUiInTheClient, ShowsTheGateThenTheLayoutAndOpensEveryTab) {
  const fs::path served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan", {{"tabs", kTabs}}}});

  auto client = ClientSession::start(*ports_);
  ASSERT_NE(client, nullptr);

  const json layout = wait_for_report("layout");
  ASSERT_EQ(layout.value("step", ""), "layout") << layout.dump(2);
  const json& marks = layout["marks"];
  ASSERT_TRUE(marks["gateInserted"].is_number() && marks["layoutInserted"].is_number()) << marks.dump();
  EXPECT_LT(marks["gateInserted"].get<double>(), marks["layoutInserted"].get<double>()) << "the layout came before the gate";
  // The token left the address, which now names the chat and its session.
  const std::string address = layout.value("address", "");
  EXPECT_NE(address.find("/chat?session=main"), std::string::npos) << address;
  EXPECT_EQ(address.find('#'), std::string::npos) << address;
  acknowledge("layout");

  for (const auto& tab : kTabs) {
    const std::string id = tab["id"].get<std::string>();
    const std::string step = "tab:" + id;
    const json report = wait_for_report(step);
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    EXPECT_EQ(report["errors"], json::array()) << id;
    EXPECT_EQ(report["failedRequests"], json::array()) << id;
    const auto failed = client->save_painted_screenshot(testing::build_dir() / ("e2e-control-ui-" + id + ".png"), 16,
                                                        milliseconds(10000));
    EXPECT_FALSE(failed) << id << ": " << *failed;
    acknowledge(step);
  }
  const json done = wait_for_report("done");
  ASSERT_EQ(done.value("step", ""), "done") << done.dump(2);
  EXPECT_EQ(done["errors"], json::array());
  EXPECT_EQ(done["failedRequests"], json::array());
}

}  // namespace
}  // namespace brimvale::e2e

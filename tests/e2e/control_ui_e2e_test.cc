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
#include "control_ui_tabs.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ControlUiInTheClient : public SessionTest {};

TEST_F(ControlUiInTheClient, ShowsTheGateThenTheLayoutAndOpensEveryTab) {
  const fs::path served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(
      json{{"gateway", {{{"controlUiDir", served.string()}, {"httpLog", true}, {"fixtures", control_ui_fixtures()}}}}}.dump());
  write_desktop_config({{"e2ePlan", {{"tabs", every_control_ui_tab()}}}});

  auto client = ClientSession::start(*ports_);
  ASSERT_NE(client, nullptr);

  const json layout = wait_for_driver_report("layout", kDriverStepTimeout);
  ASSERT_EQ(layout.value("step", ""), "layout") << layout.dump(2);
  const json& marks = layout["marks"];
  ASSERT_TRUE(marks["gateInserted"].is_number() && marks["layoutInserted"].is_number()) << marks.dump();
  EXPECT_LT(marks["gateInserted"].get<double>(), marks["layoutInserted"].get<double>()) << "the layout came before the gate";
  // The token left the address, which now names the chat and its session.
  const std::string address = layout.value("address", "");
  EXPECT_NE(address.find("/chat?session=main"), std::string::npos) << address;
  EXPECT_EQ(address.find('#'), std::string::npos) << address;
  acknowledge_driver_step("layout");

  for (const auto& tab : every_control_ui_tab()) {
    const std::string id = tab["id"].get<std::string>();
    const std::string step = "tab:" + id;
    const json report = wait_for_driver_report(step, kDriverStepTimeout);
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
  const json done = wait_for_driver_report("done", kDriverStepTimeout);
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

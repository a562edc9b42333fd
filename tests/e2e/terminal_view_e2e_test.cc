// The terminal tab of the built control UI in the client's own window: keys
// typed on the X display reach a real shell through the page's terminal
// view, and the shell's answer shows on the view's screen right under the
// echoed command. The page is driven by control_ui_driver.js, which opens
// the tab and hands the screen's rows back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "client_session.h"
#include "control_ui_driving.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr milliseconds kStepTimeout{60000};

// A row that ends with the typed command, followed by a row that is exactly
// its answer.
bool answer_follows_command(const json& rows, const std::string& command, const std::string& answer) {
  if (!rows.is_array()) return false;
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
    if (rows[row].get<std::string>().ends_with(command) && rows[row + 1] == answer) return true;
  }
  return false;
}

TEST(TerminalViewInTheClient, TypedEchoRunsInARealShellAndItsAnswerFollowsTheCommand) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan",
                         {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})},
                          {"terminal", {{"answer", "hi"}}}}}});

  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  for (const std::string step : {"layout", "tab:terminal"}) {
    const json report = wait_for_driver_report(step, kStepTimeout);
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    acknowledge_driver_step(step);
  }

  // A shell of its own is running behind the connected view.
  const json ready = wait_for_driver_report("terminal:ready", kStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "terminal:ready") << ready.dump(2);
  EXPECT_TRUE(client->find_line("[Terminal] 终端会话 term-1 已创建"));

  const auto failed = client->type_into_main_window("echo hi\n");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("terminal:ready");

  const json answered = wait_for_driver_report("terminal:answered", kStepTimeout);
  ASSERT_EQ(answered.value("step", ""), "terminal:answered") << answered.dump(2);
  EXPECT_TRUE(answer_follows_command(answered["terminalRows"], "echo hi", "hi")) << answered["terminalRows"].dump(1);
  EXPECT_EQ(answered["errors"], json::array());
  const auto screenshot = client->save_painted_screenshot(testing::build_dir() / "e2e-terminal-view.png", 16,
                                                          milliseconds(10000));
  EXPECT_FALSE(screenshot) << *screenshot;
}

}  // namespace
}  // namespace brimvale::e2e

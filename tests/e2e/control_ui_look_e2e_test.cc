// The approval overlay and the colour-mode switch in the client's own window,
// which paints without composited layers: the overlay covers the window in
// both colour modes and keeps the keys typed on the X display inside its
// card, and a switch of the colour mode leaves the page painted in the new
// mode's background; the palette's selection, moved with keys, stays in
// sight. The page is driven by control_ui_driver.js ("look");
// pictures of each step are kept in the build folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "client_session.h"
#include "control_ui_driving.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "rgb(246, 247, 251)" as "#f6f7fb"; empty for any other form.
std::string hex_colour(const std::string& css) {
  int red = 0, green = 0, blue = 0;
  if (std::sscanf(css.c_str(), "rgb(%d, %d, %d)", &red, &green, &blue) != 3) return "";
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", red, green, blue);
  return hex;
}

// The share of the picture's pixels that have `colour` (within 2%).
std::optional<double> colour_share(const fs::path& png, const std::string& colour) {
  posix::SpawnOptions measure;
  measure.program = "convert";
  measure.args = {png.string(), "-fuzz", "2%", "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                  "-format", "%[fx:mean]", "info:"};
  auto measured = posix::run_and_capture(measure);
  if (!measured || !measured->status.success()) return std::nullopt;
  return std::atof(measured->stdout_bytes.c_str());
}

json approval(const std::string& kind, const std::string& id, const json& request) {
  const auto now = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return {{"kind", kind},
          {"payload", {{"id", id}, {"createdAtMs", now}, {"expiresAtMs", now + 10 * 60 * 1000}, {"request", request}}}};
}

void expect_overlay_holds_the_window(const json& report, const std::string& theme) {
  const json& overlay = report["overlay"];
  EXPECT_EQ(overlay.value("theme", ""), theme) << report.dump(2);
  EXPECT_EQ(overlay["focusInCard"], true) << report.dump(2);
  EXPECT_EQ(overlay["covered"], json::array({true, true, true, true})) << report.dump(2);
  const json& card = overlay["card"];
  EXPECT_GE(card.value("top", -1.0), 0.0) << card.dump();
  EXPECT_LE(card.value("bottom", 1e9), card.value("viewportHeight", 0.0)) << card.dump();
  EXPECT_EQ(report["errors"], json::array());
}

TEST(ControlUiLookInTheClient, ApprovalOverlayHoldsTheWindowAndColourModesSwitchWithoutABlankWindow) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  const json approvals = json::array(
      {approval("exec", "look-exec", {{"command", "rm -rf build && make all"}, {"cwd", "/srv/app"}, {"host", "gateway"},
                                      {"agentId", "main"}, {"security", "allowlist"}, {"ask", "on-miss"}}),
       approval("plugin", "look-plugin", {{"title", "Read the mailbox"}, {"description", "The mail plugin asks to read the inbox."},
                                          {"severity", "warning"}, {"pluginId", "mail"}})});
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}, {"approvals", approvals}}}}}.dump());
  write_desktop_config({{"e2ePlan", {{"tabs", json::array()}, {"look", true}}}});

  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  const auto step_report = [](const std::string& step) {
    json report = wait_for_driver_report(step, kDriverStepTimeout);
    EXPECT_EQ(report.value("step", ""), step) << report.dump(2);
    return report;
  };
  const auto picture = [&](const std::string& name) {
    const fs::path png = testing::build_dir() / ("e2e-look-" + name + ".png");
    const auto failed = client->save_painted_screenshot(png, 16, milliseconds(10000));
    EXPECT_FALSE(failed) << name << ": " << *failed;
    return png;
  };
  ASSERT_EQ(step_report("layout").value("step", ""), "layout");
  acknowledge_driver_step("layout");

  // The overlay takes the focus, and Tab and Shift+Tab typed in the window keep it in the card;
  // the palette's shortcut does not take it away.
  const json shown = step_report("approval:shown");
  ASSERT_EQ(shown.value("step", ""), "approval:shown");
  const std::string first_theme = shown["overlay"].value("theme", "");
  expect_overlay_holds_the_window(shown, first_theme);
  picture("approval-" + first_theme);
  for (const char* key : {"Tab", "Tab", "ctrl+k", "Tab", "Tab", "shift+Tab", "shift+Tab", "shift+Tab"}) {
    const auto failed = client->press_keys_in_main_window(key);
    ASSERT_FALSE(failed) << *failed;
  }
  acknowledge_driver_step("approval:shown");
  const json tabbed = step_report("approval:tabbed");
  EXPECT_EQ(tabbed["overlay"]["focusInCard"], true) << tabbed.dump(2);
  acknowledge_driver_step("approval:tabbed");

  // The second approval, after a switch of the colour mode under it.
  const json switched = step_report("approval:switched");
  ASSERT_EQ(switched.value("step", ""), "approval:switched");
  const std::string other_theme = first_theme == "light" ? "dark" : "light";
  expect_overlay_holds_the_window(switched, other_theme);
  EXPECT_NE(switched["overlay"]["card"].value("title", ""), shown["overlay"]["card"].value("title", ""));
  picture("approval-" + other_theme);
  acknowledge_driver_step("approval:switched");

  // Each switch leaves the page painted: a good part of the window shows the new mode's background.
  for (const std::string step : {"theme:back", "theme:again"}) {
    const json report = step_report(step);
    ASSERT_EQ(report.value("step", ""), step);
    const std::string background = hex_colour(report.value("background", ""));
    ASSERT_FALSE(background.empty()) << report.dump(2);
    const fs::path png = picture(step.substr(6) + "-" + report.value("theme", ""));
    const auto share = colour_share(png, background);
    ASSERT_TRUE(share.has_value()) << "convert failed on " << png;
    EXPECT_GT(*share, 0.2) << step << ": the window shows little of " << background << " (" << *share << ")";
    EXPECT_EQ(report["errors"], json::array());
    acknowledge_driver_step(step);
  }
  // The palette opened and moved with keys typed in the window: the selection is in sight and marked.
  ASSERT_EQ(step_report("palette:ready").value("step", ""), "palette:ready");
  ASSERT_FALSE(client->press_keys_in_main_window("ctrl+k"));
  for (int step = 0; step < 19; ++step) ASSERT_FALSE(client->press_keys_in_main_window("Down"));
  acknowledge_driver_step("palette:ready");
  const json moved = step_report("palette:moved");
  const json& palette = moved["palette"];
  EXPECT_EQ(palette["focusInPalette"], true) << moved.dump(2);
  EXPECT_EQ(palette["inView"], true) << moved.dump(2);
  EXPECT_NE(palette.value("selectedBackground", ""), palette.value("otherBackground", "")) << moved.dump(2);
  picture("palette");
  acknowledge_driver_step("palette:moved");

  const json done = step_report("done");
  EXPECT_EQ(done["errors"], json::array());
}

}  // namespace
}  // namespace brimvale::e2e

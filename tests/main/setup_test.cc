#include "main/setup.h"

#include <gtest/gtest.h>

#include "commands/desktop_updater/update_state.h"
#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "gateway/tray_status.h"
#include "main/tray.h"
#include "shell/updater/updater.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;

TEST(MinimizedArgument, OnlyTheExactWord) {
  EXPECT_TRUE(has_minimized_arg({"/usr/bin/brimvale-desktop", "--minimized"}));
  EXPECT_TRUE(has_minimized_arg({"--minimized"}));
  for (const char* arg : {"--Minimized", "-minimized", "--minimized=1", "--minimizedx", " --minimized"}) {
    EXPECT_FALSE(has_minimized_arg({"/bin/x", arg})) << arg;
  }
}

using SearchLog = std::vector<std::pair<log::Level, std::string>>;

TEST(GatewayBundleDir, ResourcesThenExecutableThenWorkingDirectory) {
  const fs::path root = testing::sandbox_dir();
  fs::create_directories(root / "resources" / "gateway-bundle");
  fs::create_directories(root / "bin" / "gateway-bundle");
  log::CaptureForTesting capture("debug");

  const auto resources = find_gateway_bundle_dir(root / "resources", root / "bin", root);
  EXPECT_EQ(resources.text, (root / "resources" / "gateway-bundle").string());
  EXPECT_EQ(resources.search_log,
            (SearchLog{{log::Level::kInfo, "[Main] 生产模式 - gateway bundle 目录: " + resources.text}}));

  const auto beside = find_gateway_bundle_dir(root / "none", root / "bin", root);
  EXPECT_EQ(beside.text, (root / "bin" / "gateway-bundle").string());
  EXPECT_EQ(beside.search_log,
            (SearchLog{{log::Level::kWarn, "[Main] gateway-bundle 目录不存在: " + (root / "none" / "gateway-bundle").string()},
                       {log::Level::kInfo, "[Main] 回退 - gateway bundle 目录: " + beside.text}}));

  const auto cwd = find_gateway_bundle_dir(std::nullopt, root / "empty", root / "cwd");
  EXPECT_EQ(cwd.text, (root / "cwd").string());
  EXPECT_EQ(cwd.search_log,
            (SearchLog{{log::Level::kWarn, "[Main] 未找到 gateway bundle，使用当前目录: " + (root / "cwd").string()}}));
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, std::nullopt).text, "");
  // The search itself logs nothing: it runs before the shell starts, and set-up
  // reports it at its own step.
  EXPECT_TRUE(capture.messages().empty());
}

TEST(GatewayBundleDir, DropsTheVerbatimPrefixOnlyAndIsText) {
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, fs::path("\\\\?\\C:\\app")).text, "C:\\app");
  EXPECT_EQ(find_gateway_bundle_dir(std::nullopt, std::nullopt, fs::path("/opt/b\xFF" "ad")).text, "/opt/b\uFFFDad");
}

SetupOptions quiet_options(std::vector<std::string> args = {"/bin/client"}) {
  SetupOptions options;
  options.args = std::move(args);
  options.gateway_bundle = find_gateway_bundle_dir(std::nullopt, std::nullopt, testing::sandbox_dir());
  publish_gateway_bundle_dir(options.gateway_bundle);
  options.start_gateway_threads = false;
  return options;
}

TEST(SetupApp, RegistersEverythingAndBuildsTheTray) {
  auto [app, fake] = FakeShell::make();
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());

  EXPECT_EQ(fake->updater_registrations().size(), 1u);
  EXPECT_EQ(std::string(getenv("BRIMVALE_GATEWAY_BUNDLE_DIR")), testing::sandbox_dir().string());
  EXPECT_NE(app.state<gateway::GatewayManager>(), nullptr);
  EXPECT_NE(app.state<gateway::TrayMenuState>(), nullptr);
  EXPECT_NE(app.state<desktop_updater::DesktopUpdateState>(), nullptr);
  // The configured endpoint and our public key make a working updater.
  const auto updater = updater::build_updater(app);
  EXPECT_TRUE(updater.ok()) << updater.error();
  const auto tray = fake->tray();
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Brimvale桌面版");
  std::vector<std::string> ids;
  for (const auto& entry : tray->entries) ids.push_back(entry.id.empty() ? "-" : entry.id + (entry.enabled ? "+" : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"status", "-", "start", "stop", "restart", "-", "open+", "-", "quit+"}));
  EXPECT_EQ(fake->tray_items().at("status").text, "Gateway: 检测中...");
  // No brimvale.json yet: a fresh installation clears the browsing data once.
  EXPECT_TRUE(capture.contains("[Main] 检测到全新安装（无 brimvale.json），清除 WebView2 缓存"));
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"clear_browsing_data main"}));
}

TEST(SetupApp, ReportsTheBundleSearchAtItsStepWithoutTouchingTheEnvironment) {
  auto [app, fake] = FakeShell::make();
  SetupOptions options = quiet_options();
  options.gateway_bundle = find_gateway_bundle_dir(std::nullopt, std::nullopt, testing::sandbox_dir() / "elsewhere");
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(setup_app(app, options).ok());
  // The variable was published before the shell started; set-up only logs.
  EXPECT_EQ(std::string(getenv("BRIMVALE_GATEWAY_BUNDLE_DIR")), testing::sandbox_dir().string());
  const auto messages = capture.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "[Main] 未找到 gateway bundle，使用当前目录: " + (testing::sandbox_dir() / "elsewhere").string());
  EXPECT_EQ(capture.records()[0].level, log::Level::kWarn);
  EXPECT_EQ(messages[1], "[Main] BRIMVALE_GATEWAY_BUNDLE_DIR = " + (testing::sandbox_dir() / "elsewhere").string());
}

TEST(SetupApp, MinimizedStartHidesAndAnExistingConfigKeepsTheData) {
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{}");
  auto [app, fake] = FakeShell::make();
  ASSERT_TRUE(setup_app(app, quiet_options({"/bin/client", "--minimized"})).ok());
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"hide main"}));
}

TEST(SetupApp, ASecondRegistrationKeepsTheFirstRecord) {
  auto [app, fake] = FakeShell::make();
  auto first = std::make_shared<gateway::GatewayManager>();
  app.manage(first);
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());
  EXPECT_EQ(app.state<gateway::GatewayManager>(), first);
}

TEST(TrayMenu, QuitStopsTheGatewayAndExitsWithZero) {
  auto [app, fake] = FakeShell::make();
  ASSERT_TRUE(setup_app(app, quiet_options()).ok());
  const auto generation = app.state<gateway::GatewayManager>()->generation.load();
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(fake->exit_code(), 0);
  EXPECT_GT(app.state<gateway::GatewayManager>()->generation.load(), generation);
  EXPECT_FALSE(app.state<gateway::GatewayManager>()->suppress_restart.load());
}

TEST(TrayMenu, OpenShowsTheWindowAndUnknownIdsDoNothing) {
  auto [app, fake] = FakeShell::make();
  handle_tray_menu_event(app, "open");
  handle_tray_menu_event(app, "Open");
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_FALSE(fake->exit_code().has_value());
}

}  // namespace
}  // namespace brimvale::app

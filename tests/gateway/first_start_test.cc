// The first start and the tray actions against the stand-in gateway.
#include "gateway/first_start.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "supervisor_test_support.h"
#include "gateway/gateway_manager.h"
#include "gateway/health_loop.h"
#include "gateway/probes.h"
#include "gateway/stop.h"
#include "gateway/tray_actions.h"
#include "gateway/tray_status.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::gateway {
namespace {

namespace sandbox = ::brimvale::testing;

std::vector<std::string> status_texts(const sandbox::FakeShell& shell) {
  std::vector<std::string> texts;
  for (const auto& event : shell.events_named("gateway-status")) texts.push_back(event.payload.get<std::string>());
  return texts;
}

class StartPaths : public gateway::testing::SupervisedAppTest {
 protected:
  void SetUp() override {
    SupervisedAppTest::SetUp();
    sandbox::use_stand_in_bundle();
  }
};

TEST_F(StartPaths, FirstStartReportsItsTextsAndNavigates) {
  initial_gateway_start(*app_);
  EXPECT_EQ(status_texts(*shell_), (std::vector<std::string>{"正在启动 Gateway...", "正在等待 Gateway 就绪..."}));
  const auto ready = shell_->events_named("gateway-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].payload.get<std::string>().starts_with(fmt::format("http://127.0.0.1:{}/#token=", port_)));
  ASSERT_EQ(shell_->scripts().size(), 1u);
  EXPECT_TRUE(shell_->scripts()[0].starts_with("window.location.href = \"http://127.0.0.1:"));
  EXPECT_FALSE(manager_->initial_starting.load());
  EXPECT_EQ(manager_->generation.load(), 1u);
  EXPECT_EQ(manager_->waiters.load(), 0u);
  // The start paths leave the tray to the health loop.
  EXPECT_TRUE(shell_->tray_items().empty());
}

TEST_F(StartPaths, FirstStartWithABrokenTokenNeverSpawns) {
  sandbox::write_text_file(sandbox::state_dir() / "brimvale.json", R"({"gateway": 5})");
  log::CaptureForTesting logs;
  initial_gateway_start(*app_);
  const auto texts = status_texts(*shell_);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("启动失败: gateway token 初始化失败: ")) << texts[0];
  EXPECT_TRUE(logs.contains("[Main] " + texts[0]));
  EXPECT_FALSE(manager_->initial_starting.load());
  std::lock_guard lock(manager_->child_mutex);
  EXPECT_FALSE(manager_->child.has_value());
}

TEST_F(StartPaths, FirstStartFailureIsReported) {
  sandbox::write_scenarios(R"({"gateway": [
      {"stderr": "first failure\n", "exitCode": 2, "exitAfterMs": 0},
      {"stderr": "second failure\n", "exitCode": 2, "exitAfterMs": 0}]})");
  initial_gateway_start(*app_);
  EXPECT_EQ(status_texts(*shell_), (std::vector<std::string>{"正在启动 Gateway...", "正在等待 Gateway 就绪...",
                                                              "启动失败: second failure"}));
  EXPECT_TRUE(shell_->events_named("gateway-ready").empty());
}

TEST_F(StartPaths, TrayRestartWhileTheFirstStartWaitsCancelsIt) {
  // The first gateway is slow to become ready; the restart supersedes it.
  sandbox::write_scenarios(R"({"gateway": [{"readyDelayMs": 60000}]})");
  log::CaptureForTesting logs;
  std::jthread first([app = *app_] { initial_gateway_start(app); });
  ASSERT_TRUE(shell_->wait_for_event("gateway-status", 2));
  // The wait has begun once `waiters` counts it, and the slow gateway has
  // taken its scenario once it listens (states of other threads and
  // processes: nothing to await, so a bounded poll).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((manager_->waiters.load() == 0 || !is_port_open(port_)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(manager_->waiters.load(), 1u);

  tray_restart_gateway(*app_);
  first.join();
  EXPECT_TRUE(logs.contains("[Main] 启动等待已取消"));
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  EXPECT_TRUE(probe_ready(*manager_, manager_->port.load()));
  EXPECT_EQ(status_texts(*shell_).size(), 2u);  // the restart sends no progress texts
}

// A gateway that hangs while it starts keeps its start waiting without a
// time limit; a tray start then replaces it instead of joining that wait
// (the stand-in hangs on its first start only).
TEST_F(StartPaths, ATrayStartReplacesAGatewayThatHangsInItsStart) {
  sandbox::write_scenarios(R"({"gateway": [{"ready": "hang"}]})");
  log::CaptureForTesting logs;
  std::jthread first([app = *app_] { initial_gateway_start(app); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((manager_->waiters.load() == 0 || !is_port_open(port_)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(manager_->waiters.load(), 1u);

  auto tray_start = std::async(std::launch::async, [app = *app_] { tray_start_gateway(app); });
  const bool ended = tray_start.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) stop_gateway_process(*manager_);  // lets both waits end
  ASSERT_TRUE(ended) << "the tray start joined the wait for the hanging gateway";
  first.join();
  EXPECT_TRUE(logs.contains("[Gateway] 检测到半活 gateway 实例，显式启动前先执行自愈重启"));
  EXPECT_TRUE(logs.contains("[Main] 启动等待已取消"));
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  EXPECT_TRUE(probe_ready(*manager_, manager_->port.load()));
}

TEST_F(StartPaths, TrayStopSuppressesRestartsUntilATrayStart) {
  tray_start_gateway(*app_);
  ASSERT_EQ(shell_->events_named("gateway-ready").size(), 1u);

  tray_stop_gateway(*app_);
  EXPECT_TRUE(manager_->suppress_restart.load());
  EXPECT_FALSE(listening_pid(port_).has_value());
  EXPECT_EQ(manager_->get_last_nav_url(), std::nullopt);

  // The loop sees the gateway gone, counts, and never restarts it.
  log::CaptureForTesting logs;
  HealthLoop loop(*app_, HealthLoopTiming{Millis(5), Millis(5), Millis(5), 0});
  for (int pass = 0; pass < 7; ++pass) loop.run_pass();
  EXPECT_EQ(loop.failures(), 7u);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 已停止");
  EXPECT_TRUE(logs.contains("[Gateway] 自动重启已抑制（更新中），跳过"));
  EXPECT_TRUE(status_texts(*shell_).empty());

  // A tray start lifts the latch; the next answered check resets the count.
  tray_start_gateway(*app_);
  EXPECT_FALSE(manager_->suppress_restart.load());
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 2u);
  loop.run_pass();
  EXPECT_EQ(loop.failures(), 0u);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 运行中");
}

TEST_F(StartPaths, TrayStartFailureSendsAndLogsItsText) {
  sandbox::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  log::CaptureForTesting logs;
  tray_start_gateway(*app_);
  const auto texts = status_texts(*shell_);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("启动失败: ")) << texts[0];
  EXPECT_TRUE(logs.contains("[Tray] 启动 Gateway 失败: " + texts[0].substr(std::string("启动失败: ").size())));
}

}  // namespace
}  // namespace brimvale::gateway

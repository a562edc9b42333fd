// The health loop's counting, pass by pass and as a running thread, against
// nothing (no gateway at all) and against the stand-in gateway.
#include "gateway/health_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "supervisor_test_support.h"
#include "gateway/gateway_manager.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "gateway/tray_status.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::gateway {
namespace {

namespace sandbox = ::brimvale::testing;

// Checks HealthLoop's failure counting and restart decisions, either one run_pass at a time
// (reading failures() and next_sleep()) or as a real thread through run_gateway_health_loop. Tests
// with no gateway started see every probe fail; the others first start the bundle chosen by
// use_stand_in_bundle. Results are read only from the FakeShell's events, tray items and
// notifications, and from captured log lines. In kPassTiming, the first two durations are what
// next_sleep returns before and after the slow retry mode (10 ms, then 60 ms), and 30000 is the
// post-ready grace in ms that the grace log line reports.
constexpr HealthLoopTiming kPassTiming{Millis(10), Millis(60), Millis(5), 30000};

// Collects the payload string of each "gateway-status" event, in the order events_named returns
// them, so tests can compare the whole sequence of status texts.
std::vector<std::string> status_texts(const sandbox::FakeShell& shell) {
  std::vector<std::string> texts;
  for (const auto& event : shell.events_named("gateway-status")) texts.push_back(event.payload.get<std::string>());
  return texts;
}

// The waiter's last step is its navigation (run or skipped as a repeat).
// Nothing signals the end of a detached thread, so this polls, bounded.
bool waiter_navigated(const log::CaptureForTesting& logs) {
  // The wait is bounded at 10 seconds, and false means neither navigation line appeared in time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto messages = logs.messages();
    // Only a navigation line that comes after the restart-success line counts, so a navigation
    // left by the first start does not end the wait early.
    bool after_success = false;
    for (const auto& message : messages) {
      if (message.starts_with("[Gateway] 自动重启成功")) after_success = true;
      if (after_success && (message.starts_with("[Gateway] navigate_webview_to_gateway: 防抖跳过") ||
                            message == "[Gateway] navigate_webview_to_gateway: JS 导航已执行")) {
        return true;
      }
    }
    // Re-reads the whole capture every 5 ms, because messages() returns a snapshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Fixture adding a gateway start to the supervised-app setup that provides app_, manager_, shell_
// and port_.
class HealthLoopTest : public gateway::testing::SupervisedAppTest {
 protected:
  // Starts the stand-in gateway as the supervised child and waits for it.
  void start_gateway() {
    // The ASSERTs in this void helper return only from the helper, so a failed start still lets
    // the calling test go on to its own checks.
    sandbox::use_stand_in_bundle();
    const auto started = ensure_started(*manager_);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(start_and_wait(*manager_).is_ready());
  }
};

// Worked count: passes 1 to 5 each add one failure at the 10 ms interval, without any status
// event. Pass 6 counts the sixth failure and tries a restart, and the failed spawn adds a seventh.
// Every later failed respawn adds two, so 7 becomes 9.
TEST_F(HealthLoopTest, CountsToSixThenRetriesSlowlyAddingTwoPerFailedRespawn) {
  // No package: every respawn fails to start.
  log::CaptureForTesting logs;
  HealthLoop loop(*app_, kPassTiming);
  for (std::uint32_t pass = 1; pass <= 5; ++pass) {
    EXPECT_EQ(loop.next_sleep(), Millis(10));
    loop.run_pass();
    EXPECT_EQ(loop.failures(), pass);
    EXPECT_TRUE(logs.contains(fmt::format("[Gateway] 健康检查：gateway 未响应 (连续失败 {}次)", pass)));
  }
  // The tray is updated to "stopped" on the first counted failure, while status texts wait for the
  // restart attempt.
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 已停止");
  EXPECT_TRUE(status_texts(*shell_).empty());

  // The sixth counted failure attempts the restart; its failed spawn counts
  // once more and announces the low-frequency mode.
  loop.run_pass();
  EXPECT_EQ(loop.failures(), 7u);
  EXPECT_EQ(loop.next_sleep(), Millis(60));
  EXPECT_EQ(status_texts(*shell_),
            (std::vector<std::string>{"Gateway 已断开，正在重启...", "Gateway 启动失败，已进入低频重试模式"}));
  ASSERT_EQ(shell_->notifications().size(), 1u);
  EXPECT_EQ(shell_->notifications()[0].body, "Gateway 启动失败，已进入低频重试模式");
  EXPECT_TRUE(logs.contains_fragment("[Gateway] 自动重启失败 (连续失败 7次): "));

  // One more pass reaches the restart path again, so the count goes from 7 to 9 and a second
  // notification is sent.
  loop.run_pass();
  EXPECT_EQ(loop.failures(), 9u);
  EXPECT_EQ(shell_->notifications().size(), 2u);
}

TEST_F(HealthLoopTest, SkipsWhileAStartOwnsTheGatewayAndInsideTheGrace) {
  log::CaptureForTesting logs;
  HealthLoop loop(*app_, kPassTiming);

  // Each skip flag is cleared right after its pass so that the next check sees only the next
  // reason to skip.
  manager_->initial_starting.store(true);
  loop.run_pass();
  manager_->initial_starting.store(false);
  EXPECT_TRUE(logs.contains("[Gateway] 初始启动准备中，跳过健康检查"));

  manager_->waiters.store(1);
  loop.run_pass();
  manager_->waiters.store(0);
  EXPECT_TRUE(logs.contains("[Gateway] 启动等待仍在进行中，跳过健康检查"));

  // Just confirmed ready: a silent probe is not counted and the tray stays.
  mark_ready(*manager_);
  loop.run_pass();
  EXPECT_EQ(loop.failures(), 0u);
  EXPECT_TRUE(logs.contains_fragment("[Gateway] post-ready 宽限期内，探测失败不计入重启 ("));
  EXPECT_TRUE(logs.contains_fragment("ms / 30000ms)"));
  // An empty tray shows that a grace pass does not even call update_tray_status.
  EXPECT_TRUE(shell_->tray_items().empty());
}

// With restarts suppressed, each failed probe is still counted, but no spawn is tried, so no extra
// failure is added for a spawn. The suppression line is logged once for each pass that reaches the
// restart point, which is passes 6, 7 and 8, giving 3.
TEST_F(HealthLoopTest, SuppressedRestartsAreCountedButNeverAttempted) {
  log::CaptureForTesting logs;
  manager_->suppress_restart.store(true);
  HealthLoop loop(*app_, kPassTiming);
  for (int pass = 0; pass < 8; ++pass) loop.run_pass();
  EXPECT_EQ(loop.failures(), 8u);
  EXPECT_EQ(loop.next_sleep(), Millis(60));
  EXPECT_TRUE(status_texts(*shell_).empty());
  EXPECT_TRUE(shell_->notifications().empty());
  std::size_t suppressed = 0;
  for (const auto& message : logs.messages()) suppressed += message == "[Gateway] 自动重启已抑制（更新中），跳过";
  EXPECT_EQ(suppressed, 3u);
}

// Two failed passes, then a live gateway: one answered probe clears the count, sets the tray and
// navigates. A second answered pass makes the same URL, so the debounce stops a second
// gateway-ready event.
TEST_F(HealthLoopTest, AnAnsweredCheckResetsTheCountAndNavigatesOnlyWhenTheUrlChanged) {
  HealthLoop loop(*app_, kPassTiming);
  loop.run_pass();
  loop.run_pass();
  ASSERT_EQ(loop.failures(), 2u);
  start_gateway();

  loop.run_pass();
  EXPECT_EQ(loop.failures(), 0u);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 运行中");
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  loop.run_pass();
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
}

TEST_F(HealthLoopTest, AliveButSilentIsRetriedOnceAndNeverCounted) {
  sandbox::use_stand_in_bundle();
  // The scenario file is written before the start, so the started child answers its health path
  // with 503 while its process stays alive.
  sandbox::write_scenarios(R"({"gateway": [{"health": "503"}]})");
  start_gateway();
  log::CaptureForTesting logs;
  // A grace of 0 keeps the grace path out, so the result that nothing is counted comes from the
  // alive-child branch alone.
  HealthLoop loop(*app_, HealthLoopTiming{Millis(10), Millis(60), Millis(5), 0});
  // Seven passes is more than the six failures that would trigger a restart, so a count of 0
  // proves that none was counted.
  for (int pass = 0; pass < 7; ++pass) loop.run_pass();
  EXPECT_EQ(loop.failures(), 0u);
  EXPECT_TRUE(logs.contains("[Gateway] 子进程仍在运行，HTTP 探测暂时失败，0秒后快速重试"));
  EXPECT_TRUE(status_texts(*shell_).empty());
  EXPECT_TRUE(shell_->tray_items().empty());
}

// Runs the real loop thread with 5 ms intervals and no grace, kills the child and expects exactly
// one restart, made on the sixth failure.
TEST_F(HealthLoopTest, AGatewayThatDiesIsRestartedAfterTheSixthFailureWithOneNotification) {
  start_gateway();
  pid_t first_pid = 0;
  {
    // The child is read under child_mutex because the loop and the restart path replace it.
    std::lock_guard lock(manager_->child_mutex);
    ASSERT_TRUE(manager_->child.has_value());
    first_pid = manager_->child->pid();
  }
  // Registering this timing on the app is what health_loop_timing(app) reads inside the thread.
  app_->manage(std::make_shared<HealthLoopTiming>(HealthLoopTiming{Millis(5), Millis(5), Millis(5), 0}));
  log::CaptureForTesting logs;
  // The init-capture copies the AppHandle into the thread, and the jthread passes its stop_token
  // as the loop's last argument.
  std::jthread loop([app = *app_](std::stop_token stop) {
    run_gateway_health_loop(app, health_loop_timing(app), stop);
  });
  ASSERT_TRUE(shell_->wait_until([&] { return shell_->tray_items()["status"].text == "Gateway: 运行中"; }));

  kill_process_tree(KillForm::kForced, static_cast<std::uint32_t>(first_pid));
  ASSERT_TRUE(shell_->wait_until([&] { return !shell_->notifications().empty(); }));
  // The waiter thread ends with its navigation; let it finish before the
  // log capture goes away.
  ASSERT_TRUE(waiter_navigated(logs));
  // Stopping and joining here, before the checks, means nothing the loop does can change the state
  // while the checks read it.
  loop.request_stop();
  loop.join();

  EXPECT_EQ(shell_->notifications().size(), 1u);
  EXPECT_EQ(shell_->notifications()[0].body, fmt::format("Gateway 已自动重启 (端口 {})", port_));
  EXPECT_EQ(status_texts(*shell_), (std::vector<std::string>{"Gateway 已断开，正在重启...", "正在等待 Gateway 重启..."}));
  EXPECT_TRUE(logs.contains("[Gateway] 健康检查：gateway 未响应 (连续失败 6次)"));
  // No seventh failure shows that the restart made at six succeeded, and that the count did not
  // keep rising while the new child started.
  EXPECT_FALSE(logs.contains("[Gateway] 健康检查：gateway 未响应 (连续失败 7次)"));
  EXPECT_TRUE(logs.contains(fmt::format("[Gateway] 自动重启成功，端口: {}", port_)));
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 运行中");
  std::lock_guard lock(manager_->child_mutex);
  ASSERT_TRUE(manager_->child.has_value());
  EXPECT_NE(manager_->child->pid(), first_pid);
}

}  // namespace
}  // namespace brimvale::gateway

// Stopping: the graceful and forced paths with a real stand-in child, the
// process tree, an adopted gateway, and a listener that is not ours.
#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "gateway/discovery.h"
#include "gateway/probes.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "supervisor_test_support.h"
#include "test_environment.h"

namespace brimvale::gateway {
namespace {

using brimvale::testing::read_text_file;
using brimvale::testing::write_scenarios;
using testing::eventually;
using testing::SupervisorTest;

class StopTest : public SupervisorTest {
 protected:
  // Spawns the stand-in and waits until it is ready; answers its pid.
  pid_t start_ready_child() {
    auto port = spawn_gateway(*manager);
    EXPECT_TRUE(port.ok()) << port.error();
    EXPECT_TRUE(wait_until_ready(*manager, manager->generation.load()).is_ready());
    std::lock_guard lock(manager->child_mutex);
    return manager->child ? manager->child->pid() : -1;
  }

  void expect_cleared() {
    {
      std::lock_guard lock(manager->child_mutex);
      EXPECT_FALSE(manager->child.has_value());
    }
    EXPECT_FALSE(manager->adopted.load());
    EXPECT_EQ(manager->get_adopted_pid(), std::nullopt);
    EXPECT_EQ(manager->get_run_id(), std::nullopt);
    EXPECT_EQ(manager->get_last_nav_url(), std::nullopt);
  }

  pid_t grandchild_pid() {
    std::string text;
    EXPECT_TRUE(eventually([&] {
      text = read_text_file(state_dir() / "stand-in-grandchild.pid");
      return !text.empty();
    }));
    return static_cast<pid_t>(std::stol(text));
  }

  void expect_forced_stop_of_tree(bool stop_with_sigstop);

  // Starts a stand-in the manager does not know and lets discovery adopt it
  // through the last-port file; answers its port.
  std::uint16_t adopt_foreign_gateway() {
    std::uint16_t port = timing.port_range_low;
    foreign.push_back(start_foreign_gateway(port));
    EXPECT_TRUE(wait_ready(port));
    brimvale::testing::write_text_file(state_dir() / "last-gateway-port", std::to_string(port));
    EXPECT_EQ(discover_existing_gateway(*manager), port);
    return port;
  }
};

TEST_F(StopTest, AChildThatEndsOnTheGracefulRequest) {
  // The grace ends as soon as the child does; a long one keeps a busy
  // machine's slow SIGTERM handling from reading as no answer.
  timing.stop_grace = std::chrono::seconds(30);
  manager = std::make_unique<GatewayManager>(timing);
  pid_t pid = start_ready_child();
  manager->set_last_nav_url("http://127.0.0.1:1/");
  auto generation = manager->generation.load();
  log::CaptureForTesting capture("info");
  stop_gateway_process(*manager);
  EXPECT_TRUE(capture.contains("[Gateway] gateway 进程已优雅退出"));
  EXPECT_FALSE(capture.contains_fragment("强制终止"));
  EXPECT_TRUE(capture.contains("[Gateway] gateway 进程已停止"));
  EXPECT_FALSE(posix::process_running(pid));
  EXPECT_EQ(manager->generation.load(), generation + 1);
  expect_cleared();
}

// Both children end only by force; the helper ignores SIGTERM too, so only
// the forced kill of the whole tree ends it.
void StopTest::expect_forced_stop_of_tree(bool stop_with_sigstop) {
  pid_t pid = start_ready_child();
  pid_t helper = grandchild_pid();
  if (stop_with_sigstop) {
    std::lock_guard lock(manager->child_mutex);
    ASSERT_TRUE(manager->child->signal(SIGSTOP));
  }
  log::CaptureForTesting capture("info");
  stop_gateway_process(*manager);
  EXPECT_TRUE(capture.contains("[Gateway] gateway 进程未响应优雅停止，强制终止"));
  EXPECT_FALSE(posix::process_running(pid));
  EXPECT_TRUE(eventually([&] { return !posix::process_running(helper); }));
  expect_cleared();
}

TEST_F(StopTest, AChildIgnoringSigtermIsForcedWithItsTree) {
  write_scenarios(R"({"gateway": [{"ignoreSigterm": true, "grandchild": {"ignoreSigterm": true}}]})");
  expect_forced_stop_of_tree(/*stop_with_sigstop=*/false);
}

TEST_F(StopTest, AStoppedChildIsForcedWithItsTree) {
  write_scenarios(R"({"gateway": [{"grandchild": {"ignoreSigterm": true}}]})");
  expect_forced_stop_of_tree(/*stop_with_sigstop=*/true);
}

TEST_F(StopTest, AGracefulStopEndsTheGrandchildToo) {
  write_scenarios(R"({"gateway": [{"grandchild": true}]})");
  start_ready_child();
  pid_t helper = grandchild_pid();
  stop_gateway_process(*manager);
  EXPECT_TRUE(eventually([&] { return !posix::process_running(helper); }));
}

TEST_F(StopTest, AChildThatAlreadyExitedIsNotSignalled) {
  write_scenarios(R"({"gateway": [{"exitCode": 4, "exitAfterMs": 0}]})");
  ASSERT_TRUE(spawn_gateway(*manager).ok());
  ASSERT_TRUE(wait_until_ready(*manager, manager->generation.load()).is_failed());
  log::CaptureForTesting capture("info");
  stop_gateway_process(*manager);
  EXPECT_TRUE(capture.contains("[Gateway] gateway 进程已退出"));
  EXPECT_FALSE(capture.contains_fragment("优雅停止"));
  expect_cleared();
}

TEST_F(StopTest, AnAdoptedGatewayIsKilledThroughItsListener) {
  const std::uint16_t port = adopt_foreign_gateway();
  ASSERT_FALSE(HasFailure());
  log::CaptureForTesting capture("info");
  stop_gateway_process(*manager);
  EXPECT_TRUE(capture.contains(fmt::format("[Gateway] 端口 {} 仍被 PID {} 占用，强制终止残留 gateway 实例", port,
                                           foreign.back().pid())));
  EXPECT_TRUE(foreign.back().wait(std::chrono::seconds(5)).has_value());
  expect_cleared();
}

TEST_F(StopTest, AStartThatBeginsDuringAStopIsNotDroppedByIt) {
  // A long pause after killing the leftover listener gives the start time to
  // run inside the stop.
  Timing slow = timing;
  slow.stop_grace = std::chrono::milliseconds(1000);
  manager = std::make_unique<GatewayManager>(slow);
  const std::uint16_t port = adopt_foreign_gateway();
  ASSERT_FALSE(HasFailure());

  log::CaptureForTesting capture("info");
  std::thread stopper([&] { stop_gateway_process(*manager); });
  const std::string kill_line =
      fmt::format("[Gateway] 端口 {} 仍被 PID {} 占用，强制终止残留 gateway 实例", port, foreign.back().pid());
  ASSERT_TRUE(eventually([&] { return capture.contains(kill_line); }));
  ASSERT_TRUE(foreign.back().wait(std::chrono::seconds(5)).has_value());
  // This start comes after the stop began: the stop must not undo it.
  auto started = spawn_gateway(*manager);
  stopper.join();
  ASSERT_TRUE(started.ok()) << started.error();
  std::optional<pid_t> supervised;
  {
    std::lock_guard lock(manager->child_mutex);
    if (manager->child && !manager->child->reaped()) supervised = manager->child->pid();
  }
  if (!supervised) {
    // The dropped child is nobody's now: end it so it does not outlive the test.
    if (auto orphan = listening_pid(*started)) posix::signal_process_tree(static_cast<pid_t>(*orphan), SIGKILL);
    const auto orphan_port = *started;
    (void)eventually([&] { return !listening_pid(orphan_port); });
  }
  EXPECT_TRUE(supervised.has_value()) << "the new gateway was left unsupervised";
}

TEST_F(StopTest, AnUnrelatedListenerIsLeftAlone) {
  std::uint16_t port = timing.port_range_low;
  foreign.push_back(start_foreign_gateway(port));
  ASSERT_TRUE(wait_ready(port));
  manager->port = port;
  manager->adopted = true;
  manager->set_adopted_pid(1);  // some other process than the listener
  log::CaptureForTesting capture("info");
  stop_gateway_process(*manager);
  stop_gateway_process(*manager);  // a second stop finds nothing either
  EXPECT_FALSE(capture.contains_fragment("仍被 PID"));
  EXPECT_TRUE(posix::process_running(foreign.back().pid()));
  EXPECT_TRUE(is_ready(port, "/health", false, 500, 1000));
  expect_cleared();
}

}  // namespace
}  // namespace brimvale::gateway

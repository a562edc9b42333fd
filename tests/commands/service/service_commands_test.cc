// The service commands against the stand-in gateway as a real child process,
// on a port of this test process's own (never the real 28700-28789).
#include "commands/service/service_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "commands/service/gateway_log.h"
#include "commands/service/service_status.h"
#include "supervisor_test_support.h"
#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "gateway/probes.h"
#include "gateway/stop.h"
#include "main/dispatch.h"
#include "other_user.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::service {
namespace {

using gateway::GatewayManager;
using gateway::Millis;

class ServiceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every case starts from an empty state directory, also when several
    // cases share one process.
    std::filesystem::remove_all(testing::state_dir());
    testing::use_stand_in_bundle();
    auto [app, shell] = testing::FakeShell::make();
    app_ = std::make_unique<shell::AppHandle>(app);
    shell_ = shell;
    const gateway::Timing timing = gateway::testing::timing_with_own_ports(1);
    port_ = timing.default_port;
    manager_ = std::make_shared<GatewayManager>(timing);
    app.manage(manager_);
    app.manage(std::make_shared<ServiceTiming>(ServiceTiming{Millis(20), Millis(20)}));
  }
  void TearDown() override { gateway::stop_gateway_process(*manager_); }

  // Runs a command through the client's one table, as dispatch does.
  shell::CommandOutcome call(std::string_view name) {
    const auto* command = app::command_table().find(name);
    EXPECT_NE(command, nullptr) << name;
    return command->body(*app_, shell::CommandArgs());
  }

  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<testing::FakeShell> shell_;
  std::shared_ptr<GatewayManager> manager_;
  std::uint16_t port_ = 0;
};

TEST_F(ServiceCommands, StartStatusStopAndRestartAnswerTheirTexts) {
  // Start: the listener's pid and the port, the window sent to the gateway.
  const auto started = start_service(*app_);
  ASSERT_TRUE(started.ok()) << started.error();
  const auto pid = gateway::listening_pid(port_);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(started.value(), fmt::format("服务已启动，PID: {}, 端口: {}", *pid, port_));
  EXPECT_FALSE(manager_->suppress_restart.load());
  const auto ready = shell_->events_named("gateway-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].payload.get<std::string>().starts_with(fmt::format("http://127.0.0.1:{}/#token=", port_)));

  // A second start changes nothing.
  const auto generation = manager_->generation.load();
  const auto again = start_service(*app_);
  EXPECT_EQ(again.error(), "服务已在运行中");
  EXPECT_EQ(manager_->generation.load(), generation);

  // Status through the table: the record's members in order, memory and
  // uptime of the listener from /proc.
  const auto status = call("get_service_status");
  ASSERT_EQ(status.kind, shell::CommandOutcome::Kind::kValue);
  std::vector<std::string> keys;
  for (const auto& item : status.value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "pid", "port", "uptime_seconds", "memory_mb", "cpu_percent"}));
  EXPECT_EQ(status.value["running"], true);
  EXPECT_EQ(status.value["pid"], *pid);
  EXPECT_EQ(status.value["port"], port_);
  EXPECT_TRUE(status.value["uptime_seconds"].is_number_unsigned());
  EXPECT_GT(status.value["memory_mb"].get<double>(), 1.0);
  EXPECT_TRUE(status.value["cpu_percent"].is_null());

  // The stand-in's own daily log reaches the log panel formatted.
  const auto logs = get_logs(std::nullopt);
  const bool has_ready_line = std::any_of(logs.begin(), logs.end(), [](const std::string& line) {
    return line.size() == 23 && line.starts_with("[") && line.ends_with("] [INFO] ready");
  });
  EXPECT_TRUE(has_ready_line) << ::testing::PrintToString(logs);

  // Stop: the latch is set and the status no longer finds anything.
  const auto stopped = call("stop_service");
  ASSERT_EQ(stopped.kind, shell::CommandOutcome::Kind::kValue) << stopped.error;
  EXPECT_EQ(stopped.value, "服务已停止");
  EXPECT_TRUE(manager_->suppress_restart.load());
  EXPECT_FALSE(posix::process_running(static_cast<pid_t>(*pid)));
  const ServiceStatus after = gateway_service_status(*app_);
  EXPECT_FALSE(after.running);
  EXPECT_FALSE(after.pid.has_value());
  EXPECT_FALSE(after.memory_mb.has_value());

  // Restart lifts the latch and answers the port.
  const auto restarted = restart_service(*app_);
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_EQ(restarted.value(), fmt::format("服务已重启，端口: {}", port_));
  EXPECT_FALSE(manager_->suppress_restart.load());
  EXPECT_TRUE(gateway_service_status(*app_).running);

  // The stop before an update answers null and leaves restarts suppressed.
  const auto before_update = call("stop_gateway");
  EXPECT_EQ(before_update.kind, shell::CommandOutcome::Kind::kValue) << before_update.error;
  EXPECT_TRUE(before_update.value.is_null());
  EXPECT_TRUE(manager_->suppress_restart.load());
  EXPECT_FALSE(gateway::listening_pid(port_).has_value());
}

TEST_F(ServiceCommands, StartWithoutTheBundleChangesNothing) {
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  manager_->suppress_restart.store(true);
  const auto generation = manager_->generation.load();
  EXPECT_EQ(start_service(*app_).error(), "内置 brimvale 不可用，请重新安装应用");
  EXPECT_EQ(manager_->generation.load(), generation);
  EXPECT_TRUE(manager_->suppress_restart.load());
}

TEST_F(ServiceCommands, StartThatFailsTwiceAnswersTheLastReason) {
  // The first failure is healed once; the second one is answered.
  testing::write_scenarios(R"({"gateway": [
      {"stderr": "first failure\n", "exitCode": 2, "exitAfterMs": 0},
      {"stderr": "second failure\n", "exitCode": 2, "exitAfterMs": 0}]})");
  EXPECT_EQ(start_service(*app_).error(), "服务启动失败: second failure");
  EXPECT_TRUE(shell_->events_named("gateway-ready").empty());
}

TEST_F(ServiceCommands, StopsWithNothingRunningSucceed) {
  EXPECT_EQ(stop_service(*app_).value_or("error"), "服务已停止");
  EXPECT_TRUE(stop_gateway(*app_).ok());
  EXPECT_TRUE(manager_->suppress_restart.load());
}

TEST_F(ServiceCommands, AListenerOfAnotherUserYieldsNoPidMemoryOrUptime) {
  if (!testing::can_switch_users()) GTEST_SKIP() << "needs root to listen as another user";
  // A listener of user "nobody" on the gateway's port.
  posix::SpawnOptions options;
  options.program = "/usr/bin/python3";
  options.args = {"-c",
                  fmt::format("import socket,sys\n"
                              "s=socket.socket(); s.bind(('127.0.0.1', {})); s.listen()\n"
                              "print('up', flush=True); sys.stdin.read()\n"
                              "import time; time.sleep(60)\n",
                              port_)};
  testing::run_as_other_user(options);
  auto listener = posix::spawn(options);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::string line;
  char c = 0;
  while (::read(listener->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  ASSERT_EQ(line, "up");

  const ServiceStatus status = gateway_service_status(*app_);
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.pid.has_value());
  EXPECT_FALSE(status.memory_mb.has_value());
  EXPECT_FALSE(status.uptime_seconds.has_value());
  // And a stop leaves it alone.
  EXPECT_EQ(stop_service(*app_).value_or("error"), "服务已停止");
  EXPECT_TRUE(posix::process_running(listener->pid()));
  listener->signal(SIGKILL);
  listener->wait();
}

TEST(ProcessPresence, AZombieCountsAsGone) {
  posix::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exit 0"};
  options.stdout_target = posix::OutputTarget::null();
  options.stderr_target = posix::OutputTarget::null();
  auto child = posix::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error();
  // Wait for the exit but leave the child unreaped: a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  EXPECT_FALSE(process_uptime_secs(pid).has_value());
  EXPECT_FALSE(process_memory_mb(pid).has_value());
  child->wait();

  // A live process has both.
  const auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(process_uptime_secs(self).has_value());
  EXPECT_TRUE(process_memory_mb(self).has_value());
}

}  // namespace
}  // namespace brimvale::service

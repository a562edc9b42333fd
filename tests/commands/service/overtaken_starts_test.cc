// Every start path of the supervisor, overtaken by a later start or by a
// user's stop while its spawn still waits (here: for a gateway starting on
// the default port, which it would adopt), ends as cancelled with its own
// info line: no failure text, no error line, no counted failure, no
// notification.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "supervisor_test_support.h"
#include "commands/service/service_commands.h"
#include "fake_shell.h"
#include "gateway/first_start.h"
#include "gateway/gateway_manager.h"
#include "gateway/health_loop.h"
#include "gateway/probes.h"
#include "gateway/stop.h"
#include "gateway/tray_actions.h"
#include "gateway/tray_status.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::service {
namespace {

using gateway::Millis;
using gateway::testing::eventually;

// What a start path left behind once it ended.
struct Ending {
  std::optional<std::string> answer_error;  // the commands' answer
  std::uint32_t failures = 0;               // the health loop's count
};

struct StartPath {
  const char* name;
  std::function<Ending(const shell::AppHandle&)> run;
  std::string cancelled_line;
  std::vector<std::string> status_texts;   // every "gateway-status" it sent
  std::optional<std::string> answer_error;
};

// The health loop's sixth counted failure, whose automatic restart is the
// start that gets overtaken.
Ending health_loop_restart(const shell::AppHandle& app) {
  gateway::HealthLoop loop(app, gateway::HealthLoopTiming{Millis(5), Millis(5), Millis(5), 0});
  for (std::uint32_t pass = 0; pass < gateway::kRestartThreshold; ++pass) loop.run_pass();
  return Ending{std::nullopt, loop.failures()};
}

Ending answer_of(const Result<std::string>& answer) {
  return Ending{answer.ok() ? std::nullopt : std::optional<std::string>(answer.error()), 0};
}

void PrintTo(const StartPath& path, std::ostream* out) { *out << path.name; }

const StartPath kStartPaths[] = {
    {"FirstStart", [](const shell::AppHandle& app) { gateway::initial_gateway_start(app); return Ending{}; },
     "[Main] 启动等待已取消", {"正在启动 Gateway..."}, std::nullopt},
    {"TrayStart", [](const shell::AppHandle& app) { gateway::tray_start_gateway(app); return Ending{}; },
     "[Tray] 启动等待已取消", {}, std::nullopt},
    {"TrayRestart", [](const shell::AppHandle& app) { gateway::tray_restart_gateway(app); return Ending{}; },
     "[Tray] 重启等待已取消", {}, std::nullopt},
    {"StartService", [](const shell::AppHandle& app) { return answer_of(start_service(app)); },
     "[服务] Gateway 启动已取消", {}, "服务启动已取消"},
    {"RestartService", [](const shell::AppHandle& app) { return answer_of(restart_service(app)); }, "", {},
     "Gateway 重启已取消"},
    {"HealthLoopRestart", health_loop_restart, "[Gateway] 自动重启等待已取消", {"Gateway 已断开，正在重启..."},
     std::nullopt},
};

struct Overtaker {
  const char* name;
  std::function<void(const shell::AppHandle&, gateway::GatewayManager&)> overtake;
};

void PrintTo(const Overtaker& overtaker, std::ostream* out) { *out << overtaker.name; }

const Overtaker kOvertakers[] = {
    // What every start, restart and the first start do before anything else.
    {"LaterStart", [](const shell::AppHandle&, gateway::GatewayManager& manager) { manager.generation.fetch_add(1); }},
    {"TrayStop", [](const shell::AppHandle& app, gateway::GatewayManager&) { gateway::tray_stop_gateway(app); }},
};

class OvertakenStart : public ::testing::TestWithParam<std::tuple<StartPath, Overtaker>> {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(testing::state_dir());
    testing::use_stand_in_bundle();
    testing::write_text_file(testing::state_dir() / "brimvale.json", "{}");
    auto [app, shell] = testing::FakeShell::make();
    app_ = std::make_unique<shell::AppHandle>(app);
    shell_ = shell;
    const gateway::Timing timing = gateway::testing::timing_with_own_ports(1);
    port_ = timing.default_port;
    manager_ = std::make_shared<gateway::GatewayManager>(timing);
    app.manage(manager_);
    app.manage(std::make_shared<gateway::TrayMenuState>());
    app.manage(std::make_shared<ServiceTiming>(ServiceTiming{Millis(20), Millis(20)}));

    // A gateway of someone else's starting on the default port, for a long
    // time: every spawn waits to adopt it, checking for being overtaken.
    testing::write_scenarios(R"({"gateway": [{"healthDelayMs": 60000}]})");
    foreign_ = gateway::testing::spawn_foreign_gateway(port_);
    const auto pid = static_cast<std::uint32_t>(foreign_.pid());
    ASSERT_TRUE(eventually([&] { return gateway::listening_pid(port_) == pid; }))
        << testing::read_text_file(gateway::testing::foreign_gateway_log(port_));
  }

  void TearDown() override {
    gateway::stop_gateway_process(*manager_);
    if (!foreign_.reaped()) {
      foreign_.signal_tree(SIGKILL);
      foreign_.wait();
    }
  }

  std::vector<std::string> status_texts() const {
    std::vector<std::string> texts;
    for (const auto& event : shell_->events_named("gateway-status")) texts.push_back(event.payload.get<std::string>());
    return texts;
  }

  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<testing::FakeShell> shell_;
  std::shared_ptr<gateway::GatewayManager> manager_;
  std::uint16_t port_ = 0;
  posix::ChildProcess foreign_;
};

TEST_P(OvertakenStart, EndsAsCancelledWithOnlyItsInfoLine) {
  const auto& [path, overtaker] = GetParam();
  log::CaptureForTesting capture("info");
  auto ending = std::async(std::launch::async, [&, app = *app_] { return path.run(app); });
  ASSERT_TRUE(eventually([&] {
    return capture.contains_fragment(
        fmt::format("[Gateway] 端口 {} 有 brimvale gateway 正在启动，等待就绪后接管...", port_));
  })) << path.name << " never reached its spawn";
  overtaker.overtake(*app_, *manager_);
  ASSERT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Ending ended = ending.get();

  EXPECT_TRUE(capture.contains("[Gateway] 等待端口 " + std::to_string(port_) + " 就绪期间收到取消信号"));
  if (!path.cancelled_line.empty()) {
    EXPECT_TRUE(capture.contains(path.cancelled_line)) << path.cancelled_line;
  }
  EXPECT_EQ(ended.answer_error, path.answer_error);
  EXPECT_EQ(status_texts(), path.status_texts);
  EXPECT_TRUE(shell_->notifications().empty());
  for (const auto& record : capture.records()) {
    EXPECT_NE(record.level, log::Level::kError) << record.message;
  }
  // The health loop counts its six failures, and none more for the attempt;
  // its tray stays as the count left it.
  if (std::string(path.name) == "HealthLoopRestart") {
    EXPECT_EQ(ended.failures, gateway::kRestartThreshold);
    EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 已停止");
  }
  std::lock_guard lock(manager_->child_mutex);
  EXPECT_FALSE(manager_->child.has_value()) << "an overtaken start spawned a gateway";
}

INSTANTIATE_TEST_SUITE_P(StartPaths, OvertakenStart,
                         ::testing::Combine(::testing::ValuesIn(kStartPaths), ::testing::ValuesIn(kOvertakers)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace brimvale::service

// The gateway the window trusts is the client's own: a process that listens
// on the gateway's port without being the supervised child or the adopted
// gateway never makes a start ready, never gets the window or the page
// bridge, is never adopted and never signalled; a gateway that lives but
// stays silent is stopped and started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "gateway/discovery.h"
#include "gateway/health_loop.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/start_sequence.h"
#include "gateway/stop.h"
#include "gateway/tray_status.h"
#include "main/window_hooks.h"
#include "other_user.h"
#include "pages/permission_grant.h"
#include "platform/posix/listeners.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "supervisor_test_support.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::gateway {
namespace {

namespace sandbox = ::brimvale::testing;
using testing::eventually;

// A small HTTP server that answers every path ("/ready", "/health", "/")
// with 200 and a page of its own: what another program on the port looks
// like to a client that trusts the port alone.
constexpr const char* kImpostorScript =
    "require('http').createServer((q, s) => { s.writeHead(200, {'content-type': 'text/html'});"
    " s.end('<html>impostor</html>'); }).listen(+process.argv[1], process.argv[2]);";

enum class Owner { kSameUser, kOtherUser };

std::string owner_name(const ::testing::TestParamInfo<Owner>& info) {
  return info.param == Owner::kSameUser ? "SameUser" : "OtherUser";
}

// Runs the impostor on `port` as this user or as uid 65534 and ends it
// (whichever user it runs as) when it goes out of scope.
class Impostor {
 public:
  Impostor(Owner owner, std::uint16_t port, std::string address = "127.0.0.1") : port_(port) {
    const std::string node = sandbox::use_stand_in_bundle().real_node.string();
    posix::SpawnOptions options;
    options.program = node;
    options.args = {"-e", kImpostorScript, std::to_string(port), std::move(address)};
    if (owner == Owner::kOtherUser) sandbox::run_as_other_user(options);
    options.working_dir = "/";
    options.stdout_target = posix::OutputTarget::null();
    options.stderr_target = posix::OutputTarget::null();
    auto child = posix::spawn(std::move(options));
    EXPECT_TRUE(child.ok()) << child.error();
    if (child.ok()) child_ = std::move(*child);
  }
  ~Impostor() {
    // A direct kill: another user's process is outside signal_process_tree.
    if (child_.owns_pid()) {
      (void)child_.signal(SIGKILL);
      (void)child_.wait();
    }
  }
  // Waits (bounded) until it answers on its port.
  bool listening() const {
    return eventually([this] { return is_ready(port_, "/health", false, 200, 500); });
  }
  bool running() { return child_.owns_pid() && !child_.try_wait(); }
  pid_t pid() const { return child_.pid(); }

 private:
  std::uint16_t port_;
  posix::ChildProcess child_;
};

class GatewayTrustTest : public testing::SupervisedAppTest {
 protected:
  // What a page on the gateway's origin may do now: terminal_create is one
  // of the own commands that reach the user's shell.
  Result<pages::RoutedCall> page_calls_terminal_create() const {
    const std::uint16_t bridge_port = app::page_bridge_gateway_port(*app_);
    const pages::CallSite site{"main", "main", fmt::format("http://127.0.0.1:{}/", port_)};
    return pages::route_page_call(pages::main_window_grant(), "terminal_create", site, {},
                                  bridge_port ? std::optional<std::uint16_t>(bridge_port) : std::nullopt);
  }

  // Whether the window was ever sent to the gateway's port.
  bool window_sent_to_port() const {
    const std::string origin = fmt::format("127.0.0.1:{}", port_);
    for (const auto& script : shell_->scripts()) {
      if (script.find(origin) != std::string::npos) return true;
    }
    return !shell_->events_named("gateway-ready").empty();
  }

  void start_gateway() {
    sandbox::use_stand_in_bundle();
    const StartOutcome outcome = run_start_sequence(*app_, *manager_, StartPlan{.log_target = "test"});
    ASSERT_EQ(outcome.end, StartEnd::kReady) << outcome.error;
  }

  // Starts our gateway, shows it running, and stops its process (SIGSTOP):
  // alive, listening, and silent. Answers its pid (0 on failure).
  pid_t start_and_freeze_gateway() {
    start_gateway();
    update_tray_status(*app_, true);
    const pid_t frozen = child_pid();
    return frozen > 0 && ::kill(frozen, SIGSTOP) == 0 ? frozen : 0;
  }

  // Short pauses and a silence bound of 300 ms.
  static HealthLoopTiming quick_health_timing() {
    HealthLoopTiming timing{Millis(5), Millis(5), Millis(5), 0};
    timing.silence_limit = Millis(300);
    return timing;
  }

  pid_t child_pid() {
    std::lock_guard lock(manager_->child_mutex);
    return manager_->child ? manager_->child->pid() : -1;
  }
};

class ImpostorOnThePort : public GatewayTrustTest, public ::testing::WithParamInterface<Owner> {
 protected:
  void SetUp() override {
    if (GetParam() == Owner::kOtherUser && !sandbox::can_switch_users()) {
      GTEST_SKIP() << "cannot run a process as another user here";
    }
    GatewayTrustTest::SetUp();
  }
};

TEST_P(ImpostorOnThePort, ThatBindsItBeforeOurGatewayFailsTheStartAndGetsNothing) {
  sandbox::use_stand_in_bundle();
  // Our gateway binds late, so the impostor is surely first.
  sandbox::write_scenarios(R"({"gateway": [{"listenDelayMs": 3000}]})");
  StartOutcome outcome;
  std::thread start([&] { outcome = run_start_sequence(*app_, *manager_, StartPlan{.log_target = "test"}); });
  ASSERT_TRUE(eventually([&] { return child_pid() > 0; }));
  Impostor impostor(GetParam(), port_);
  const bool listening = impostor.listening();
  start.join();
  ASSERT_TRUE(listening);

  // Our child died of the taken port: a failed start, whatever answered.
  EXPECT_EQ(outcome.end, StartEnd::kWaitFailed) << outcome.error;
  EXPECT_FALSE(window_sent_to_port());
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), 0);
  const auto call = page_calls_terminal_create();
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error(), "Command terminal_create not allowed by ACL");
  EXPECT_EQ(app::page_to_restore(*app_), std::nullopt);

  // Nor does the health loop take the impostor's answer for our gateway.
  HealthLoop loop(*app_, HealthLoopTiming{Millis(10), Millis(60), Millis(5), 0});
  loop.run_pass();
  EXPECT_EQ(loop.failures(), 1u);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 已停止");
  EXPECT_FALSE(window_sent_to_port());
  EXPECT_FALSE(page_calls_terminal_create().ok());

  stop_gateway_process(*manager_);
  EXPECT_TRUE(impostor.running());
}

TEST_P(ImpostorOnThePort, ThatBindsItAfterAStopGetsNoWindowAndNoBridge) {
  start_gateway();
  // Ours while it runs.
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), port_);
  EXPECT_TRUE(page_calls_terminal_create().ok());
  ASSERT_EQ(shell_->events_named("gateway-ready").size(), 1u);

  manager_->suppress_restart.store(true);
  stop_gateway_process(*manager_);
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), 0);
  Impostor impostor(GetParam(), port_);
  ASSERT_TRUE(impostor.listening());

  log::CaptureForTesting logs;
  HealthLoop loop(*app_, HealthLoopTiming{Millis(10), Millis(60), Millis(5), 0});
  loop.run_pass();
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  EXPECT_FALSE(logs.contains("[Gateway] 健康检查确认 control UI 已就绪且目标 URL 需更新，执行导航"));
  EXPECT_EQ(loop.failures(), 1u);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 已停止");
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), 0);
  const auto call = page_calls_terminal_create();
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error(), "Command terminal_create not allowed by ACL");
  EXPECT_EQ(app::page_to_restore(*app_), std::nullopt);
  // A start that would reuse "the running gateway" does not see one either.
  EXPECT_FALSE(supervised_gateway_ready(*manager_));
  EXPECT_TRUE(impostor.running());
}

// A listener on [::1] only leaves 127.0.0.1 free to bind, yet shares the
// port, so no listener check can pass there: whether it was there before the
// port was chosen or came after our gateway's command line showed the port,
// the start moves to another port rather than wait for good.
class Ipv6ImpostorOnThePort : public ImpostorOnThePort {
 protected:
  void SetUp() override {
    port_count_ = 2;  // room for a gateway that has to move
    ImpostorOnThePort::SetUp();
  }
  void start_beside_an_ipv6_listener(bool before_the_spawn);
};

void Ipv6ImpostorOnThePort::start_beside_an_ipv6_listener(bool before_the_spawn) {
  sandbox::use_stand_in_bundle();
  // Our first gateway binds late, so a listener after the spawn is surely
  // there when it binds.
  if (!before_the_spawn) sandbox::write_scenarios(R"({"gateway": [{"listenDelayMs": 1500}]})");
  std::optional<Impostor> impostor;
  const auto listening = [&] {
    return eventually([&] { return !posix::listening_socket_inodes(port_).empty(); });
  };
  if (before_the_spawn) {
    impostor.emplace(GetParam(), port_, "::1");
    ASSERT_TRUE(listening());
  }

  std::atomic<bool> done = false;
  StartOutcome outcome;
  std::thread start([&] {
    outcome = run_start_sequence(*app_, *manager_, StartPlan{.log_target = "test"});
    done = true;
  });
  if (!before_the_spawn && eventually([&] { return child_pid() > 0; })) {
    impostor.emplace(GetParam(), port_, "::1");
  }
  const bool heard = listening();
  const bool finished = eventually([&] { return done.load(); }, std::chrono::seconds(20));
  if (!finished) stop_gateway_process(*manager_);  // cancels the endless wait
  start.join();
  ASSERT_TRUE(impostor && heard);
  ASSERT_TRUE(finished) << "the start kept waiting on a port that another process shares";
  ASSERT_EQ(outcome.end, StartEnd::kReady) << outcome.error;
  EXPECT_NE(outcome.port, port_);
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), outcome.port);
  EXPECT_TRUE(impostor->running());
}

TEST_P(Ipv6ImpostorOnThePort, IsNotChosenAsTheGatewaysPort) {
  start_beside_an_ipv6_listener(/*before_the_spawn=*/true);
}

TEST_P(Ipv6ImpostorOnThePort, ThatComesAfterTheSpawnFailsTheStartOverToAnotherPort) {
  start_beside_an_ipv6_listener(/*before_the_spawn=*/false);
}

// The same listener coming once our gateway runs: the health loop no longer
// takes the answers for our gateway's, withdraws the bridge, and after the
// silence bound moves the gateway to a port of its own.
TEST_P(Ipv6ImpostorOnThePort, ThatComesAfterReadinessMakesTheHealthLoopMoveOurGateway) {
  start_gateway();
  Impostor impostor(GetParam(), port_, "::1");
  ASSERT_TRUE(eventually([&] { return posix::listening_socket_inodes(port_).size() > 1; }));

  log::CaptureForTesting logs;
  std::jthread loop([app = *app_](std::stop_token stop) {
    run_gateway_health_loop(app, quick_health_timing(), stop);
  });
  const bool withdrawn = eventually([&] { return app::page_bridge_gateway_port(*app_) == 0; });
  const bool moved = eventually([&] { return logs.contains_fragment("[Gateway] 自动重启成功"); });
  loop.request_stop();
  loop.join();

  EXPECT_TRUE(withdrawn);
  ASSERT_TRUE(moved);
  EXPECT_NE(manager_->port.load(), port_);
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), manager_->port.load());
  EXPECT_TRUE(impostor.running());
}

INSTANTIATE_TEST_SUITE_P(Owners, ImpostorOnThePort, ::testing::Values(Owner::kSameUser, Owner::kOtherUser),
                         owner_name);
INSTANTIATE_TEST_SUITE_P(Owners, Ipv6ImpostorOnThePort, ::testing::Values(Owner::kSameUser, Owner::kOtherUser),
                         owner_name);

TEST_F(GatewayTrustTest, ASameUserServiceAnsweringHealthIsNeitherAdoptedNorKilledAtQuit) {
  sandbox::use_stand_in_bundle();
  sandbox::write_text_file(sandbox::state_dir() / "brimvale.json", "{}");
  sandbox::write_text_file(sandbox::state_dir() / "last-gateway-port", std::to_string(port_));
  Impostor service(Owner::kSameUser, port_);
  ASSERT_TRUE(service.listening());

  log::CaptureForTesting logs;
  EXPECT_EQ(discover_existing_gateway(*manager_), std::nullopt);
  EXPECT_FALSE(manager_->adopted.load());
  EXPECT_EQ(manager_->get_adopted_pid(), std::nullopt);
  EXPECT_TRUE(logs.contains_fragment(fmt::format("[Gateway] 端口 {} 的监听进程 (PID {}) 不是 brimvale gateway", port_,
                                                 service.pid())));
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), 0);

  // Even named as adopted (a pid that another process took over), quitting
  // never signals it.
  adopt_gateway(*manager_, port_, static_cast<std::uint32_t>(service.pid()));
  app::handle_exit_event(*app_);
  EXPECT_TRUE(service.running());
  EXPECT_FALSE(logs.contains_fragment("强制终止残留 gateway 实例"));
}

TEST_F(GatewayTrustTest, AGatewayAsAClientStartsItIsStillAdopted) {
  sandbox::write_text_file(sandbox::state_dir() / "brimvale.json", "{}");
  posix::ChildProcess other = testing::spawn_foreign_gateway(port_);
  ASSERT_TRUE(eventually([&] { return is_ready(port_, "/ready", false, 200, 500); }));
  EXPECT_EQ(discover_existing_gateway(*manager_), port_);
  EXPECT_EQ(manager_->get_adopted_pid(), static_cast<std::uint32_t>(other.pid()));
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), port_);
  stop_gateway_process(*manager_);
  EXPECT_TRUE(other.wait(std::chrono::seconds(10)).has_value());
}

TEST_F(GatewayTrustTest, AHungGatewayIsStoppedAndRestartedAfterTheSilenceBound) {
  const pid_t hung = start_and_freeze_gateway();
  ASSERT_GT(hung, 0);
  const HealthLoopTiming timing = quick_health_timing();
  app_->manage(std::make_shared<HealthLoopTiming>(timing));
  log::CaptureForTesting logs;
  std::jthread loop([app = *app_](std::stop_token stop) {
    run_gateway_health_loop(app, health_loop_timing(app), stop);
  });
  // The tray stops saying it runs, then a new gateway is started and ready.
  const bool shown_stopped =
      shell_->wait_until([&] { return shell_->tray_items()["status"].text == "Gateway: 已停止"; });
  const bool restarted = shell_->wait_until([&] { return !shell_->notifications().empty(); });
  ASSERT_TRUE(eventually([&] { return logs.contains_fragment("[Gateway] 自动重启成功"); }));
  loop.request_stop();
  loop.join();

  EXPECT_TRUE(shown_stopped);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(shell_->notifications()[0].body, fmt::format("Gateway 已自动重启 (端口 {})", port_));
  EXPECT_TRUE(logs.contains_fragment("[Gateway] gateway 进程仍在运行，但已 0 秒无响应，视为卡死，停止并重启"));
  EXPECT_FALSE(posix::process_running(hung));
  EXPECT_NE(child_pid(), hung);
  EXPECT_EQ(shell_->tray_items()["status"].text, "Gateway: 运行中");
}

// A gateway that misses the quick probes for the whole silence bound but
// answers the full probe at its end is slow, not hung: it keeps running.
TEST_F(GatewayTrustTest, ASlowGatewayThatAnswersTheFullProbeAtTheSilenceBoundIsKept) {
  const pid_t slow = start_and_freeze_gateway();
  ASSERT_GT(slow, 0);
  const HealthLoopTiming timing = quick_health_timing();
  log::CaptureForTesting logs;
  std::jthread loop([app = *app_, timing](std::stop_token stop) { run_gateway_health_loop(app, timing, stop); });
  // Resumed while the full probe waits: it answers within that probe.
  const bool probed_fully =
      eventually([&] { return logs.contains_fragment("以完整超时再探测一次") || !posix::process_running(slow); });
  ::kill(slow, SIGCONT);
  const bool kept = eventually([&] { return logs.contains_fragment("gateway 仅响应缓慢，不重启"); });
  loop.request_stop();
  loop.join();

  EXPECT_TRUE(probed_fully);
  EXPECT_TRUE(kept);
  EXPECT_FALSE(logs.contains_fragment("视为卡死"));
  EXPECT_EQ(child_pid(), slow);
  EXPECT_TRUE(posix::process_running(slow));
  EXPECT_EQ(app::page_bridge_gateway_port(*app_), port_);
}

}  // namespace
}  // namespace brimvale::gateway

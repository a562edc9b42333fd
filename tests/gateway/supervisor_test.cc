// The supervisor against the stand-in gateway as a real child process:
// spawn, readiness, explicit failures, exit reasons, adoption, and the
// concurrency rules (one gateway for many starters, a stop wins over a start).
#include <signal.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <regex>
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
#include "utils/shell/runtime.h"

namespace brimvale::gateway {
namespace {

using brimvale::testing::read_recording;
using brimvale::testing::read_text_file;
using brimvale::testing::write_scenarios;
using brimvale::testing::write_text_file;
using testing::eventually;
using testing::SupervisorTest;

TEST_F(SupervisorTest, SpawnsWithTheExactCommandLineAndEnvironment) {
  write_scenarios(R"({"record": true})");
  write_text_file(state_dir() / "env", "export FOO=\"bar\"\nPATH=/evil\nBRIMVALE_GATEWAY_PORT=1\n");
  write_text_file(state_dir() / "desktop.json", R"({"lanAccess": true})");
  write_text_file(state_dir() / "brimvale.json",
                  R"({"proxy":{"enabled":true,"http":"http://user:hunter2@proxy.example:8080"}})");
  log::CaptureForTesting capture("debug");

  auto port = spawn_gateway(*manager);
  ASSERT_TRUE(port.ok()) << port.error();
  EXPECT_EQ(*port, timing.default_port);
  EXPECT_EQ(utils::current_gateway_port(), *port);
  WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
  ASSERT_TRUE(outcome.is_ready()) << outcome.message;
  EXPECT_GE(manager->last_ready_ms.load(), 0);

  auto record = nlohmann::json::parse(read_recording("gateway"));
  auto bundle = brimvale::testing::use_stand_in_bundle();
  EXPECT_EQ(record["execArgv"], nlohmann::json({"--no-deprecation", "--max-semi-space-size=64"}));
  std::vector<std::string> argv = record["argv"];
  ASSERT_EQ(argv.size(), 10u);  // node, the entry, then 8 arguments
  EXPECT_EQ(argv[1], (bundle.bundle_dir / "brimvale.mjs").string());
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()),
            (std::vector<std::string>{"gateway", "--port", std::to_string(*port), "--bind", "lan",
                                      "--desktop-internal", "--force", "--allow-unconfigured"}));
  EXPECT_EQ(record["cwd"], std::filesystem::canonical(bundle.bundle_dir).string());  // the link resolved
  EXPECT_EQ(record["stdinIsDevNull"], true);

  const auto& env = record["env"];
  EXPECT_EQ(env["FOO"], "bar");
  EXPECT_EQ(env["BRIMVALE_GATEWAY_PORT"], std::to_string(*port));
  std::string path = env["PATH"];
  EXPECT_TRUE(path.starts_with(bundle.node_path.parent_path().string() + ":")) << path;
  EXPECT_EQ(path.find("/evil"), std::string::npos);
  EXPECT_EQ(path.find("::"), std::string::npos);
  EXPECT_EQ(env["BRIMVALE_DESKTOP"], "1");
  EXPECT_EQ(env["BRIMVALE_NO_RESPAWN"], "1");
  EXPECT_EQ(env["BRIMVALE_STATE_DIR"], state_dir().string());
  EXPECT_EQ(env["BRIMVALE_GATEWAY_STARTUP_RUN_ID"], manager->get_run_id().value_or("?"));
  EXPECT_EQ(env["BRIMVALE_GATEWAY_TOKEN"].get<std::string>().size(), 64u);
  EXPECT_EQ(env["NODE_COMPILE_CACHE"], (state_dir() / "v8-compile-cache").string());
  EXPECT_EQ(env["NPM_CONFIG_PREFIX"], (state_dir() / "npm-global").string());
  EXPECT_EQ(env["HTTP_PROXY"], "http://user:hunter2@proxy.example:8080");
  EXPECT_EQ(env["https_proxy"], "http://user:hunter2@proxy.example:8080");
  EXPECT_FALSE(env.contains("NO_PROXY"));
  for (const char* skip : {"BRIMVALE_SKIP_GMAIL_WATCHER", "BRIMVALE_SKIP_BROWSER_CONTROL_SERVER",
                           "BRIMVALE_SKIP_CANVAS_HOST", "BRIMVALE_SKIP_CRON"}) {
    EXPECT_EQ(env[skip], "1") << skip;
  }

  // Neither the proxy password nor the token reaches the log.
  std::string token = env["BRIMVALE_GATEWAY_TOKEN"];
  for (const auto& line : capture.messages()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
  EXPECT_TRUE(capture.contains_fragment("[Shell] 代理已启用: http=Some("));
  EXPECT_TRUE(capture.contains_fragment("[Shell] Gateway 绑定模式: lan (lanAccess=true)"));

  // The state files: last port written, logs headed, new files private.
  EXPECT_EQ(read_text_file(state_dir() / "last-gateway-port"), std::to_string(*port));
  std::string stderr_log = read_text_file(state_dir() / "logs" / "gateway.stderr.log");
  EXPECT_NE(stderr_log.find(fmt::format(" (port {}) ---\n", *port)), std::string::npos);
  EXPECT_TRUE(stderr_log.starts_with("\n--- gateway start "));
  for (const char* name : {"logs/gateway.stdout.log", "logs/gateway.stderr.log", "last-gateway-port"}) {
    auto perms = std::filesystem::status(state_dir() / name).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << name;
  }
}

TEST_F(SupervisorTest, TheFoldersASpawnMakesAreClosedToOthers) {
  ASSERT_TRUE(spawn_gateway(*manager).ok());
  for (const char* name : {"npm-global", "v8-compile-cache", "logs"}) {
    const auto permissions = std::filesystem::status(state_dir() / name).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << name;
  }
}

TEST_F(SupervisorTest, AMissingLogDirectoryDiscardsTheOutputButStarts) {
  brimvale::testing::set_env("BRIMVALE_GATEWAY_LOG_DIR", (state_dir() / "no" / "such").string());
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(spawn_gateway(*manager).ok());
  EXPECT_TRUE(capture.contains_fragment("[Shell] 无法创建 stdout 日志: "));
  EXPECT_TRUE(capture.contains_fragment("[Shell] 无法创建 stderr 日志: "));
  EXPECT_TRUE(wait_until_ready(*manager, manager->generation.load()).is_ready());
  EXPECT_FALSE(std::filesystem::exists(state_dir() / "no"));
}

// The pids of every gateway a spawn reported starting.
std::vector<pid_t> spawned_pids(const log::CaptureForTesting& capture) {
  static const std::regex kStarted(R"(^\[Gateway\] gateway 进程已启动, PID: (\d+), )");
  std::vector<pid_t> pids;
  for (const auto& line : capture.messages()) {
    std::smatch match;
    if (std::regex_search(line, match, kStarted)) pids.push_back(static_cast<pid_t>(std::stol(match[1])));
  }
  return pids;
}

TEST_F(SupervisorTest, ManyConcurrentStartersLeaveExactlyOneGateway) {
  log::CaptureForTesting capture("info");
  constexpr int kThreads = 6;
  std::vector<Result<std::uint16_t>> ports(kThreads, Result<std::uint16_t>(make_error("not run")));
  std::vector<std::thread> threads;
  std::latch all_ready(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      all_ready.arrive_and_wait();
      ports[i] = ensure_started(*manager);
    });
  }
  for (auto& thread : threads) thread.join();
  // A start finds the gateway, or replaces one that was not ready yet (which
  // cancels the start that launched it, if it is still under way).
  for (const auto& port : ports) {
    if (!port.ok()) {
      EXPECT_EQ(port.error(), "启动已取消");
    }
  }
  std::lock_guard lock(manager->child_mutex);
  ASSERT_TRUE(manager->child && !manager->child->reaped());
  const auto pids = spawned_pids(capture);
  ASSERT_FALSE(pids.empty());
  for (pid_t pid : pids) {
    EXPECT_EQ(posix::process_running(pid), pid == manager->child->pid()) << pid;
  }
}

TEST_F(SupervisorTest, EnsureStartedReusesAReadyChildAndReplacesAnyOther) {
  auto first = ensure_started(*manager);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(wait_until_ready(*manager, manager->generation.load()).is_ready());
  pid_t ready_pid;
  {
    std::lock_guard lock(manager->child_mutex);
    ready_pid = manager->child->pid();
  }
  log::CaptureForTesting capture("info");
  EXPECT_EQ(ensure_started(*manager).value_or(0), *first);
  EXPECT_TRUE(capture.contains("[Gateway] 已有健康的 gateway 子进程，复用当前实例"));
  EXPECT_TRUE(spawned_pids(capture).empty());
  EXPECT_TRUE(posix::process_running(ready_pid));
  stop_gateway_process(*manager);

  // A child that is not ready, whether its start is still awaited (run id
  // set) or not, is stopped and replaced.
  write_scenarios(R"({"gateway": [{"ready": "503"}, {"ready": "503"}]})");
  for (const bool awaited : {true, false}) {
    auto started = ensure_started(*manager);
    ASSERT_TRUE(started.ok()) << started.error();
    pid_t old_pid;
    {
      std::lock_guard lock(manager->child_mutex);
      old_pid = manager->child->pid();
    }
    ASSERT_TRUE(eventually([&] { return is_port_open(*started); }));
    if (!awaited) manager->set_run_id(std::nullopt);
    const auto generation = manager->generation.load();
    log::CaptureForTesting replaced("info");
    auto again = ensure_started(*manager);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(replaced.contains("[Gateway] 检测到半活 gateway 实例，显式启动前先执行自愈重启")) << awaited;
    EXPECT_GT(manager->generation.load(), generation) << "a wait for the old child must end";
    EXPECT_FALSE(posix::process_running(old_pid)) << awaited;
    std::lock_guard lock(manager->child_mutex);
    EXPECT_NE(manager->child->pid(), old_pid) << awaited;
  }
}

TEST_F(SupervisorTest, AStopDuringTheWaitCancelsIt) {
  write_scenarios(R"({"gateway": [{"ready": "503"}]})");
  ASSERT_TRUE(ensure_started(*manager).ok());
  std::optional<WaitOutcome> outcome;
  std::thread waiter([&] { outcome = start_and_wait(*manager); });
  ASSERT_TRUE(eventually([&] { return manager->waiters.load() == 1; }));
  stop_gateway_process(*manager);
  waiter.join();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->is_cancelled()) << outcome->message;
  EXPECT_EQ(manager->waiters.load(), 0u);
  EXPECT_EQ(manager->get_run_id(), std::nullopt);
}

// A child reaped behind the supervisor's back is no exit: the wait warns and
// goes on until a stop ends it, and the stop signals nothing.
TEST_F(SupervisorTest, AChildReapedElsewhereIsAFailedPollNotAnExit) {
  write_scenarios(R"({"gateway": [{"ready": "503"}]})");
  ASSERT_TRUE(spawn_gateway(*manager).ok());
  {
    std::lock_guard lock(manager->child_mutex);
    const pid_t pid = manager->child->pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  }
  log::CaptureForTesting capture("info");
  std::optional<WaitOutcome> outcome;
  std::thread waiter([&] { outcome = wait_until_ready(*manager, manager->generation.load()); });
  const std::string failed_poll = "[Gateway] 检查进程状态失败: No child processes (os error 10)";
  ASSERT_TRUE(eventually([&] {
    const auto lines = capture.messages();
    return std::count(lines.begin(), lines.end(), failed_poll) >= 2;
  }));
  manager->generation.fetch_add(1);  // what a stop does first
  waiter.join();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->is_cancelled()) << outcome->message;
  EXPECT_FALSE(capture.contains_fragment("意外退出"));

  log::CaptureForTesting stop_lines("info");
  stop_gateway_process(*manager);
  EXPECT_EQ(stop_lines.messages(), (std::vector<std::string>{"[Gateway] 停止 gateway 进程...", failed_poll,
                                                             "[Gateway] gateway 进程已停止"}));
}

TEST_F(SupervisorTest, AStopThatLandsDuringASpawnWins) {
  // A listener whose "/health" never answers keeps the spawn inside its
  // discovery long enough for a stop to land before the child lock.
  testing::TinyServer silent("", /*hang=*/true);
  manager->port = silent.port();
  log::CaptureForTesting capture("debug");
  std::optional<Result<std::uint16_t>> result;
  std::thread starter([&] { result = spawn_gateway(*manager); });
  ASSERT_TRUE(eventually([&] {
    return capture.contains_fragment(fmt::format("[Gateway] 端口 {} 有监听，执行完整 HTTP 探测", silent.port()));
  }));
  stop_gateway_process(*manager);
  starter.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error(), "启动已取消");
  EXPECT_FALSE(capture.contains_fragment("[Gateway] 启动 gateway 进程..."));
  std::lock_guard check(manager->child_mutex);
  EXPECT_FALSE(manager->child.has_value());
}

TEST_F(SupervisorTest, SuppressedRestartCancelsASpawn) {
  manager->suppress_restart = true;
  auto result = spawn_gateway(*manager);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "启动已取消");
}

// Callers tell a cancel from a failure by its kind: a failure whose text reads
// like a cancel stays a failure, so rewording the text changes no decision.
TEST_F(SupervisorTest, ACancelIsToldApartByItsKindNotItsText) {
  manager->suppress_restart = true;
  const auto cancelled = spawn_gateway(*manager);
  EXPECT_EQ(cancelled.error_kind(), ErrorKind::kCancelled);
  EXPECT_TRUE(start_was_cancelled(cancelled));
  EXPECT_FALSE(start_was_cancelled(Result<std::uint16_t>(make_error(kStartCancelled))));
  EXPECT_FALSE(start_was_cancelled(Result<std::uint16_t>(std::uint16_t{28700})));
}

// The stand-in keeps running after it reports the failure, so only the
// state file can end the wait (there is no overall deadline).
TEST_F(SupervisorTest, AnExplicitFailureEndsTheWaitWithItsText) {
  struct Row {
    const char* scenario;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {R"({"gateway": [{"startupFailed": {"error": "E", "phase": "P"}}]})", "E"},
      {R"({"gateway": [{"startupFailed": {"phase": "P"}}]})", "P"},
      {R"({"gateway": [{"startupFailed": {}}]})", "Gateway 显式报告启动失败，但未提供错误详情"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    write_scenarios(row.scenario);
    auto port = spawn_gateway(*manager);
    ASSERT_TRUE(port.ok()) << port.error();
    // The failed record is there before the wait begins.
    ASSERT_TRUE(eventually([&] {
      return read_text_file(startup_state_file()).find("\"failed\"") != std::string::npos;
    }));
    WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
    EXPECT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.message, row.expected);
    stop_gateway_process(*manager);
  }
}

TEST_F(SupervisorTest, AFailedRecordOfAnotherRunOrPortIsIgnored) {
  write_scenarios(R"({"gateway": [{"listenDelayMs": 1200}]})");
  auto port = spawn_gateway(*manager);
  ASSERT_TRUE(port.ok()) << port.error();
  // The stand-in claims the file with its first write and never overwrites a
  // record of another process.
  ASSERT_TRUE(eventually([&] { return read_text_file(startup_state_file()).find("starting") != std::string::npos; }));
  std::string run_id = manager->get_run_id().value();
  write_text_file(startup_state_file(),
                  fmt::format(R"({{"runId":"other","pid":1,"port":{},"state":"failed","error":"X"}})", *port));
  std::thread swap([&] {
    std::this_thread::sleep_for(Millis(400));
    write_text_file(startup_state_file(),
                    fmt::format(R"({{"runId":"{}","pid":1,"port":{},"state":"failed","error":"X"}})", run_id,
                                *port + 1));
  });
  WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
  swap.join();
  EXPECT_TRUE(outcome.is_ready()) << outcome.message;
}

TEST_F(SupervisorTest, ADeadChildGivesTheConfigInvalidReason) {
  write_scenarios(R"({"gateway": [{"configInvalid": ["gateway.port: bad", "models: bad"], "exitCode": 3}]})");
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(spawn_gateway(*manager).ok());
  WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
  ASSERT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message, fmt::format("Config invalid; File: {}; Problem:; - gateway.port: bad; - models: bad",
                                         (state_dir() / "brimvale.json").string()));
  EXPECT_TRUE(capture.contains_fragment("[Gateway] gateway 进程意外退出, 退出码: Some(3), 原因: Config invalid"));
  // The exited child stays stored until the next spawn or stop.
  std::lock_guard lock(manager->child_mutex);
  EXPECT_TRUE(manager->child.has_value());
}

TEST_F(SupervisorTest, StartAndWaitHealsOneFailedStart) {
  write_scenarios(R"({"gateway": [{"exitCode": 1, "exitAfterMs": 0}]})");
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(ensure_started(*manager).ok());
  WaitOutcome outcome = start_and_wait(*manager);
  ASSERT_TRUE(outcome.is_ready()) << outcome.message;
  EXPECT_EQ(outcome.port, manager->port.load());
  EXPECT_TRUE(capture.contains_fragment("[Gateway] 检测到明确启动失败，立即尝试一次同步自愈重启"));
  EXPECT_EQ(manager->waiters.load(), 0u);
}

TEST_F(SupervisorTest, StartAndWaitRestartsOnlyOnce) {
  write_scenarios(R"({"gateway": [{"stderr": "first\n", "exitCode": 2, "exitAfterMs": 0},
                                   {"stderr": "second\n", "exitCode": 5, "exitAfterMs": 0}]})");
  log::CaptureForTesting capture("info");
  ASSERT_TRUE(ensure_started(*manager).ok());
  WaitOutcome outcome = start_and_wait(*manager);
  ASSERT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message, "second");
  int started = 0;
  for (const auto& line : capture.messages()) started += line.starts_with("[Gateway] gateway 进程已启动");
  EXPECT_EQ(started, 2);
  EXPECT_EQ(manager->waiters.load(), 0u);
}

TEST_F(SupervisorTest, DiscoveryAdoptsThroughTheLastPortFile) {
  std::uint16_t port = timing.port_range_low + 1;
  foreign.push_back(start_foreign_gateway(port));
  ASSERT_TRUE(wait_ready(port));
  write_text_file(state_dir() / "last-gateway-port", std::to_string(port));
  manager->set_last_nav_url("http://127.0.0.1:1/");
  log::CaptureForTesting capture("debug");

  EXPECT_EQ(discover_existing_gateway(*manager), port);
  EXPECT_TRUE(manager->adopted.load());
  EXPECT_EQ(manager->port.load(), port);
  EXPECT_EQ(utils::current_gateway_port(), port);
  EXPECT_EQ(manager->get_adopted_pid(), static_cast<std::uint32_t>(foreign.back().pid()));
  EXPECT_EQ(manager->get_last_nav_url(), std::nullopt);
  EXPECT_TRUE(capture.contains_fragment(fmt::format("[Gateway] 通过上次端口快速接管 gateway，端口 {}, 耗时 ", port)));
  EXPECT_FALSE(capture.contains_fragment("端口扫描完成"));
  EXPECT_EQ(gateway_pid(*manager), static_cast<std::uint32_t>(foreign.back().pid()));
}

TEST_F(SupervisorTest, DiscoveryScansPreferringTheCurrentPort) {
  std::uint16_t current = timing.port_range_low + 1;
  foreign.push_back(start_foreign_gateway(timing.default_port));
  foreign.push_back(start_foreign_gateway(current));
  ASSERT_TRUE(wait_ready(timing.default_port));
  ASSERT_TRUE(wait_ready(current));
  manager->port = current;
  write_text_file(state_dir() / "last-gateway-port", "3000");  // out of range: ignored

  EXPECT_EQ(discover_existing_gateway(*manager), current);
  EXPECT_EQ(manager->get_adopted_pid(), static_cast<std::uint32_t>(foreign.back().pid()));
  EXPECT_EQ(read_text_file(state_dir() / "last-gateway-port"), std::to_string(current));

  // spawn_gateway adopts instead of starting, and clears the run id.
  manager->set_run_id("stale");
  EXPECT_EQ(spawn_gateway(*manager).value_or(0), current);
  EXPECT_EQ(manager->get_run_id(), std::nullopt);
}

TEST_F(SupervisorTest, DiscoverySkipsUnhealthyPortsAndFreshInstalls) {
  testing::TinyServer unhealthy("HTTP/1.1 503 Service Unavailable\r\n\r\n");
  manager->port = unhealthy.port();
  log::CaptureForTesting capture("info");
  EXPECT_EQ(discover_existing_gateway(*manager), std::nullopt);
  EXPECT_TRUE(capture.contains_fragment(fmt::format("[Gateway] 端口扫描完成: {} 个端口", 7)));
  EXPECT_FALSE(manager->adopted.load());

  std::filesystem::remove(state_dir() / "brimvale.json");
  EXPECT_EQ(discover_existing_gateway(*manager), std::nullopt);
  EXPECT_TRUE(capture.contains("[Gateway] 全新安装（无配置文件），跳过端口扫描"));
}

TEST_F(SupervisorTest, AnAdoptedGatewayThatVanishesFailsTheWait) {
  std::uint16_t port = timing.port_range_low;
  foreign.push_back(start_foreign_gateway(port));
  ASSERT_TRUE(wait_ready(port));
  adopt_gateway(*manager, port, static_cast<std::uint32_t>(foreign.back().pid()));
  // Alive but not ready is simulated by a port that stops answering: end it.
  posix::signal_process_tree(foreign.back().pid(), SIGKILL);
  foreign.back().wait();
  WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
  ASSERT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message, "接管的已有 Gateway 在就绪确认前已退出");
  EXPECT_FALSE(manager->adopted.load());
  EXPECT_EQ(manager->get_adopted_pid(), std::nullopt);
}

// A listener of this process that refuses "/ready" and holds a "/health"
// probe open until released, announcing when the probe has arrived.
class HangingHealthServer {
 public:
  HangingHealthServer() {
    auto listener = posix::listen_tcp("127.0.0.1", 0);
    EXPECT_TRUE(listener.ok()) << listener.error();
    listener_ = std::move(*listener);
    port_ = posix::local_port(listener_).value_or(0);
    thread_ = std::thread([this] { serve(); });
  }
  ~HangingHealthServer() {
    release();
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  bool wait_for_health_probe() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return health_arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void serve() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (released_) return;
      }
      auto connection = posix::accept_connection(listener_, std::chrono::milliseconds(50));
      if (!connection) continue;
      auto request = posix::receive_once(*connection, 256);
      if (request && request->starts_with("GET /health")) {
        std::unique_lock lock(mutex_);
        health_arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return;
      }
      (void)posix::send_all(*connection, "HTTP/1.0 503 Service Unavailable\r\n\r\n");
    }
  }

  posix::Socket listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool health_arrived_ = false;
  bool released_ = false;
  std::thread thread_;
};

TEST_F(SupervisorTest, TheWaitHoldsNoLockWhileItProbesAnAdoptedGateway) {
  HangingHealthServer server;
  // Adopted, but its process is not known yet: the child check asks the
  // listener (this process) for "/health" to learn it.
  set_gateway_port(*manager, server.port());
  manager->adopted.store(true);
  std::thread waiter([&] { (void)wait_until_ready(*manager, manager->generation.load()); });
  ASSERT_TRUE(server.wait_for_health_probe());
  // A stop or a status request meanwhile must not wait for the probe.
  const bool child_lock_free = manager->child_mutex.try_lock();
  if (child_lock_free) manager->child_mutex.unlock();
  server.release();
  waiter.join();
  EXPECT_TRUE(child_lock_free);
}

TEST_F(SupervisorTest, TakeOverWaitsForAGatewayStartingOnTheDefaultPort) {
  write_scenarios(R"({"gateway": [{"healthDelayMs": 700, "readyDelayMs": 0}]})");
  foreign.push_back(start_foreign_gateway(timing.default_port));
  auto pid = static_cast<std::uint32_t>(foreign.back().pid());
  ASSERT_TRUE(eventually([&] { return listening_pid(timing.default_port) == pid; }));
  log::CaptureForTesting capture("info");
  auto port = spawn_gateway(*manager);
  EXPECT_EQ(port.value_or(0), timing.default_port);
  EXPECT_TRUE(capture.contains_fragment(
      fmt::format("[Gateway] 端口 {} 有 brimvale gateway 正在启动，等待就绪后接管...", timing.default_port)));
  EXPECT_TRUE(manager->adopted.load());
  EXPECT_EQ(manager->get_adopted_pid(), pid);
}

}  // namespace
}  // namespace brimvale::gateway

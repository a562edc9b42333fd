#include "gateway/readiness.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <vector>

#include "gateway/discovery.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "gateway/spawn.h"
#include "platform/posix/files.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kGateway;
constexpr std::string_view kHeaderLine = "--- gateway start ";
using Clock = std::chrono::steady_clock;

// The message of an explicit start-up failure of this run, when the state
// file reports one.
std::optional<std::string> explicit_failure(GatewayManager& manager) {
  auto run_id = manager.get_run_id();
  if (!run_id) return std::nullopt;  // an adopted gateway: the file is not ours
  auto text = posix::read_file(startup_state_file());
  if (!text) return std::nullopt;
  auto record = read_gateway_startup_state_record(*text);
  if (!record || record->run_id != *run_id || record->port != manager.port.load() || record->state != "failed") {
    return std::nullopt;
  }
  if (record->error) return record->error;
  if (record->phase) return record->phase;
  return std::string("Gateway 显式报告启动失败，但未提供错误详情");
}

// Reads gateway.stderr.log for the exit reason; none when unreadable or not
// UTF-8.
std::optional<std::string> read_stderr_log() {
  auto text = posix::read_file(gateway_log_dir() / "gateway.stderr.log");
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  return std::move(*text);
}

// What happened at a child check (caller holds child_mutex).
enum class ChildCheck { kGoOn, kGoOnAtOnce, kEnded };

}  // namespace

std::string exit_reason(std::optional<std::string_view> stderr_text, const posix::ExitStatus& status) {
  std::string fallback = fmt::format("Gateway 进程意外退出 (退出码: {})", status.code_text());
  if (!stderr_text) return fallback;

  // Only the output of the latest start counts.
  std::string_view tail = *stderr_text;
  if (std::size_t at = tail.rfind(std::string("\n") + std::string(kHeaderLine)); at != std::string_view::npos) {
    tail.remove_prefix(at + 1);
  }
  std::vector<std::string_view> lines;
  while (!tail.empty()) {
    std::size_t end = tail.find('\n');
    std::string_view line = tail.substr(0, end);
    tail = end == std::string_view::npos ? std::string_view() : tail.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = utf8::trim(line);
    if (line.empty() || line.starts_with(kHeaderLine)) continue;
    lines.push_back(line);
  }
  if (lines.empty()) return fallback;

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "Config invalid") continue;
    std::string reason(lines[i]);
    for (std::size_t j = i + 1; j < lines.size() && !lines[j].starts_with("Run: "); ++j) {
      reason += "; ";
      reason += lines[j];
    }
    return reason;
  }
  return std::string(lines.back());
}

WaitOutcome wait_until_ready(GatewayManager& manager, std::uint64_t generation) {
  const Timing& timing = manager.timing();
  const auto started = Clock::now();
  auto last_state_check = started;
  auto last_child_check = started;
  bool foreign_answer_logged = false;

  while (true) {
    const auto now = Clock::now();
    if (manager.generation.load() != generation) {
      log::info(kTarget, "[Gateway] 启动等待已取消");
      return WaitOutcome::cancelled();
    }

    if (now - last_state_check >= timing.state_file_check) {
      last_state_check = Clock::now();
      if (auto message = explicit_failure(manager)) {
        log::warn(kTarget, "[Gateway] gateway 显式报告启动失败: {}", *message);
        return WaitOutcome::failed(*message);
      }
    }

    // An answer counts only from the process we started or adopted: another
    // one may have taken the port before our gateway could bind it.
    if (const std::uint16_t port = manager.port.load(); probe_ready(manager, port)) {
      if (confirm_gateway_listener(manager, port)) {
        log::info(kTarget, "[Gateway] gateway 已就绪 ({:.1f}秒)", std::chrono::duration<double>(now - started).count());
        mark_ready(manager);
        return WaitOutcome::ready();
      }
      if (!foreign_answer_logged) log::warn(kTarget, fmt::runtime(kForeignListenerLine), port);
      foreign_answer_logged = true;
      // Ours listens and so does another process (on the other address
      // family, say): no check will pass while it stays, so the start fails
      // and the self-heal moves to another port.
      if (const auto root = supervised_pid(manager); root && port_holders(*root, port).tree) {
        const std::string reason = fmt::format("端口 {} 同时被其他进程监听", port);
        log::error(kTarget, "[Gateway] gateway 启动失败: {}", reason);
        return WaitOutcome::failed(reason);
      }
    }

    if (now - last_child_check < timing.child_check) {
      std::this_thread::sleep_for(timing.wait_pass);
      continue;
    }
    last_child_check = Clock::now();

    std::unique_lock lock(manager.child_mutex);
    if (manager.child) {
      posix::ChildProcess& child = *manager.child;
      // The poll reaps an ended child; a reaped one keeps its status. A poll
      // that fails is no exit: the wait goes on with the readiness probe.
      auto polled = child.poll_exit();
      if (!polled) log::warn(kTarget, "[Gateway] 检查进程状态失败: {}", polled.error());
      if (!polled || !*polled) {
        lock.unlock();
        std::this_thread::sleep_for(timing.wait_pass);
        continue;
      }
      const posix::ExitStatus status = **polled;
      // The exited child stays stored; the reason comes from its stderr log,
      // read after the lock is let go (the main thread's quit waits for it).
      lock.unlock();
      std::string reason = exit_reason(read_stderr_log(), status);
      log::error(kTarget, "[Gateway] gateway 进程意外退出, 退出码: {}, 原因: {}", status.code_text(), reason);
      return WaitOutcome::failed(reason);
    }
    // The adopted gateway's check probes the network: not under the lock.
    lock.unlock();
    if (manager.adopted.load()) {
      if (external_gateway_alive(manager)) continue;  // next pass at once
      manager.adopted.store(false);
      manager.set_adopted_pid(std::nullopt);
      log::warn(kTarget, "[Gateway] 接管的已有 gateway 在就绪确认前消失，转为失败并触发自愈");
      return WaitOutcome::failed("接管的已有 Gateway 在就绪确认前已退出");
    }
    log::info(kTarget, "[Gateway] 已无追踪中的 gateway 子进程，结束启动等待");
    return WaitOutcome::cancelled();
  }
}

namespace {

// Keeps `waiters` counted for exactly the life of one start_and_wait.
class WaiterCount {
 public:
  explicit WaiterCount(GatewayManager& manager) : manager_(manager) { manager_.waiters.fetch_add(1); }
  ~WaiterCount() { manager_.waiters.fetch_sub(1); }
  WaiterCount(const WaiterCount&) = delete;
  WaiterCount& operator=(const WaiterCount&) = delete;

 private:
  GatewayManager& manager_;
};

}  // namespace

WaitOutcome start_and_wait(GatewayManager& manager) {
  const std::uint64_t generation = manager.generation.load();
  WaiterCount counted(manager);

  WaitOutcome outcome = wait_until_ready(manager, generation);
  manager.set_run_id(std::nullopt);
  if (outcome.is_ready()) return WaitOutcome::ready(manager.port.load());
  if (outcome.is_cancelled()) return outcome;

  if (auto port = discover_existing_gateway(manager)) {
    log::info(kTarget, "[Gateway] 启动失败后发现已有健康 gateway，改为接管现有实例 (端口: {})", *port);
    return WaitOutcome::ready(*port);
  }
  log::warn(kTarget, "[Gateway] 检测到明确启动失败，立即尝试一次同步自愈重启: {}", outcome.message);
  auto restarted = ensure_started(manager);
  if (!restarted) {
    // A stop that arrived during the restart is a cancellation, not a failure.
    if (start_was_cancelled(restarted)) return WaitOutcome::cancelled();
    return WaitOutcome::failed("Gateway 自愈重启失败: " + restarted.error());
  }
  WaitOutcome second = wait_until_ready(manager, manager.generation.load());
  manager.set_run_id(std::nullopt);
  if (second.is_ready()) return WaitOutcome::ready(*restarted);
  return second;
}

}  // namespace brimvale::gateway

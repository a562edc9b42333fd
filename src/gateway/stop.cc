#include "gateway/stop.h"

#include <signal.h>

#include <string>
#include <thread>

#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kGateway;

// Forces the stored child's tree down and waits for the child (caller holds
// child_mutex). Nothing is signalled once the child was reaped or lost: its
// pid may belong to another process by now.
void force_child(posix::ChildProcess& child, bool wait_for_end) {
  if (!child.owns_pid()) return;
  kill_process_tree(KillForm::kForced, static_cast<std::uint32_t>(child.pid()));
  (void)child.signal_group(SIGKILL);  // helpers left in the gateway's group
  if (wait_for_end) (void)child.wait();
}

}  // namespace

std::vector<std::string> taskkill_arguments(KillForm form, std::uint32_t pid) {
  if (form == KillForm::kForced) return {"/F", "/T", "/PID", std::to_string(pid)};
  return {"/T", "/PID", std::to_string(pid)};
}

void kill_process_tree(KillForm form, std::uint32_t pid) {
  (void)posix::signal_process_tree(static_cast<pid_t>(pid), form == KillForm::kForced ? SIGKILL : SIGTERM);
}

void stop_gateway_process(GatewayManager& manager) {
  const Timing& timing = manager.timing();
  log::info(kTarget, "[Gateway] 停止 gateway 进程...");

  // 1. Cancel every start that waits for readiness.
  manager.generation.fetch_add(1);
  // From here on the port's origin gets no bridge, whoever binds it next.
  withdraw_gateway_trust(manager);

  // 2. Read once, before the child lock.
  const std::uint16_t port = manager.port.load();
  const std::optional<std::uint32_t> adopted_pid = manager.get_adopted_pid();

  // Steps 3 to 5 hold the child mutex throughout: a start that begins while
  // the stop runs waits for it, so the stop never drops a child it did not
  // stop (that child would run on, supervised by nobody).
  std::lock_guard lock(manager.child_mutex);

  // 3. The spawned child: graceful, then forced.
  // A child pid counts for the leftover check below only while the child is
  // not reaped: once reaped, the pid may already name another process.
  std::optional<std::uint32_t> unreaped_child_pid;
  if (manager.child) {
    posix::ChildProcess& child = *manager.child;
    const auto polled = child.poll_exit();
    if (!polled) {
      // Lost (reaped elsewhere): the forced path finds nothing it may signal.
      log::warn(kTarget, "[Gateway] 检查进程状态失败: {}", polled.error());
      force_child(child, /*wait_for_end=*/false);
    } else if (*polled) {
      log::info(kTarget, "[Gateway] gateway 进程已退出");
    } else {
      log::warn(kTarget, "[Gateway] gateway 进程仍在运行，先尝试优雅停止");
      kill_process_tree(KillForm::kGraceful, static_cast<std::uint32_t>(child.pid()));
      // The grace period ends early when the child ends.
      if (child.wait(timing.stop_grace)) {
        log::info(kTarget, "[Gateway] gateway 进程已优雅退出");
      } else if (const auto again = child.poll_exit(); !again) {
        log::warn(kTarget, "[Gateway] 检查优雅停止结果失败: {}", again.error());
        force_child(child, /*wait_for_end=*/true);
      } else {
        log::warn(kTarget, "[Gateway] gateway 进程未响应优雅停止，强制终止");
        force_child(child, /*wait_for_end=*/true);
      }
    }
    if (child.owns_pid()) unreaped_child_pid = static_cast<std::uint32_t>(child.pid());
  }

  // 4. A leftover listener that is the same process (never another one).
  if (auto listener = listening_pid(port)) {
    // The adopted pid is checked again: it may name another process by now.
    bool ours = (unreaped_child_pid && *listener == *unreaped_child_pid) ||
                (adopted_pid && *listener == *adopted_pid && is_gateway_process(static_cast<pid_t>(*listener), port));
    if (ours) {
      log::warn(kTarget, "[Gateway] 端口 {} 仍被 PID {} 占用，强制终止残留 gateway 实例", port, *listener);
      kill_process_tree(KillForm::kForced, *listener);
      std::this_thread::sleep_for(timing.stop_grace);
    }
  }

  // 5. Supervise nothing. A dropped handle that was not reaped is reaped by
  // the process layer.
  manager.child.reset();
  manager.adopted.store(false);
  manager.set_adopted_pid(std::nullopt);
  manager.set_run_id(std::nullopt);
  manager.set_last_nav_url(std::nullopt);
  log::info(kTarget, "[Gateway] gateway 进程已停止");
}

}  // namespace brimvale::gateway

/*
 * Watches the supervised gateway and restarts it when it stops answering. run_gateway_health_loop
 * sleeps and then calls HealthLoop::run_pass, which probes the port and confirms that the listener
 * belongs to the supervised process. The pass then either resets the loop's state, gives a live
 * but silent process one quick retry, or counts a failure and restarts. HealthLoop keeps two
 * values between passes: the consecutive failure count, which next_sleep uses to pick the fast or
 * slow interval, and the start of the current silence. A respawn that reaches its readiness wait
 * is handed to a detached waiter thread, so passes keep their schedule.
 */
#include "gateway/health_loop.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "gateway/navigation.h"
#include "gateway/notifications.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "gateway/start_sequence.h"
#include "gateway/stop.h"
#include "gateway/tray_status.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kGateway;
constexpr std::string_view kLowFrequencyRetry = "Gateway 启动失败，已进入低频重试模式";
// Shared by the failure path of run_pass and by restart_hung whenever suppress_restart is set.
constexpr std::string_view kSuppressedLine = "[Gateway] 自动重启已抑制（更新中），跳过";
constexpr std::string_view kAutoRestartCancelled = "[Gateway] 自动重启等待已取消";

// The automatic restart repairs the configuration before it reads the token.
constexpr StartPlan kAutoRestartPlan{
    .log_target = kTarget,
    .order = PrepareOrder::kRepairFirst,
    .repair_log = "[Gateway] 自动重启前配置修复失败: {}",
    .waiting_status = "正在等待 Gateway 重启...",
};

}  // namespace

// Answers a copy of the record registered on the app, or a default-constructed one (10 s, 60 s, 5
// s, 30000 ms, 60 s).
HealthLoopTiming health_loop_timing(const shell::AppHandle& app) {
  if (const auto registered = app.try_state<HealthLoopTiming>()) return *registered;
  return {};
}

// With no stop state a stop can never arrive, so a plain sleep always answers true. Otherwise the
// predicate is always false, so wait_for ends only on time-out or on a stop request, which wakes
// the wait through the token's callback. The final stop_requested check also catches a stop that
// lands at the deadline.
bool sleep_unless_stopped(std::stop_token stop, Millis duration) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  return !woken.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

HealthLoop::HealthLoop(shell::AppHandle app, HealthLoopTiming timing, std::stop_token stop)
    : app_(std::move(app)), timing_(timing), stop_(std::move(stop)) {}

Millis HealthLoop::next_sleep() const {
  // With the defaults, 5 counted failures give 10 s and 6 or more give 60 s.
  return failures_ < kRestartThreshold ? timing_.check_interval : timing_.slow_check_interval;
}

void HealthLoop::run_pass() {
  const auto manager = app_.state<GatewayManager>();

  // A start in preparation or in its readiness wait owns the gateway for now.
  if (manager->initial_starting.load()) {
    log::debug(kTarget, "[Gateway] 初始启动准备中，跳过健康检查");
    return;
  }
  if (manager->waiters.load() != 0) {
    log::debug(kTarget, "[Gateway] 启动等待仍在进行中，跳过健康检查");
    return;
  }

  // A none here skips the grace test below, so a silent probe goes straight on to the liveness
  // test.
  const std::optional<std::int64_t> since_ready = ms_since_ready(*manager);
  if (answered_by_our_gateway(*manager)) {
    on_probe_answered(*manager);
    return;
  }

  // Right after a confirmed readiness a silent probe is not yet a failure.
  if (since_ready && *since_ready < timing_.grace_ms) {
    log::debug(kTarget, "[Gateway] post-ready 宽限期内，探测失败不计入重启 ({}ms / {}ms)",
               ms_since_ready(*manager).value_or(*since_ready), timing_.grace_ms);
    return;
  }

  // Alive but silent: one quick retry, not counted as a failure, until the
  // silence has lasted too long for a gateway that still works.
  if (gateway_alive(*manager)) {
    const auto now = std::chrono::steady_clock::now();
    // Set only on the first silent pass and kept through later ones, so the difference measures
    // the whole silence. For example, if the gateway is first silent at 0 s and still silent at 60
    // s, the default silence_limit is reached.
    if (!silent_since_) silent_since_ = now;
    if (now - *silent_since_ >= timing_.silence_limit) {
      restart_hung(*manager);
      return;
    }
    log::info(kTarget, "[Gateway] 子进程仍在运行，HTTP 探测暂时失败，{}秒后快速重试",
              timing_.quick_retry_pause.count() / 1000);
    // A stop during the pause ends the pass without a second probe. A failed retry leaves
    // failures_ and silent_since_ as they were.
    if (!sleep_unless_stopped(stop_, timing_.quick_retry_pause)) return;
    if (answered_by_our_gateway(*manager)) {
      log::info(kTarget, "[Gateway] 快速重试成功，gateway 已恢复");
      on_probe_answered(*manager);
    }
    return;
  }

  // Once nothing is alive, the silence clock no longer applies, and the page bridge's trust is
  // withdrawn before the tray shows the gateway as stopped.
  silent_since_.reset();
  withdraw_gateway_trust(*manager);
  update_tray_status(app_, false);
  ++failures_;
  log::warn(kTarget, "[Gateway] 健康检查：gateway 未响应 (连续失败 {}次)", failures_);
  // Passes 1 to 5 only log. From the 6th on, each pass that still finds nothing alive attempts a
  // restart, and failures_ keeps growing.
  if (failures_ < kRestartThreshold) {
    log::info(kTarget, "[Gateway] 子进程已退出，等待达到重试阈值后自动重启");
    return;
  }
  if (manager->suppress_restart.load()) {
    log::info(kTarget, "{}", kSuppressedLine);
    return;
  }
  restart_automatically(*manager);
}

// Our gateway has answered only when the fast /health probe succeeds and the listeners belong to
// the supervised tree. confirm_gateway_listener records or withdraws trust along the way.
bool HealthLoop::answered_by_our_gateway(GatewayManager& manager) {
  const std::uint16_t port = manager.port.load();
  if (!is_ready_fast(manager)) return false;
  if (confirm_gateway_listener(manager, port)) return true;
  log::warn(kTarget, fmt::runtime(kForeignListenerLine), port);
  return false;
}

// Resets both pieces of state. It navigates only when the URL for the current port differs from
// the last URL navigated to.
void HealthLoop::on_probe_answered(GatewayManager& manager) {
  mark_ready(manager);
  failures_ = 0;
  silent_since_.reset();
  update_tray_status(app_, true);
  const std::string url = gateway_url_for_port(manager.port.load());
  if (manager.get_last_nav_url() == url) return;
  log::info(kTarget, "[Gateway] 健康检查确认 control UI 已就绪且目标 URL 需更新，执行导航");
  navigate_webview_to_gateway(app_, manager.port.load());
}

void HealthLoop::restart_hung(GatewayManager& manager) {
  // Cleared first so the next silent pass starts a fresh clock, even when the restart is
  // suppressed below.
  silent_since_.reset();
  log::warn(kTarget, "[Gateway] gateway 进程仍在运行，但已 {} 秒无响应，视为卡死，停止并重启",
            std::chrono::duration_cast<std::chrono::seconds>(timing_.silence_limit).count());
  update_tray_status(app_, false);
  if (manager.suppress_restart.load()) {
    log::info(kTarget, "{}", kSuppressedLine);
    return;
  }
  // The hung tree is stopped, then started again within this same pass.
  stop_gateway_process(manager);
  restart_automatically(manager);
}

void HealthLoop::restart_automatically(GatewayManager& manager) {
  log::warn(kTarget, "[Gateway] 子进程已退出，尝试自动重启...");
  send_gateway_status(app_, "Gateway 已断开，正在重启...");

  const StartOutcome outcome = begin_start(app_, manager, kAutoRestartPlan);
  switch (outcome.end) {
    case StartEnd::kTokenFailed:
      // A failed token or failed start adds one more failure on top of the one counted by the
      // pass.
      ++failures_;
      log::error(kTarget, "[Gateway] 自动重启前初始化 gateway token 失败 (连续失败 {}次): {}", failures_,
                 outcome.error);
      send_gateway_status(app_, "Gateway token 初始化失败: " + outcome.error);
      update_tray_status(app_, false);
      return;
    case StartEnd::kStartCancelled:
      // A user's start or stop overtook the attempt: it owns the gateway now.
      log::info(kTarget, "{}", kAutoRestartCancelled);
      return;
    case StartEnd::kStartFailed:
      ++failures_;
      log::error(kTarget, "[Gateway] 自动重启失败 (连续失败 {}次): {}", failures_, outcome.error);
      update_tray_status(app_, false);
      send_gateway_status(app_, kLowFrequencyRetry);
      show_desktop_notification(app_, kLowFrequencyRetry);
      return;
    case StartEnd::kStarted:
      // The loop keeps its schedule: the readiness wait runs on a thread of its own.
      start_auto_restart_waiter(app_);
      return;
    // These ends call for no action here, and failures_ stays unchanged.
    case StartEnd::kReady:
    case StartEnd::kWaitFailed:
    case StartEnd::kWaitCancelled:
      return;
  }
}

void run_gateway_health_loop(shell::AppHandle app, HealthLoopTiming timing, std::stop_token stop) {
  HealthLoop loop(std::move(app), timing, stop);
  // The sleep comes before each pass, so the first check runs one check_interval after start. A
  // stop during any sleep ends the loop.
  while (sleep_unless_stopped(stop, loop.next_sleep())) {
    // The loop must outlive any fault of a single pass.
    try {
      loop.run_pass();
    } catch (const std::exception& error) {
      log::error(kTarget, "[Gateway] 健康检查异常: {}", error.what());
    } catch (...) {
      log::error(kTarget, "[Gateway] 健康检查异常");
    }
  }
}

void gateway_health_loop(shell::AppHandle app) {
  const HealthLoopTiming timing = health_loop_timing(app);
  // A default-constructed std::stop_token has no stop state, so every sleep takes the plain path
  // and this loop never returns.
  run_gateway_health_loop(std::move(app), timing, std::stop_token());
}

void auto_restart_waiter(shell::AppHandle app) {
  const auto manager = app.state<GatewayManager>();
  // Blocks until the start that was begun ends. kReady reports and navigates to the port from the
  // outcome, kWaitFailed reports the error, and any other end is logged as cancelled.
  const StartOutcome outcome = wait_for_start(*manager);
  if (outcome.end == StartEnd::kReady) {
    log::info(kTarget, "[Gateway] 自动重启成功，端口: {}", outcome.port);
    update_tray_status(app, true);
    show_desktop_notification(app, fmt::format("Gateway 已自动重启 (端口 {})", outcome.port));
    navigate_webview_to_gateway(app, outcome.port);
  } else if (outcome.end == StartEnd::kWaitFailed) {
    log::error(kTarget, "[Gateway] 自动重启失败: {}", outcome.error);
    send_gateway_status(app, "Gateway 启动失败: " + outcome.error);
    update_tray_status(app, false);
  } else {
    log::info(kTarget, "{}", kAutoRestartCancelled);
  }
}

void start_auto_restart_waiter(const shell::AppHandle& app) {
  // The lambda holds its own copy of app, so the detached thread does not depend on the caller's
  // handle. Exceptions are caught inside the thread, because one escaping a thread function calls
  // std::terminate.
  std::thread([app] {
    try {
      auto_restart_waiter(app);
    } catch (const std::exception& error) {
      log::error(kTarget, "[Gateway] 自动重启失败: {}", error.what());
    } catch (...) {
      log::error(kTarget, "[Gateway] 自动重启失败");
    }
  }).detach();
}

}  // namespace brimvale::gateway

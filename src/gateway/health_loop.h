// The health loop: the endless watch over the gateway, and the waiter of an
// automatic restart.
//
// One pass every `check_interval` (10 s) while fewer than six failures were
// counted in a row, every `slow_check_interval` (60 s) from six on; the sleep
// comes before the check. A pass:
//   - skips while the first start prepares or any start waits for readiness;
//   - probe answered: readiness marked, failures back to 0, tray running, and
//     the window navigated when the gateway URL changed;
//   - no answer within `grace_ms` of the last readiness: not counted;
//   - an answer counts only when the port's listener is the supervised
//     process (ownership.h); an answer from any other process is none, and
//     the window is never sent there;
//   - no answer, process still alive: one quick retry after
//     `quick_retry_pause`, never counted; but once it has been silent for
//     `silence_limit`, the tray shows it stopped and its tree is stopped and
//     started again at once (a hung gateway never answers again);
//   - no answer, nothing alive: tray stopped, one failure counted; from the
//     sixth on, unless a user stop suppresses restarts, an automatic respawn
//     whose readiness wait runs on a waiter thread of its own. A failed token
//     or respawn counts one failure more; a respawn that a user's start or
//     stop overtook only logs.
//
// Everything goes through shell::AppHandle and the GatewayManager registered
// there; the timings come from a registered HealthLoopTiming record when there
// is one (tests), else the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "gateway/gateway_manager.h"
#include "shell/app_handle.h"

namespace brimvale::gateway {

inline constexpr std::uint32_t kRestartThreshold = 6;

struct HealthLoopTiming {
  Millis check_interval{10000};
  Millis slow_check_interval{60000};
  Millis quick_retry_pause{5000};
  std::int64_t grace_ms = 30000;
  // How long a live gateway may stay silent before it is taken for hung.
  Millis silence_limit{60000};
};

// The registered HealthLoopTiming, else the defaults.
HealthLoopTiming health_loop_timing(const shell::AppHandle& app);

// Sleeps `duration` unless `stop` is requested first; answers false when it
// was stopped.
bool sleep_unless_stopped(std::stop_token stop, Millis duration);

// The loop's state and its single pass, so that the counting can be driven
// pass by pass.
class HealthLoop {
 public:
  HealthLoop(shell::AppHandle app, HealthLoopTiming timing, std::stop_token stop = {});

  // The sleep before the next pass.
  Millis next_sleep() const;
  // One check (everything after the sleep).
  void run_pass();
  std::uint32_t failures() const { return failures_; }

 private:
  bool answered_by_our_gateway(GatewayManager& manager);
  void on_probe_answered(GatewayManager& manager);
  void restart_hung(GatewayManager& manager);
  void restart_automatically(GatewayManager& manager);

  shell::AppHandle app_;
  HealthLoopTiming timing_;
  std::stop_token stop_;
  std::uint32_t failures_ = 0;
  // When the live gateway was first found silent; none while it answers.
  std::optional<std::chrono::steady_clock::time_point> silent_since_;
};

// The thread body started at set-up: never returns.
void gateway_health_loop(shell::AppHandle app);
// The same loop with explicit timings; returns once `stop` is requested.
void run_gateway_health_loop(shell::AppHandle app, HealthLoopTiming timing, std::stop_token stop);

// Waits for the gateway respawned by the loop and reports the outcome: tray,
// notification "Gateway 已自动重启 (端口 {})" and navigation on success, the
// status text "Gateway 启动失败: {}" on failure.
void auto_restart_waiter(shell::AppHandle app);
// Starts auto_restart_waiter on a new detached thread.
void start_auto_restart_waiter(const shell::AppHandle& app);

}  // namespace brimvale::gateway

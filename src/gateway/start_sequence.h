// The one way the gateway is started: the gateway token, the configuration
// repair, ensure_started, start_and_wait, and the window's navigation to the
// control UI. Every start path runs it: the first start, the tray's start and
// restart, the health loop's automatic restart, and the start and restart
// commands. What differs between them is data: a StartPlan (which
// preparation comes first, the log line of a failed repair, the progress
// texts) and the texts each caller reports the StartOutcome with.
//
// The sequence:
//   1. token and repair, in the plan's order: a token error ends the start
//      (kTokenFailed) before anything is spawned; a repair error is only
//      logged at warn (`repair_log`) and the start goes on;
//   2. `starting_status`, then ensure_started: an error ends the start
//      (kStartFailed, or kStartCancelled when a later start, restart or stop
//      overtook it, told apart by the error's kind);
//   3. on success `waiting_status`, `waiting_log`, and the hand-over of
//      `initial_starting` when the plan asks for it;
//   4. start_and_wait: kReady, kWaitFailed or kWaitCancelled; on kReady the
//      window is navigated to the gateway before the sequence returns.
// Nothing else is sent or logged here: the caller reports the outcome (and
// sets any flags of its own before the sequence begins).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/gateway_manager.h"
#include "shell/app_handle.h"

namespace brimvale::gateway {

// The order of the two preparations; the health loop repairs before it reads
// the token, every other start path reads the token first.
enum class PrepareOrder { kTokenFirst, kRepairFirst };

// What a start path sets for its run of the sequence; an empty text is
// neither sent nor logged.
struct StartPlan {
  std::string_view log_target;
  PrepareOrder order = PrepareOrder::kTokenFirst;
  std::string_view repair_log;       // warn; "{}" is the repair's error
  std::string_view starting_status;  // "gateway-status" before ensure_started
  std::string_view waiting_status;   // "gateway-status" after ensure_started succeeded
  std::string_view waiting_log;      // info after ensure_started; "{}" is its port
  // The first start keeps the health loop away with `initial_starting`
  // until start_and_wait's `waiters` takes over: cleared after the waiting
  // texts, right before the wait.
  bool hands_over_initial_start = false;
};

// Where the sequence ended.
enum class StartEnd {
  kReady,           // navigated; `port` is the gateway's
  kStarted,         // begin_start only: ensure_started gave `port`
  kTokenFailed,     // `error` is the token's
  kStartFailed,     // `error` is ensure_started's
  kStartCancelled,  // ensure_started was overtaken
  kWaitFailed,      // `error` is start_and_wait's message
  kWaitCancelled,   // start_and_wait was overtaken
};

struct StartOutcome {
  StartEnd end = StartEnd::kWaitCancelled;
  std::string error;
  std::uint16_t port = 0;

  bool cancelled() const { return end == StartEnd::kStartCancelled || end == StartEnd::kWaitCancelled; }
};

// Steps 1-3: kTokenFailed, kStartFailed, kStartCancelled or kStarted.
StartOutcome begin_start(const shell::AppHandle& app, GatewayManager& manager, const StartPlan& plan);

// Step 4 without the navigation, for a wait that runs on a thread of its
// own: kReady (not navigated), kWaitFailed or kWaitCancelled.
StartOutcome wait_for_start(GatewayManager& manager);

// The whole sequence, steps 1-4.
StartOutcome run_start_sequence(const shell::AppHandle& app, GatewayManager& manager, const StartPlan& plan);

}  // namespace brimvale::gateway

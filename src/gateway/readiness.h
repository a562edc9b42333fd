// Waiting for readiness: wait_until_ready watches a spawned or adopted
// gateway until it answers "/ready", reports an explicit start-up failure,
// dies, or the wait is cancelled by a change of `generation`; start_and_wait
// wraps it with one adoption attempt and at most one self-healing restart.
// No overall time limit; no lock is held while probing or sleeping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/gateway_manager.h"
#include "platform/posix/process.h"

namespace brimvale::gateway {

struct WaitOutcome {
  enum class Kind { kReady, kCancelled, kFailed };
  Kind kind = Kind::kCancelled;
  std::optional<std::uint16_t> port;  // kReady from start_and_wait
  std::string message;                // kFailed

  static WaitOutcome ready(std::optional<std::uint16_t> port = std::nullopt) {
    return {Kind::kReady, port, {}};
  }
  static WaitOutcome cancelled() { return {Kind::kCancelled, std::nullopt, {}}; }
  static WaitOutcome failed(std::string message) { return {Kind::kFailed, std::nullopt, std::move(message)}; }
  bool is_ready() const { return kind == Kind::kReady; }
  bool is_cancelled() const { return kind == Kind::kCancelled; }
  bool is_failed() const { return kind == Kind::kFailed; }
};

// Waits for the gateway supervised now; `generation` is the value the caller
// read before it began.
WaitOutcome wait_until_ready(GatewayManager& manager, std::uint64_t generation);

// wait_until_ready with `waiters` counted on every path; on failure first
// discovery, then one ensure_started and one more wait. Ready carries the port.
WaitOutcome start_and_wait(GatewayManager& manager);

// The reason a gateway child ended, from the text of gateway.stderr.log (read
// from the last start header on): the "Config invalid" block joined with
// "; ", else the last line, else "Gateway 进程意外退出 (退出码: Some(n))"
// ("None" for a child ended by a signal). `stderr_text` none: file unreadable.
std::string exit_reason(std::optional<std::string_view> stderr_text, const posix::ExitStatus& status);

}  // namespace brimvale::gateway

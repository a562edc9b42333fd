// GatewayManager: the supervisor's one record, registered once at set-up and
// shared by every gateway thread and command for the life of the process.
//
// Lock order: a thread that holds `child_mutex` may take the locks of
// `run_id`, `last_nav_url`, `adopted_pid` or `trusted` (through the accessors, which
// take one lock each and release it before returning); none of those three is
// ever held while `child_mutex` is taken. Atomics are sequentially consistent.
//
// Every wait and period of the supervisor comes from `Timing`; the defaults
// are the production values, and tests shorten them and move the port range
// so that parallel tests never meet on the real ports.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/process.h"

namespace brimvale::gateway {

using Millis = std::chrono::milliseconds;

struct Timing {
  // Ports: the default (used for the first `port` and by the take-over
  // check) and the range searched by discovery and the port choice.
  std::uint16_t default_port = 28789;
  std::uint16_t port_range_low = 28700;
  std::uint16_t port_range_high = 28789;

  // is_port_open's connect (also each discovery scan thread).
  Millis port_open_connect{150};
  // The take-over wait's step while a gateway on the default port starts.
  Millis takeover_poll{500};
  // The stop's graceful wait and its pause after killing a leftover listener;
  // ensure_started's pause after stopping a half-alive gateway.
  Millis stop_grace{1000};
  Millis restart_pause{1000};
  // wait_until_ready: state-file check period, child check period, pass sleep.
  Millis state_file_check{250};
  Millis child_check{1000};
  Millis wait_pass{200};
  // wait_listening_pid: attempts and the sleep after every miss.
  int listener_attempts = 10;
  Millis listener_retry{200};

  // Probe time-outs: connect and read.
  Millis fast_health_connect{500};
  Millis fast_health_read{1500};
  Millis health_connect{2000};
  Millis health_read{5000};
  Millis ready_connect{2000};
  Millis ready_read{5000};

  // Timing with every period shortened and the ports moved to
  // [low, low + count - 1] with the default at the top; for tests.
  static Timing for_testing(std::uint16_t low, std::uint16_t count);
};

class GatewayManager {
 public:
  explicit GatewayManager(Timing timing = {});
  GatewayManager(const GatewayManager&) = delete;
  GatewayManager& operator=(const GatewayManager&) = delete;

  const Timing& timing() const { return timing_; }

  // The gateway process this client spawned. The mutex also serialises
  // spawning and stopping. A handle that is dropped without being reaped is
  // reaped by the process layer, never left as a zombie.
  std::mutex child_mutex;
  std::optional<posix::ChildProcess> child;  // guarded by child_mutex

  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> waiters{0};
  std::atomic<std::int64_t> last_ready_ms{-1};
  std::atomic<std::uint16_t> port;
  std::atomic<bool> adopted{false};
  std::atomic<bool> suppress_restart{false};
  std::atomic<bool> initial_starting{false};

  // Accessors of the mutex-guarded fields; the getters return copies.
  std::optional<std::string> get_run_id() const;
  void set_run_id(std::optional<std::string> run_id);
  std::optional<std::string> get_last_nav_url() const;
  void set_last_nav_url(std::optional<std::string> url);
  std::optional<std::uint32_t> get_adopted_pid() const;
  void set_adopted_pid(std::optional<std::uint32_t> pid);

  // The gateway whose origin the page bridge trusts: recorded when a start or
  // adoption of ours is confirmed on its port, withdrawn when it stops, dies
  // or its port is found held by another process (see ownership.h).
  struct TrustedGateway {
    std::uint16_t port = 0;
    pid_t pid = 0;  // the supervised process (the child or the adopted one)
  };
  std::optional<TrustedGateway> get_trusted() const;
  void set_trusted(std::optional<TrustedGateway> trusted);

 private:
  Timing timing_;
  mutable std::mutex run_id_mutex_;
  std::optional<std::string> run_id_;
  mutable std::mutex last_nav_url_mutex_;
  std::optional<std::string> last_nav_url_;
  mutable std::mutex adopted_pid_mutex_;
  std::optional<std::uint32_t> adopted_pid_;
  mutable std::mutex trusted_mutex_;
  std::optional<TrustedGateway> trusted_;
};

// Whether the stored child still runs (the caller holds child_mutex). A child
// that has ended is reaped by this poll and stays stored with its status.
bool child_running(GatewayManager& manager);

// Sets `port` and mirrors it into the process-wide current_gateway_port that
// every command-line run passes on.
void set_gateway_port(GatewayManager& manager, std::uint16_t port);

// Stores the current Unix time in milliseconds (0 before 1970).
void mark_ready(GatewayManager& manager);
// Milliseconds since the last mark_ready; none while never ready; 0 when the
// clock went back.
std::optional<std::int64_t> ms_since_ready(const GatewayManager& manager);

}  // namespace brimvale::gateway

/*
 * Implements the network and /proc probes the supervisor uses to tell whether the gateway is up.
 * is_ready sends one HTTP/1.0 GET over a loopback connection and judges at most 32 bytes of the
 * answer; is_ready_fast, probe_health and probe_ready call it with time-outs from the manager's
 * Timing record. listening_pid finds this user's listener on a port. gateway_alive and gateway_pid
 * check the spawned child under child_mutex and then fall back to external_gateway_alive, which
 * may store a newly adopted pid.
 */
#include "gateway/probes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <thread>

#include "gateway/ownership.h"
#include "support/debug_text.h"
#include "platform/posix/listeners.h"
#include "platform/posix/sockets.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kGateway;
constexpr std::size_t kProbeReadBytes = 32;
constexpr std::size_t kMinimumAnswerBytes = 12;
constexpr std::size_t kExcerptBytes = 20;

// An unsigned 32-bit decimal with an optional leading "+"; nothing else.
std::optional<std::uint32_t> parse_pid_field(std::string_view field) {
  // "+42" gives 42. "+" alone, "42x" or "-1" give none, since from_chars accepts no minus sign for
  // an unsigned type. "4294967296" overflows and also gives none.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 10);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when `line` holds ":{port}" not followed by another digit (so port
// 2878 does not match the address 127.0.0.1:28789).
bool mentions_port(std::string_view line, std::uint16_t port) {
  std::string needle = fmt::format(":{}", port);
  for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
    std::size_t after = at + needle.size();
    // A match at the very end of the line counts as a boundary.
    if (after >= line.size() || !is_ascii_digit(line[after])) return true;
  }
  return false;
}

}  // namespace

bool is_port_open(std::uint16_t port, Millis timeout) {
  return posix::connect_loopback(port, timeout).ok();
}

bool is_ready(std::uint16_t port, std::string_view path, bool verbose, std::uint16_t connect_timeout_ms,
              std::uint32_t read_timeout_ms) {
  auto socket = posix::connect_loopback(port, Millis(connect_timeout_ms));
  if (!socket) {
    if (verbose) log::debug(kTarget, "[Gateway] is_ready: TCP 连接失败 (端口 {}): {}", port, socket.error());
    return false;
  }
  // Errors of these settings are ignored, as a failed setting only means the
  // default (no time-out) applies.
  (void)posix::set_receive_timeout(*socket, Millis(read_timeout_ms));
  // The send time-out is set only for a nonzero connect time-out.
  if (connect_timeout_ms != 0) (void)posix::set_send_timeout(*socket, Millis(connect_timeout_ms));

  // An HTTP/1.0 request with no keep-alive, so a single receive of the status line is all that is
  // needed.
  std::string request = fmt::format("GET {} HTTP/1.0\r\nHost: 127.0.0.1:{}\r\n\r\n", path, port);
  if (auto sent = posix::send_all(*socket, request); !sent) {
    if (verbose) log::debug(kTarget, "[Gateway] is_ready: HTTP 请求发送失败 (端口 {}): {}", port, sent.error());
    return false;
  }
  auto answer = posix::receive_once(*socket, kProbeReadBytes);
  if (!answer) {
    if (verbose) log::debug(kTarget, "[Gateway] is_ready: 读取响应失败 (端口 {}): {}", port, answer.error());
    return false;
  }
  // 12 bytes is exactly the length of "HTTP/1.1 200", so anything shorter cannot hold a success.
  if (answer->size() < kMinimumAnswerBytes) {
    if (verbose) log::debug(kTarget, "[Gateway] is_ready: 响应太短 (端口 {}, {} bytes)", port, answer->size());
    return false;
  }
  std::string text = utf8::decode_lossy(*answer);
  if (!text.starts_with("HTTP/")) {
    if (verbose) log::debug(kTarget, "[Gateway] is_ready: 响应不是 HTTP (端口 {}): {}", port, debug_text::debug_quote(text));
    return false;
  }
  // " 200" may appear anywhere in the bytes received, not only at the status position.
  if (text.find(" 200") != std::string::npos) {
    log::info(kTarget, "[Gateway] is_ready: {} 返回 200 (端口 {})", path, port);
    return true;
  }
  // The excerpt is at most 20 bytes and is cut on a UTF-8 boundary, so the log never shows half a
  // character.
  std::string_view excerpt = utf8::cut_at_boundary(text, std::min(kExcerptBytes, answer->size()));
  log::debug(kTarget, "[Gateway] is_ready: {} 尚未就绪 (端口 {}): {}", path, port, debug_text::debug_quote(excerpt));
  return false;
}

bool is_ready_fast(const GatewayManager& manager) {
  const Timing& timing = manager.timing();
  std::uint16_t port = manager.port.load();
  // A cheap connect first, so a closed port fails within port_open_connect without running the
  // full probe.
  if (!is_port_open(port, timing.port_open_connect)) {
    log::debug(kTarget, "[Gateway] is_ready_fast: 端口 {} 未监听", port);
    return false;
  }
  return is_ready(port, "/health", false, static_cast<std::uint16_t>(timing.fast_health_connect.count()),
                  static_cast<std::uint32_t>(timing.fast_health_read.count()));
}

bool probe_health(const GatewayManager& manager, std::uint16_t port) {
  const Timing& timing = manager.timing();
  return is_ready(port, "/health", false, static_cast<std::uint16_t>(timing.health_connect.count()),
                  static_cast<std::uint32_t>(timing.health_read.count()));
}

bool probe_ready(const GatewayManager& manager, std::uint16_t port) {
  const Timing& timing = manager.timing();
  return is_ready(port, "/ready", true, static_cast<std::uint16_t>(timing.ready_connect.count()),
                  static_cast<std::uint32_t>(timing.ready_read.count()));
}

std::optional<std::uint32_t> listening_pid(std::uint16_t port) {
  auto pid = posix::own_listening_process(port);
  if (!pid) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

std::optional<std::uint32_t> wait_listening_pid(const Timing& timing, std::uint16_t port) {
  for (int attempt = 0; attempt < timing.listener_attempts; ++attempt) {
    if (auto pid = listening_pid(port)) return pid;
    // Also sleeps after the final miss, so with 3 attempts at 100 ms a missing listener costs
    // about 300 ms.
    std::this_thread::sleep_for(timing.listener_retry);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_netstat_listening_pid(std::string_view output, std::uint16_t port) {
  std::string text = utf8::decode_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!mentions_port(line, port) || line.find("LISTENING") == std::string_view::npos) continue;
    std::string_view trimmed = utf8::trim(line);
    std::size_t blank = trimmed.find_last_of(" \t\r\n\v\f");
    std::string_view last = blank == std::string_view::npos ? trimmed : trimmed.substr(blank + 1);
    if (auto pid = parse_pid_field(last)) return pid;
  }
  return std::nullopt;
}

bool gateway_alive(GatewayManager& manager) {
  {
    std::lock_guard lock(manager.child_mutex);
    // The lock is dropped before external_gateway_alive, which scans /proc and may probe the
    // network.
    if (child_running(manager)) return true;
  }
  return external_gateway_alive(manager);
}

bool external_gateway_alive(GatewayManager& manager) {
  if (!manager.adopted.load()) return false;
  std::uint16_t port = manager.port.load();
  auto listener = listening_pid(port);
  auto adopted_pid = manager.get_adopted_pid();
  // Once an adopted pid is stored, the gateway is alive only while that same pid is the port's
  // listener. A different listener counts as not alive, even if it is a gateway.
  if (adopted_pid) return listener && *listener == *adopted_pid;
  // The health probe holds no lock; the listener becomes the adopted
  // gateway only when it is one.
  if (listener && probe_health(manager, port) && is_adoptable_gateway(*listener, port)) {
    // Stored only after both checks pass, so later calls take the branch above.
    manager.set_adopted_pid(*listener);
    return true;
  }
  return false;
}

std::optional<std::uint32_t> gateway_pid(GatewayManager& manager) {
  {
    std::lock_guard lock(manager.child_mutex);
    if (child_running(manager)) return static_cast<std::uint32_t>(manager.child->pid());
  }
  // external_gateway_alive may store the adopted pid, so get_adopted_pid is read only after it.
  if (external_gateway_alive(manager)) return manager.get_adopted_pid();
  return std::nullopt;
}

}  // namespace brimvale::gateway

#include "gateway/discovery.h"

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <string>

#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "platform/posix/files.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kGateway;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A connect test needs little stack: small stacks make ninety threads quick
// to start and to end.
constexpr std::size_t kScanThreadStackBytes = 256 * 1024;

struct ScanJob {
  std::uint16_t port = 0;
  Millis timeout{0};
  bool open = false;
};

void* run_scan_job(void* data) {
  auto* job = static_cast<ScanJob*>(data);
  job->open = is_port_open_scan_thread(job->port, job->timeout).second;
  return nullptr;
}

// Runs the connect test of every candidate on its own thread and joins them
// all; a thread that cannot be started runs its test here instead.
std::vector<std::uint16_t> open_ports_in_order(const std::vector<std::uint16_t>& candidates, Millis timeout) {
  std::vector<ScanJob> jobs(candidates.size());
  std::vector<pthread_t> threads;
  threads.reserve(candidates.size());
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kScanThreadStackBytes);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    jobs[i].port = candidates[i];
    jobs[i].timeout = timeout;
    pthread_t thread;
    if (pthread_create(&thread, &attributes, run_scan_job, &jobs[i]) == 0) {
      threads.push_back(thread);
    } else {
      run_scan_job(&jobs[i]);
    }
  }
  pthread_attr_destroy(&attributes);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  std::vector<std::uint16_t> open;
  for (const ScanJob& job : jobs) {
    if (job.open) open.push_back(job.port);
  }
  return open;
}

}  // namespace

std::filesystem::path last_port_file() { return utils::last_gateway_port_path(); }

void save_last_port(std::uint16_t port) {
  // Atomic, and without creating the state directory; a failure only means
  // the next discovery scans instead of trying this port first.
  (void)posix::write_file_atomically(last_port_file(), std::to_string(port), /*create_parents=*/false);
}

std::optional<std::uint16_t> parse_last_port(std::string_view text, const Timing& timing) {
  std::string_view digits = utf8::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 10);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (port < timing.port_range_low || port > timing.port_range_high) return std::nullopt;
  return port;
}

std::vector<std::uint16_t> scan_candidates(std::uint16_t current_port, const Timing& timing) {
  std::vector<std::uint16_t> candidates{current_port};
  for (int port = timing.port_range_high; port >= timing.port_range_low; --port) {
    if (port != current_port) candidates.push_back(static_cast<std::uint16_t>(port));
  }
  return candidates;
}

std::pair<std::uint16_t, bool> is_port_open_scan_thread(std::uint16_t port, Millis timeout) {
  return {port, is_port_open(port, timeout)};
}

void adopt_gateway(GatewayManager& manager, std::uint16_t port, std::uint32_t pid) {
  if (port != manager.port.load()) manager.set_last_nav_url(std::nullopt);
  set_gateway_port(manager, port);
  manager.set_adopted_pid(pid);
  manager.adopted.store(true);
  // Callers adopt only a checked gateway process that holds the port.
  manager.set_trusted(GatewayManager::TrustedGateway{port, static_cast<pid_t>(pid)});
}

std::optional<std::uint16_t> discover_existing_gateway(GatewayManager& manager) {
  const Timing& timing = manager.timing();
  auto start = std::chrono::steady_clock::now();

  // 1. A fresh installation has no gateway to adopt.
  if (!utils::path_exists(utils::config_file_path())) {
    log::info(kTarget, "[Gateway] 全新安装（无配置文件），跳过端口扫描");
    return std::nullopt;
  }

  // 2. Fast path: the port of the last gateway spawned or adopted.
  if (auto text = posix::read_file(last_port_file())) {
    auto last = parse_last_port(*text, timing);
    if (last && is_port_open(*last, timing.port_open_connect)) {
      log::debug(kTarget, "[Gateway] 上次端口 {} 有监听，执行 HTTP 探测", *last);
      if (probe_health(manager, *last)) {
        // Another listener there is reported by the scan below.
        if (auto pid = wait_listening_pid(timing, *last); pid && is_adoptable_gateway(*pid, *last)) {
          adopt_gateway(manager, *last, *pid);
          log::info(kTarget, "[Gateway] 通过上次端口快速接管 gateway，端口 {}, 耗时 {:.1f}s", *last,
                    seconds_since(start));
          return last;
        }
      }
    }
  }

  // 3. Parallel connect scan, then full probes of the open ports in order.
  auto candidates = scan_candidates(manager.port.load(), timing);
  for (std::uint16_t port : open_ports_in_order(candidates, timing.port_open_connect)) {
    log::debug(kTarget, "[Gateway] 端口 {} 有监听，执行完整 HTTP 探测", port);
    if (!probe_health(manager, port)) continue;
    auto pid = wait_listening_pid(timing, port);
    if (!pid) {
      log::warn(kTarget, "[Gateway] 发现健康 gateway，但未能识别端口 {} 的监听 PID，跳过接管", port);
      continue;
    }
    if (!is_adoptable_gateway(*pid, port)) {
      log::warn(kTarget, "[Gateway] 端口 {} 的监听进程 (PID {}) 不是 brimvale gateway，跳过接管", port, *pid);
      continue;
    }
    adopt_gateway(manager, port, *pid);
    save_last_port(port);
    log::info(kTarget, "[Gateway] 发现已有健康 gateway，接管端口 {}, 耗时 {:.1f}s", port, seconds_since(start));
    return port;
  }
  log::info(kTarget, "[Gateway] 端口扫描完成: {} 个端口, 耗时 {:.1f}s, 无已有 gateway", candidates.size(),
            seconds_since(start));
  return std::nullopt;
}

}  // namespace brimvale::gateway

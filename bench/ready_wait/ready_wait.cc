// Measures how long wait_until_ready takes to notice a gateway that has just
// become ready: a watcher thread probes "/ready" every millisecond to find
// the moment the stand-in starts answering, and the wait's return is compared
// with it. The target is less than one pass interval (200 ms).
//
// Usage: bench_ready_wait [rounds]   (needs node on PATH)
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "gateway/gateway_manager.h"
#include "gateway/probes.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "platform/posix/sockets.h"

namespace fs = std::filesystem;
using namespace brimvale;
using Clock = std::chrono::steady_clock;

namespace {

// A throwaway HOME with the stand-in bundle and its private runtime link.
bool lay_out_sandbox(const fs::path& home) {
  // The sandbox holds HOME/app/gateway-bundle, linked to the source tree's dev/gateway-bundle, and
  // HOME/app/node-runtime/linux-x64/bin/node, linked to the first node found on PATH.
  fs::path app = home / "app";
  fs::create_directories(app / "node-runtime" / "linux-x64" / "bin");
  fs::create_directory_symlink(fs::path(BRIMVALE_SOURCE_DIR) / "dev" / "gateway-bundle", app / "gateway-bundle");
  std::optional<fs::path> node;
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Splits PATH at ':'. The `<=` bound also visits an empty last entry. The first executable
  // "node" wins and is resolved through canonical, so the link points at the real binary.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    fs::path candidate = fs::path(path.substr(start, end - start)) / "node";
    if (!node && ::access(candidate.c_str(), X_OK) == 0) node = fs::canonical(candidate);
    start = end + 1;
  }
  if (!node) return false;
  fs::create_symlink(*node, app / "node-runtime" / "linux-x64" / "bin" / "node");
  fs::create_directories(home / ".brimvalecn");
  // The config file gets an empty JSON object.
  std::FILE* config = std::fopen((home / ".brimvalecn" / "brimvale.json").c_str(), "w");
  std::fputs("{}", config);
  std::fclose(config);
  // Set in this process's own environment, so the manager and the gateway it spawns find the
  // sandbox and not the user's real HOME.
  setenv("HOME", home.c_str(), 1);
  setenv("BRIMVALE_GATEWAY_BUNDLE_DIR", (app / "gateway-bundle").c_str(), 1);
  return true;
}

// Tries blocks of `count` ports from 24000, stepping by `count`, and returns the first block where
// every port binds on all interfaces. With count 4 it checks 24000–24003, then 24004–24007, and so
// on. If no block below 32000 is free, it returns 31000.
std::uint16_t free_range_base(std::uint16_t count) {
  for (std::uint16_t low = 24000; low < 32000; low += count) {
    bool free = true;
    for (std::uint16_t port = low; port < low + count && free; ++port) free = posix::can_bind("0.0.0.0", port);
    if (free) return low;
  }
  return 31000;
}

void write_scenario(const fs::path& home, int ready_delay_ms) {
  std::FILE* file = std::fopen((home / ".brimvalecn" / "stand-in-scenarios.json").c_str(), "w");
  std::fprintf(file, R"({"gateway": [{"readyDelayMs": %d}]})", ready_delay_ms);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 8 rounds. A non-numeric or zero argument becomes 0 from atoi, which is raised to
  // 1.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  // mkdtemp rewrites the XXXXXX in place, so templ then names the created directory.
  char templ[] = "/tmp/bench-ready-wait-XXXXXX";
  if (!mkdtemp(templ) || !lay_out_sandbox(templ)) {
    std::fprintf(stderr, "cannot lay out the sandbox (is node on PATH?)\n");
    return 1;
  }
  // Production wait timings; only the ports move away from the real range.
  gateway::Timing timing;
  // Four ports, low to low+3, with the highest as the default port.
  timing.port_range_low = free_range_base(4);
  timing.port_range_high = static_cast<std::uint16_t>(timing.port_range_low + 3);
  timing.default_port = timing.port_range_high;

  std::vector<double> lags_ms;
  for (int round = 0; round < rounds; ++round) {
    // A new manager each round, so no state carries over from the previous gateway.
    gateway::GatewayManager manager(timing);
    // Vary the moment of readiness against the wait's 200 ms passes.
    write_scenario(templ, 150 + 37 * round);
    auto port = gateway::spawn_gateway(manager);
    if (!port) {
      std::fprintf(stderr, "spawn failed: %s\n", port.error().c_str());
      return 1;
    }
    std::atomic<bool> done{false};
    std::optional<Clock::time_point> first_ready;
    // Probes every millisecond and stops at the first success or once `done` is set. `first_ready`
    // is written only here and read only after join.
    std::thread watcher([&] {
      while (!done && !first_ready) {
        if (gateway::is_ready(*port, "/ready", false, 50, 50)) first_ready = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Waits on the manager's current generation.
    auto outcome = gateway::wait_until_ready(manager, manager.generation.load());
    Clock::time_point returned = Clock::now();
    // The return time is taken before stopping and joining the watcher, so the join's cost stays
    // out of the lag.
    done = true;
    watcher.join();
    // Rounds that never became ready, or that the watcher never saw answer, are dropped. The lag
    // is clamped at 0 because the watcher's probe may succeed after the wait has already noticed.
    if (outcome.is_ready() && first_ready) {
      lags_ms.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(returned - *first_ready).count()));
    }
    // Each gateway is stopped before the next round spawns another on the same ports.
    gateway::stop_gateway_process(manager);
  }
  fs::remove_all(templ);
  if (lags_ms.empty()) {
    std::fprintf(stderr, "no round reached readiness\n");
    return 1;
  }
  // Sorted, so index size/2 is the median and back() is the maximum.
  std::sort(lags_ms.begin(), lags_ms.end());
  double sum = 0;
  for (double lag : lags_ms) sum += lag;
  // The pass count is read as milliseconds; a max/interval below 1 means every lag was under one
  // pass.
  double interval = static_cast<double>(timing.wait_pass.count());
  std::printf("%s\n", fmt::format("ready_wait: {} rounds, lag after /ready answers: mean {:.1f} ms, median {:.1f} ms, "
                                  "max {:.1f} ms; pass interval {:.0f} ms; max/interval {:.2f}",
                                  lags_ms.size(), sum / static_cast<double>(lags_ms.size()),
                                  lags_ms[lags_ms.size() / 2], lags_ms.back(), interval, lags_ms.back() / interval)
                          .c_str());
  return 0;
}

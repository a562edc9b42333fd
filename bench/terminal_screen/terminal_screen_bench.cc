// The terminal tab under a flood, in the client's own window (WebKitGTK under
// Xvfb, the built control UI, the real shell), beside the same flood in a
// bare pseudo terminal of the same sitting:
//
//   ratio      the bare terminal's time over the screen's, each from the line
//              end to the marker after the flood (on screen: a row of the
//              emulator; bare: read from the terminal); goal at least 0.5
//   reached    the bytes of the session's output that the emulator took
//              (delivered to the page, minus writes it refused) against the
//              bytes the bare terminal read for the same command; goal: all
//   PSS        the client's proportional memory before each flood and 5 s
//              after it; goal: after the third within 10 MiB of before the
//              first
//
// Three floods of `head -c 50000000 /dev/urandom | base64` (68 MB on screen),
// each followed by the bare run. Compare figures of one sitting only.
//
// Usage: build/bench/terminal_screen/bench_terminal_screen
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client_session.h"
#include "control_ui_driving.h"
#include "platform/posix/pty.h"
#include "process_memory.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kFloods = 3;
constexpr const char* kFlood = "head -c 50000000 /dev/urandom | base64";
constexpr const char* kMarker = "SCREEN-DONE";
// The size the issue was seen at: 113 columns, 30 rows.
constexpr posix::PtySize kBareSize{113, 30};

// The command line as typed: the marker's echo on the typed line is split,
// so only the command's own output holds it whole.
std::string typed_line() {
  const std::string marker = kMarker;
  const std::size_t half = marker.size() / 2;
  return std::string(kFlood) + "; echo \"" + marker.substr(0, half) + "\"\"" + marker.substr(half) + "\"\r";
}

struct BareRun {
  double seconds = 0;
  long long bytes = 0;  // everything read after the line end
};

// The flood in a bash of its own on a bare pseudo terminal, read as fast as
// it comes; the time from the line end to the marker.
BareRun bare_pty_flood() {
  auto opened = posix::open_pty(kBareSize);
  if (!opened.ok()) return {};
  posix::PtyCommand command;
  command.program = "/bin/bash";
  command.args = {"--noprofile", "--norc"};
  command.environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"TERM", "xterm-256color"},
                         {"HOME", testing::home_dir().string()}, {"PS1", "$ "}};
  auto shell = posix::spawn_in_pty(opened->child_side, command);
  opened->child_side.reset();
  if (!shell.ok()) return {};
  auto reader = opened->master.reader();
  auto writer = opened->master.writer();
  std::vector<char> buffer(65536);
  std::string tail;
  const auto read_until = [&](const std::string& wanted, long long* counted) {
    for (;;) {
      auto got = reader.read(buffer);
      if (!got.ok() || *got == 0) return false;
      if (counted) *counted += static_cast<long long>(*got);
      tail.append(buffer.data(), *got);
      if (tail.find(wanted) != std::string::npos) return true;
      if (tail.size() > 4096) tail.erase(0, tail.size() - 64);
    }
  };
  BareRun run;
  if (!writer.write_all("\r", std::chrono::seconds(5)) || !read_until("$ ", nullptr)) return {};
  tail.clear();
  const auto started = Clock::now();
  if (!writer.write_all(typed_line(), std::chrono::seconds(5))) return {};
  const bool marked = read_until(std::string(kMarker) + "\r\n", &run.bytes);
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  shell->kill_session();
  opened->master.close();
  shell->wait(std::chrono::seconds(5));
  return marked ? run : BareRun{};
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// The client's PSS and its anonymous part (the heap and the like), in KiB.
struct Memory {
  long pss = 0;
  long anonymous = 0;
};
Memory client_memory(ClientSession& client) {
  const auto pid = client.client_pid();
  if (!pid) return {};
  return {testing::smaps_rollup_kib(*pid, "Pss").value_or(0), testing::smaps_rollup_kib(*pid, "Pss_Anon").value_or(0)};
}

TEST(TerminalScreen, Measure) {
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "build the control UI first (npm run build:ui)";
  auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr);
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan",
                         {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})},
                          {"terminalFlood", {{"command", kFlood}, {"marker", kMarker}, {"rounds", kFloods}}}}}});
  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  for (const std::string step : {"layout", "tab:terminal"}) {
    const json report = wait_for_driver_report(step, std::chrono::milliseconds(90000));
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    acknowledge_driver_step(step);
  }

  std::vector<double> ratios;
  Memory first_before;
  Memory last_after;
  bool every_byte = true;
  for (int flood = 1; flood <= kFloods; ++flood) {
    const std::string ready = "flood:" + std::to_string(flood) + ":ready";
    const std::string done = "flood:" + std::to_string(flood) + ":done";
    ASSERT_EQ(wait_for_driver_report(ready, std::chrono::milliseconds(90000)).value("step", ""), ready);
    const Memory before = client_memory(*client);
    if (flood == 1) first_before = before;
    acknowledge_driver_step(ready);
    const json report = wait_for_driver_report(done, std::chrono::milliseconds(900000));
    ASSERT_EQ(report.value("step", ""), done) << report.dump(2);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const Memory after = client_memory(*client);
    last_after = after;
    acknowledge_driver_step(done);

    const BareRun bare = bare_pty_flood();
    const double screen_seconds = report["ms"].get<double>() / 1000.0;
    const long long delivered = report["delivered"].get<long long>();
    const long long reached = delivered - report["discardedBytes"].get<long long>();
    const long discards = report["discards"].get<long>();
    if (discards > 0 || reached < bare.bytes - 4096) every_byte = false;
    ratios.push_back(screen_seconds > 0 ? bare.seconds / screen_seconds : 0);
    std::printf("flood %d: screen %.2f s, bare pty %.2f s, ratio %.2f; reached the emulator %lld of %lld bytes "
                "(%ld writes refused); client PSS %.1f MiB before, %.1f MiB 5 s after (anonymous %.1f, %.1f)\n",
                flood, screen_seconds, bare.seconds, ratios.back(), reached, bare.bytes, discards, mib(before.pss),
                mib(after.pss), mib(before.anonymous), mib(after.anonymous));
    std::fflush(stdout);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("screen ratio: median %.2f (lowest %.2f, highest %.2f; goal >= 0.50)\n", ratios[ratios.size() / 2],
              ratios.front(), ratios.back());
  std::printf("every byte reached the emulator: %s (goal: yes)\n", every_byte ? "yes" : "no");
  std::printf("client PSS after the third flood minus before the first: %+.1f MiB (goal <= 10; anonymous %+.1f)\n",
              mib(last_after.pss - first_before.pss), mib(last_after.anonymous - first_before.anonymous));
}

}  // namespace
}  // namespace brimvale::e2e

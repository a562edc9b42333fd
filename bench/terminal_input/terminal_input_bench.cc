// The terminal tab's input side in the client's own window (WebKitGTK under
// Xvfb, the built control UI, the real shell):
//
//   paste      20,000 lines (2 MB) pasted into `head`: the time until the
//              shell has them all, and the rate
//   interrupt  50,000 lines (5 MB) pasted into `cat`, Ctrl-C pressed once
//              the first show: the time from the key to the command's end
//              (goal within 1 s), and how many lines cat still got
//   flood      `yes | head -c 30000000` with the window shown and hidden
//              (unmapped, as closing it to the tray does): the rate from the
//              line end to the marker's arrival (goal: hidden at least 0.8 of
//              shown), and how late a 20 ms timer of the page fired meanwhile
//              (longest: goal at most 50 ms beyond; p95: goal at most 100 ms)
//   echo       a key pressed during an endless flood that stops at it: the
//              time from the key to the answer on screen (goal within 0.5 s)
//
// The machine's load is printed beside: compare figures of one sitting only.
//
// Usage: build/bench/terminal_input/bench_terminal_input
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_session.h"
#include "control_ui_driving.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr int kPasteLines = 20000;
constexpr long kPasteBytes = kPasteLines * 100L;
// Long enough to be under way when the key comes.
constexpr int kInterruptLines = 50000;
constexpr long kFloodBytes = 30000000;
constexpr milliseconds kLong{900000};

json step(const std::string& name, milliseconds timeout = kLong) {
  json report = wait_for_driver_report(name, timeout);
  EXPECT_EQ(report.value("step", ""), name) << report.dump(2);
  return report;
}

void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

TEST(TerminalInput, Measure) {
  // Each figure shows as soon as it is taken, also when stdout is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "build the control UI first (npm run build:ui)";
  auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr);
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan",
                         {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})},
                          {"terminalInput",
                           {{"paste", {{"lines", kPasteLines}}},
                            {"interrupt", {{"lines", kInterruptLines}}},
                            {"flood", {{"bytes", kFloodBytes}}},
                            {"echo", true}}}}}});
  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  for (const std::string name : {"layout", "tab:terminal"}) {
    ASSERT_EQ(step(name, milliseconds(90000)).value("step", ""), name);
    acknowledge_driver_step(name);
  }
  print_load();

  const json paste = step("paste:done");
  const double paste_s = paste.value("ms", 0.0) / 1000.0;
  std::printf("paste: %d lines (%ld bytes) reached the shell in %.2f s (%.0f KB/s); the shell counted %d lines\n",
              kPasteLines, kPasteBytes, paste_s, paste_s > 0 ? kPasteBytes / paste_s / 1000.0 : 0.0,
              paste.value("lines", 0));
  acknowledge_driver_step("paste:done");

  step("interrupt:pasting");
  const auto pressed = client->press_keys_in_main_window("ctrl+c");
  ASSERT_FALSE(pressed) << *pressed;
  acknowledge_driver_step("interrupt:pasting");
  const json interrupt = step("interrupt:done");
  std::printf("interrupt: the command ended %.2f s after Ctrl-C (goal <= 1); cat got %d of %d lines; status: %s\n",
              interrupt.value("ms", 0.0) / 1000.0, interrupt.value("lines", 0), kInterruptLines,
              interrupt["notice"].is_string() ? interrupt["notice"].get<std::string>().c_str() : "(no remark)");
  acknowledge_driver_step("interrupt:done");

  double rates[2] = {0, 0};
  int index = 0;
  for (const std::string shown : {"shown", "hidden"}) {
    step("flood:" + shown + ":ready");
    if (shown == "hidden") {
      const auto hidden = client->map_main_window(false);
      ASSERT_FALSE(hidden) << *hidden;
    }
    acknowledge_driver_step("flood:" + shown + ":ready");
    const json flood = step("flood:" + shown + ":done");
    if (shown == "hidden") {
      const auto back = client->map_main_window(true);
      ASSERT_FALSE(back) << *back;
    }
    const double seconds = flood.value("ms", 0.0) / 1000.0;
    rates[index++] = seconds > 0 ? kFloodBytes / seconds / 1e6 : 0;
    std::printf("flood %s (page %s): %ld bytes in %.2f s, %.2f MB/s; page timer late by at most %.0f ms, p95 %.0f ms\n",
                shown.c_str(), flood.value("visibility", "?").c_str(), kFloodBytes, seconds, rates[index - 1],
                flood.value("maxLagMs", 0.0), flood.value("p95LagMs", 0.0));
    acknowledge_driver_step("flood:" + shown + ":done");
  }
  std::printf("flood hidden over shown: %.2f (goal >= 0.80)\n", rates[0] > 0 ? rates[1] / rates[0] : 0);

  step("echo:flooding");
  const auto typed = client->press_keys_in_main_window("q");
  ASSERT_FALSE(typed) << *typed;
  acknowledge_driver_step("echo:flooding");
  const json echo = step("echo:done");
  std::printf("key during a flood: answered on screen %.2f s after the key (goal <= 0.5); page timer late by at most "
              "%.0f ms, p95 %.0f ms\n",
              echo.value("ms", 0.0) / 1000.0, echo.value("maxLagMs", 0.0), echo.value("p95LagMs", 0.0));
  acknowledge_driver_step("echo:done");
  print_load();
}

}  // namespace
}  // namespace brimvale::e2e

// What the client holds once a user has looked around: its own window under
// Xvfb against the stand-in gateway (with the end-to-end test's data in every
// view), every tab opened in turn, lap after lap, each lap ending on the
// chat; beside the bare WebKitGTK window of bench_startup showing the same
// gateway page, in the same sitting (after the client has ended).
//
//   PSS        the proportional memory of the client, its web process and
//              its network process (the gateway and a terminal's shell not
//              counted), sampled until three samples agree within 1 %
//   own        the same processes' private dirty pages: PSS (and USS) share
//              a library's pages among every process on the machine that
//              maps it, so other WebKit programs running meanwhile move them
//              by tens of MiB; this figure they do not move
//   web heap   the web process's anonymous memory and [heap] (its own part)
//
// Printed: the figures on the first page, per tab on the first and second
// lap (the growth each view brings), at the end of every lap, and of the
// bare window; the ratio after two laps (goal at most 1.25) and the growth
// from the end of the second lap to the end of the last (goal at most 5 MiB),
// each of PSS and of the own
// pages.
//
// Usage: build/bench/control_ui_memory/bench_control_ui_memory
//   (after npm run build:ui; about five minutes)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client_session.h"
#include "control_ui_driving.h"
#include "control_ui_tabs.h"
#include "stand_in_gateway.h"
#include "startup/gateway_launch.h"
#include "startup/process_memory.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using bench::TreeMemory;
using nlohmann::json;
using std::chrono::milliseconds;

constexpr int kLaps = 5;
constexpr int kLapsForTheRatio = 2;
constexpr int kLapsPerTab = 2;  // laps whose every tab is measured
constexpr double kRatioGoal = 1.25;
constexpr double kGrowthGoalMib = 5;
constexpr milliseconds kStepTimeout{90000};

double mib(double kib) { return kib / 1024.0; }
double client_kib(const TreeMemory& m) {
  return m.pss_kib[bench::kWindow] + m.pss_kib[bench::kWeb] + m.pss_kib[bench::kNetwork];
}
double client_own_kib(const TreeMemory& m) {
  return m.own_kib[bench::kWindow] + m.own_kib[bench::kWeb] + m.own_kib[bench::kNetwork];
}
double web_heap_kib(const TreeMemory& m) {
  const auto& web = m.by_mapping[bench::kWeb];
  const auto sum = [&](const char* name) { return web.contains(name) ? web.at(name) : 0.0; };
  return sum("[anon]") + sum("[heap]");
}

std::string lap_step(int lap, const std::string& id) { return "lap" + std::to_string(lap) + ":" + id; }

// Every lap opens the tabs as the end-to-end test does, without its chat
// message, and ends on the chat.
json lap_plan() {
  json tabs = json::array();
  for (int lap = 1; lap <= kLaps; ++lap) {
    json chat;
    for (json tab : every_control_ui_tab()) {
      tab.erase("send");
      tab.erase("answer");
      tab["step"] = lap_step(lap, tab["id"].get<std::string>());
      (tab["id"] == "chat" ? chat : tabs.emplace_back()) = std::move(tab);
    }
    tabs.push_back(std::move(chat));
  }
  return tabs;
}

void print_row(const std::string& label, const TreeMemory& m, const TreeMemory* before) {
  std::printf("  %-22s %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f", label.c_str(), mib(m.pss_kib[bench::kWindow]),
              mib(m.pss_kib[bench::kWeb]), mib(m.pss_kib[bench::kNetwork]), mib(client_kib(m)), mib(client_own_kib(m)),
              mib(web_heap_kib(m)));
  if (before) {
    std::printf(" %+8.1f %+8.1f %+8.1f", mib(client_kib(m) - client_kib(*before)),
                mib(client_own_kib(m) - client_own_kib(*before)), mib(web_heap_kib(m) - web_heap_kib(*before)));
  }
  std::printf("\n");
  std::fflush(stdout);
}

std::optional<pid_t> gateway_of_test_home() {
  for (pid_t pid : processes_of_test_home()) {
    const std::string line = bench::read_file(bench::proc_dir(pid) / "cmdline");
    if (line.find("brimvale.mjs") != std::string::npos) return pid;
  }
  return std::nullopt;
}

std::string gateway_token() {
  const json config = json::parse(testing::read_text_file(testing::state_dir() / "brimvale.json"), nullptr, false);
  const json token = config.is_object() ? config.value("/gateway/auth/token"_json_pointer, json()) : json();
  return token.is_string() ? token.get<std::string>() : "";
}

// The bare window on the client's page: the gateway started again as the
// client started it, the window once the gateway is ready. Its memory once
// the page has loaded; none when it did not load.
std::optional<TreeMemory> bare_window_memory(const PortRange& ports, const bench::GatewayLaunch& gateway) {
  const fs::path state_file = testing::state_dir() / "gateway-startup-state.json";
  fs::remove(state_file);
  Launch launch;
  launch.client = BRIMVALE_BARE_WEBVIEW_EXECUTABLE;
  launch.companion = {"env", "-i"};
  for (const auto& [name, value] : gateway.environment) launch.companion.push_back(name + "=" + value);
  launch.companion.insert(launch.companion.end(), gateway.argv.begin(), gateway.argv.end());
  const std::string url = "http://127.0.0.1:" + std::to_string(gateway.port) + "/#token=" + gateway_token();
  launch.command = {"/bin/sh", "-c", "until grep -qs '\"ready\"' \"$1\"; do sleep 0.1; done; shift; exec \"$@\"", "sh",
                    state_file.string(), BRIMVALE_BARE_WEBVIEW_EXECUTABLE, (testing::sandbox_dir() / "bare").string(), url};
  auto session = ClientSession::launch(ports, launch);
  if (!session) return std::nullopt;
  // The window writes "loaded URL" to its standard output, which the
  // display's wrapper keeps in its log.
  const fs::path output = testing::sandbox_dir() / "xvfb-run.log";
  std::optional<TreeMemory> memory;
  const auto deadline = std::chrono::steady_clock::now() + kStepTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (testing::read_text_file(output).find("loaded http://") != std::string::npos) {
      if (const auto pid = session->client_pid()) memory = bench::settled_memory(*pid);
      break;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (const auto pid = gateway_of_test_home()) kill(*pid, SIGTERM);
  return memory;
}

TEST(ControlUiMemory, Measure) {
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "build the control UI first (npm run build:ui)";
  auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr);
  testing::write_scenarios(
      json{{"gateway", {{{"controlUiDir", served.string()}, {"fixtures", control_ui_fixtures()}}}}}.dump());
  const json plan = lap_plan();
  write_desktop_config({{"e2ePlan", {{"tabs", plan}}}});

  std::printf("MiB:\n  %-22s %8s %8s %8s %8s %8s %9s %8s %8s %8s\n", "point", "client", "web", "network",
              "PSS sum", "own sum", "web heap", "+PSS", "+own", "+heap");
  std::optional<bench::GatewayLaunch> gateway;
  TreeMemory first_page;
  std::vector<TreeMemory> lap_ends;
  {
    auto client = ClientSession::start(*ports);
    ASSERT_NE(client, nullptr);
    const json layout = wait_for_driver_report("layout", kStepTimeout);
    ASSERT_EQ(layout.value("step", ""), "layout") << layout.dump(2);
    const auto pid = client->client_pid();
    ASSERT_TRUE(pid.has_value());
    first_page = bench::settled_memory(*pid);
    print_row("first page (chat)", first_page, nullptr);
    if (const auto gateway_pid = gateway_of_test_home()) gateway = bench::gateway_launch_of(*gateway_pid);
    ASSERT_TRUE(gateway.has_value()) << "the client's gateway was not found";
    acknowledge_driver_step("layout");

    TreeMemory previous = first_page;
    for (const json& tab : plan) {
      const std::string step = tab["step"].get<std::string>();
      const json report = wait_for_driver_report(step, kStepTimeout);
      ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
      const int lap = std::stoi(step.substr(3));
      const bool lap_end = tab["id"] == "chat";
      if (lap <= kLapsPerTab || lap_end) {
        const TreeMemory now = bench::settled_memory(*pid);
        print_row(step, now, &previous);
        previous = now;
        if (lap_end) lap_ends.push_back(now);
      }
      acknowledge_driver_step(step);
    }
  }
  kill_processes_of_test_home(milliseconds(5000));

  const auto bare = bare_window_memory(*ports, *gateway);
  ASSERT_TRUE(bare.has_value()) << "the bare window did not load the gateway's page";
  print_row("bare window", *bare, nullptr);

  const TreeMemory& after_two = lap_ends[kLapsForTheRatio - 1];
  const TreeMemory& after_all = lap_ends.back();
  std::printf("\nfirst page over the bare window: PSS %.2f, own %.2f\n", client_kib(first_page) / client_kib(*bare),
              client_own_kib(first_page) / client_own_kib(*bare));
  for (const auto& [name, of] : {std::pair{"PSS", &client_kib}, std::pair{"own", &client_own_kib}}) {
    const double ratio = of(after_two) / of(*bare);
    const double growth = mib(of(after_all) - of(after_two));
    std::printf("%s after every tab %d times, then the chat: %.1f MiB over the bare window's %.1f MiB: ratio %.2f "
                "(goal <= %.2f): %s\n",
                name, kLapsForTheRatio, mib(of(after_two)), mib(of(*bare)), ratio, kRatioGoal,
                ratio <= kRatioGoal ? "met" : "NOT met");
    std::printf("%s growth from the end of lap %d to the end of lap %d: %+.1f MiB (goal <= %.0f): %s\n", name,
                kLapsForTheRatio, kLaps, growth, kGrowthGoalMib, growth <= kGrowthGoalMib ? "met" : "NOT met");
  }
  std::printf("web heap growth from the end of lap %d to the end of lap %d: %+.1f MiB\n", kLapsForTheRatio, kLaps,
              mib(web_heap_kib(after_all) - web_heap_kib(after_two)));
}

}  // namespace
}  // namespace brimvale::e2e

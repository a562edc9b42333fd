// How soon the control UI's log-in gate is painted in the client's own
// window, measured by the page itself (tests/e2e/control_ui_driver.js):
//
//   after load      gate painted minus the load event's end; budget 100 ms
//                   (a negative figure: painted before the load event ended)
//   after document  gate painted minus the document's arrival (responseEnd)
//   inserted        the gate entering the page, minus the load event's end
//
// Each run starts the built client under Xvfb against the stand-in gateway
// in a fresh HOME and reads the driver's first report. Medians are printed.
//
// Usage: build/bench/control_ui_gate/bench_control_ui_gate (five runs)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "client_session.h"
#include "control_ui_driving.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
constexpr double kBudgetMs = 100.0;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

constexpr int kRuns = 5;

TEST(ControlUiGatePaint, Measure) {
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "build the control UI first (npm run build:ui)";
  std::vector<double> after_load;
  std::vector<double> after_document;
  std::vector<double> inserted;
  for (int run = 0; run < kRuns; ++run) {
    auto ports = PortRange::reserve(8);
    ASSERT_NE(ports, nullptr);
    testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
    write_desktop_config({{"e2ePlan", {{"tabs", json::array()}}}});
    auto client = ClientSession::start(*ports);
    ASSERT_NE(client, nullptr);
    const json report = wait_for_driver_report("layout", std::chrono::milliseconds(60000));
    ASSERT_EQ(report.value("step", ""), "layout") << report.dump(2);
    const json& marks = report["marks"];
    const double painted = marks["gatePainted"].get<double>();
    after_load.push_back(painted - marks["loadEventEnd"].get<double>());
    after_document.push_back(painted - marks["responseEnd"].get<double>());
    inserted.push_back(marks["gateInserted"].get<double>() - marks["loadEventEnd"].get<double>());
    std::printf("run %d: after load %.1f ms, after document %.1f ms, inserted %.1f ms\n", run + 1, after_load.back(),
                after_document.back(), inserted.back());
    acknowledge_driver_step("layout");
    wait_for_driver_report("done", std::chrono::milliseconds(20000));
  }
  const double load_median = median(after_load);
  std::printf("log-in gate painted: after load %.1f ms (median of %zu; budget %.0f ms, ratio %.2f), "
              "after document %.1f ms, inserted %.1f ms\n",
              load_median, after_load.size(), kBudgetMs, std::max(0.0, load_median) / kBudgetMs,
              median(after_document), median(inserted));
}

}  // namespace
}  // namespace brimvale::e2e

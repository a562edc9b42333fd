// Round trip of a trivial command: the page awaits `bench_echo` CALLS times
// in a row (after 200 warm-up calls); each call crosses the bridge, runs as a
// task through dispatch_command and answers through the main loop. The native
// side sees the calls arrive one after another: one arrival to the next is
// one full round trip (answer to the page, the page's next call back), of
// which it prints the median and the 99th percentile. The page's own clock
// (WebKit coarsens performance.now() to milliseconds) gives the mean.
//
//   xvfb-run -a webview_roundtrip [CALLS]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/dispatch.h"
#include "pages/app_config.h"
#include "platform/gtk/gtk_shell.h"

namespace brimvale::pages::generated {
extern const AssetTableData kRoundTripAssetTable;
}  // namespace brimvale::pages::generated

namespace brimvale::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeLimit = std::chrono::seconds(120);

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures figures_of(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double quantile) {
    const auto index = static_cast<std::size_t>(quantile * static_cast<double>(samples.size()));
    return samples[std::min(samples.size() - 1, index)];
  };
  return {at(0.5), at(0.99)};
}

// Main-thread state: the dispatch hook runs on the main loop.
struct Run {
  bool measuring = false;
  std::vector<Clock::time_point> arrivals;
  int code = 1;
};

void finish(const Run& run, const nlohmann::json& args) {
  if (args.contains("failure")) {
    std::fprintf(stderr, "page failed: %s\n", args["failure"].dump().c_str());
    return;
  }
  std::vector<double> native_micros;
  for (std::size_t i = 1; i < run.arrivals.size(); ++i) {
    native_micros.push_back(std::chrono::duration<double, std::micro>(run.arrivals[i] - run.arrivals[i - 1]).count());
  }
  const Figures native = figures_of(native_micros);
  const double calls = args.value("calls", 0.0);
  const double page_mean = calls > 0 ? args.value("pageMillis", 0.0) * 1000 / calls : 0;
  std::printf("webview round trip of a trivial command (page -> native -> page), %.0f calls\n", calls);
  std::printf("  median %8.1f us   p99 %8.1f us   (native clock, arrival to next arrival)\n", native.median,
              native.p99);
  std::printf("  mean   %8.1f us                   (page clock, whole run)\n", page_mean);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
  auto context = pages::build_app_context(pages::EmbeddedAssetTable(pages::generated::kRoundTripAssetTable));
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 2;
  }
  context->config.windows.front().url = "/roundtrip.html?calls=" + std::to_string(calls > 0 ? calls : 2000);

  const app::CommandTable commands({
      {"bench_echo", {shell::ArgSpec{"value", shell::ArgType::kJson}},
       [](const shell::AppHandle&, const shell::CommandArgs& args) {
         return shell::CommandOutcome::value_of(nlohmann::ordered_json(args.json("value").get<long>()));
       }},
  });
  shell::TaskRuntime runtime(2);
  Run state;
  gtk::ShellHooks hooks;
  hooks.allow_navigation = [](const shell::AppHandle&, std::string_view, std::uint16_t, bool) { return true; };
  hooks.dispatch = [&](const shell::AppHandle& app, shell::Invocation& call) {
    if (call.command == "bench_start") {
      state.measuring = true;
      call.reply(shell::Answer::success(nullptr));
      return true;
    }
    if (call.command == "bench_finish") {
      finish(state, nlohmann::json::parse(call.arguments_json, nullptr, false));
      state.code = 0;
      call.reply(shell::Answer::success(nullptr));
      app.request_exit(0);
      return true;
    }
    if (state.measuring && call.command == "bench_echo") state.arrivals.push_back(Clock::now());
    return app::dispatch_command(commands, app, call, runtime);
  };

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, kTimeLimit, [&] { return done; })) {
      std::fprintf(stderr, "time limit reached\n");
      gtk::request_exit_from_any_thread(1);
    }
  });
  int shell_argc = 1;
  char* shell_argv[] = {argv[0], nullptr};
  const int code = gtk::run_application(*context, hooks, shell_argc, shell_argv);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  return code != 0 ? code : state.code;
}

}  // namespace
}  // namespace brimvale::bench

int main(int argc, char** argv) { return brimvale::bench::run(argc, argv); }

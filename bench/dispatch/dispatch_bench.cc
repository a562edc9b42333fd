// Call-to-answer time of dispatch_command: a call goes in on this thread, a
// worker decodes its arguments, runs a trivial body and answers; the figure
// is the whole round trip (target: under 50 µs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

#include "fake_shell.h"
#include "main/dispatch.h"

namespace brimvale::app {
namespace {

using shell::ArgType;
using shell::CommandArgs;
using shell::CommandOutcome;

// Built once, on the first call, as a function-local static, so every benchmark and every
// iteration dispatches against the same table. Of its two commands, "stop_gateway" takes no
// arguments and answers unit, and "terminal_resize" declares a string and two u16 arguments and
// answers with the decoded "cols".
const CommandTable& bench_table() {
  static const CommandTable table({
      {"stop_gateway", {}, [](const shell::AppHandle&, const CommandArgs&) { return CommandOutcome::unit(); }},
      {"terminal_resize",
       {{"id", ArgType::kString}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}},
       [](const shell::AppHandle&, const CommandArgs& args) { return CommandOutcome::value_of(args.u16("cols")); }},
  });
  return table;
}

// One call after another: each waits for its answer before the next goes.
void round_trip(benchmark::State& state, const char* command, const char* arguments) {
  // Each benchmark gets its own fake app handle and a task runtime sized to the available CPUs, so
  // the bodies run on worker threads and not on the thread being timed.
  auto [app, fake] = testing::FakeShell::make();
  shell::TaskRuntime runtime(shell::cpus_available());
  // `sent` is counted on this thread and `answered` on the workers. An iteration ends only when
  // `answered` catches up with `sent`, so each timed iteration covers exactly one call and its
  // answer.
  std::atomic<int> answered{0};
  int sent = 0;
  for (auto _ : state) {
    shell::Invocation call;
    call.command = command;
    call.arguments_json = arguments;
    // Runs on a worker. The release increment pairs with the acquire loads below, and notify_one
    // wakes the waiting thread.
    call.reply = [&answered](shell::Answer answer) {
      benchmark::DoNotOptimize(answer);
      answered.fetch_add(1, std::memory_order_release);
      answered.notify_one();
    };
    dispatch_command(bench_table(), app, call, runtime);
    ++sent;
    // Re-reads after every wake, since wait(seen) returns once the value differs from `seen` and
    // may return spuriously. The loop ends only when this call's answer has been counted.
    for (int seen = answered.load(std::memory_order_acquire); seen < sent;
         seen = answered.load(std::memory_order_acquire)) {
      answered.wait(seen, std::memory_order_acquire);
    }
  }
}

void BM_TrivialBody(benchmark::State& state) { round_trip(state, "stop_gateway", "{}"); }
void BM_ThreeDecodedArguments(benchmark::State& state) {
  round_trip(state, "terminal_resize", R"({"id":"9f1c","cols":120,"rows":40})");
}

// Calls issued back to back, answers collected at the end (throughput).
void BM_BurstOfCalls(benchmark::State& state) {
  auto [app, fake] = testing::FakeShell::make();
  shell::TaskRuntime runtime(shell::cpus_available());
  const int burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A fresh counter for each iteration. The reply lambdas hold it by reference, which is why the
    // iteration waits for all `burst` answers before it goes out of scope.
    std::atomic<int> answered{0};
    for (int i = 0; i < burst; ++i) {
      shell::Invocation call;
      call.command = "stop_gateway";
      call.reply = [&answered](shell::Answer) {
        answered.fetch_add(1, std::memory_order_release);
        answered.notify_one();
      };
      dispatch_command(bench_table(), app, call, runtime);
    }
    for (int seen = answered.load(); seen < burst; seen = answered.load()) answered.wait(seen);
  }
  // Items are iterations times the burst; for example, 10 iterations of 100 calls report 1000
  // items, which gives calls per second.
  state.SetItemsProcessed(state.iterations() * burst);
}

// Wall-clock time, because the work happens on worker threads that the main thread's CPU time
// would not include.
BENCHMARK(BM_TrivialBody)->UseRealTime();
BENCHMARK(BM_ThreeDecodedArguments)->UseRealTime();
BENCHMARK(BM_BurstOfCalls)->Arg(100)->UseRealTime();

}  // namespace
}  // namespace brimvale::app

// Prints the usual table, then the headline figure against its target.
class HeadlineReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Only plain iteration runs of the trivial benchmark count, not aggregates such as mean or
      // median; rfind(..., 0) == 0 is a prefix test.
      if (run.run_type == Run::RT_Iteration && run.benchmark_name().rfind("BM_TrivialBody", 0) == 0) {
        // The adjusted real time is in the run's own unit; dividing by that unit's multiplier
        // gives seconds, and 1e6 turns them into µs. For example, 3000 ns gives 3000 / 1e9 * 1e6 =
        // 3 µs.
        trivial_micros_ = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
      }
    }
  }
  double trivial_micros() const { return trivial_micros_; }

 private:
  // -1 means no trivial-body run was reported, and main then prints no headline.
  double trivial_micros_ = -1;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  HeadlineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.trivial_micros() >= 0) {
    std::printf("dispatch call-to-answer, trivial body: %.2f us (target < 50 us, %.2f of target)\n",
                reporter.trivial_micros(), reporter.trivial_micros() / 50.0);
  }
  return 0;
}

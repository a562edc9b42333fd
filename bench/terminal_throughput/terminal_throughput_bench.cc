// Terminal output throughput: bytes per second from a shell's output to the
// event sink (reader thread, UTF-8 carry, decoding, JSON payloads, emit),
// printed as a ratio to reading the same kind of pseudo terminal directly
// with the same 4096-byte reads. Target: a ratio of at least 0.8.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "commands/terminal/terminal.h"
#include "fake_shell.h"

namespace {

using namespace brimvale;
using Clock = std::chrono::steady_clock;

constexpr long long kBytes = 64LL * 1024 * 1024;

// Prints kBytes of plain text and ends.
terminal::ShellCommand producer() {
  return {"sh", {"-c", "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' 'a'"}};
}

// An event sink that only counts: what the pages would be sent.
class CountingShell : public testing::FakeShell {
 public:
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == terminal::kOutputEvent) bytes_ += static_cast<long long>(payload["data"].get_ref<const std::string&>().size());
    if (event == terminal::kExitEvent) ended_ = true;
    changed_.notify_all();
    return Status::success();
  }
  // A page that keeps up: every event is answered at once, as the backend's
  // default does (the fake shell's own would record and not count it).
  Status emit_with_answer(std::string_view event, const nlohmann::ordered_json& payload,
                          std::function<void()> on_answered) override {
    return shell::ShellBackend::emit_with_answer(event, payload, std::move(on_answered));
  }
  long long wait_for_exit() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long long bytes_ = 0;
  bool ended_ = false;
};

double direct_rate() {
  auto opened = posix::open_pty({80, 24});
  if (!opened.ok()) std::abort();
  posix::PtyCommand command;
  command.program = producer().program;
  command.args = producer().args;
  command.environment = terminal::process_environment();
  const auto start = Clock::now();
  auto process = posix::spawn_in_pty(opened->child_side, command);
  if (!process.ok()) std::abort();
  opened->child_side.reset();
  auto reader = opened->master.reader();
  char buffer[4096];
  long long total = 0;
  for (;;) {
    auto got = reader.read(buffer);
    if (!got.ok() || *got == 0) break;
    total += static_cast<long long>(*got);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  process->wait();
  return static_cast<double>(total) / seconds;
}

double session_rate() {
  auto fake = std::make_shared<CountingShell>();
  shell::AppHandle app(fake);
  terminal::TerminalOptions options;
  options.shell = producer();
  options.timing.output_drain = std::chrono::seconds(30);
  app.manage(std::make_shared<terminal::TerminalState>(options));
  const auto start = Clock::now();
  auto id = terminal::terminal_create(app, 80, 24);
  if (!id.ok()) std::abort();
  const long long total = fake->wait_for_exit();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  terminal::terminate_all_sessions(app);
  return static_cast<double>(total - static_cast<long long>(std::string(terminal::kExitText).size())) / seconds;
}

}  // namespace

int main() {
  // Rounds alternate the two ways, so a busy machine weighs on both; the
  // median round is reported.
  constexpr int kRounds = 5;
  std::vector<std::array<double, 3>> rounds;  // direct, session, ratio
  for (int round = 0; round < kRounds; ++round) {
    const double direct = direct_rate();
    const double session = session_rate();
    rounds.push_back({direct, session, session / direct});
  }
  std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
  const auto& median = rounds[kRounds / 2];
  std::printf("direct pty read:       %8.1f MiB/s\n", median[0] / (1024 * 1024));
  std::printf("session to event sink: %8.1f MiB/s\n", median[1] / (1024 * 1024));
  std::printf("ratio (median of %d rounds): %.2f (target >= 0.80; lowest %.2f, highest %.2f)\n", kRounds, median[2],
              rounds.front()[2], rounds.back()[2]);
  return 0;
}

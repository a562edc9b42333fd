// The two threads of a session: the reader that turns the terminal's output
// into "terminal-output" events, and the exit watcher that notices the end of
// the shell and sends the closing events.
#include <poll.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "commands/terminal/terminal.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::terminal {

namespace {

// Where the bound starts: a flood that begins after a quiet spell meets a
// bound the page has not yet shown it can keep to.
constexpr std::size_t kFirstBound = std::size_t{256} << 10;
// The least a busy page's event carries.
constexpr std::size_t kLeastBatch = std::size_t{16} << 10;

}  // namespace

OutputPace::OutputPace(const OutputLimits& limits)
    : limits_(limits),
      least_(std::min(limits.least_unanswered, limits.unanswered)),
      bound_(std::clamp(kFirstBound, least_, limits.unanswered)) {}

std::size_t OutputPace::batch() const { return std::clamp(bound_ / 4, std::min(kLeastBatch, limits_.batch), limits_.batch); }

void OutputPace::answered(std::uint64_t round_sent, std::chrono::steady_clock::duration waited) {
  if (round_sent != round_) return;
  const double target = std::chrono::duration<double>(limits_.answer_within).count();
  const double took = std::max(std::chrono::duration<double>(waited).count(), 1e-6);
  double factor = 1;
  if (took > target) {
    // Toward the middle of the band, by at most half at a time.
    factor = std::max(0.5, 0.75 * target / took);
  } else if (took * 2 < target && held_back_) {
    factor = 2;
  } else {
    return;
  }
  const auto scaled = static_cast<std::size_t>(static_cast<double>(bound_) * factor);
  const std::size_t bound = std::clamp(scaled, least_, limits_.unanswered);
  if (bound == bound_) return;
  bound_ = bound;
  ++round_;
  held_back_ = false;
}

Result<std::shared_ptr<OutputBacklog>> OutputBacklog::make(const OutputLimits& limits, Clock clock) {
  Result<posix::WakeSignal> wake = posix::WakeSignal::make();
  if (!wake.ok()) return make_error(wake.error());
  return std::make_shared<OutputBacklog>(std::move(*wake), limits, std::move(clock));
}

OutputBacklog::OutputBacklog(posix::WakeSignal wake, const OutputLimits& limits, Clock clock)
    : wake_(std::move(wake)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      pace_(limits) {}

OutputBacklog::Sent OutputBacklog::add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  unanswered_ += bytes;
  // The next full batch waits for an answer.
  if (unanswered_ + pace_.batch() > pace_.bound()) pace_.held_back();
  return Sent{bytes, clock_(), pace_.round()};
}

void OutputBacklog::answer(const Sent& sent) {
  {
    std::lock_guard lock(mutex_);
    unanswered_ -= std::min(sent.bytes, unanswered_);
    pace_.answered(sent.round, clock_() - sent.at);
  }
  wake_.signal();
}

std::size_t OutputBacklog::unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

std::size_t OutputBacklog::bound() const {
  std::lock_guard lock(mutex_);
  return pace_.bound();
}

std::size_t OutputBacklog::batch() const {
  std::lock_guard lock(mutex_);
  return pace_.batch();
}

void terminal_reader_thread(std::string id, shell::AppHandle app, posix::PtyReader reader,
                            std::shared_ptr<OutputBacklog> backlog, std::shared_ptr<ReaderFinished> finished) {
  log::debug(log::target::kTerminal, "[Terminal] reader 线程启动: {}", id);
  const auto send = [&](std::string data) {
    const std::size_t size = data.size();
    shell::OrderedJson payload = shell::OrderedJson::object();
    payload["id"] = id;
    payload["data"] = std::move(data);
    // Counted before sending: the answer may come before emit returns.
    const OutputBacklog::Sent counted = backlog->add(size);
    const Status sent = app.emit_with_answer(kOutputEvent, payload, [backlog, counted] { backlog->answer(counted); });
    if (!sent.ok()) {
      backlog->answer(counted);
      log::warn(log::target::kTerminal, "[Terminal] emit 失败: {} - {}", id, sent.error());
    }
  };

  // Output read and not yet sent. It may end in the first bytes of a
  // character whose other bytes have not arrived yet: those wait for the
  // next read, so the page always gets characters whole.
  std::string unsent;
  std::array<char, 16384> buffer{};
  bool ended = false;
  for (;;) {
    // Answers from here on wake the wait below.
    backlog->clear_wake();
    const std::size_t unanswered = backlog->unanswered();
    const std::size_t bound = backlog->bound();
    const std::size_t batch = backlog->batch();
    const std::size_t whole = utf8::complete_prefix_length(unsent);
    // 1. Send at once to an idle page (typing stays immediate); to a busy
    //    one only a full batch that fits the backlog, so output read
    //    meanwhile goes out as one larger event. At the end, and once the
    //    terminal is closed, what is left goes out regardless.
    const bool batch_full = unsent.size() >= batch && unanswered + whole <= bound;
    if (whole > 0 && (unanswered == 0 || batch_full || ended || reader.closing())) {
      const std::string_view chunk = std::string_view(unsent).substr(0, whole);
      send(utf8::is_valid(chunk) ? std::string(chunk) : utf8::decode_lossy(chunk));
      unsent.erase(0, whole);
      continue;
    }
    if (ended) break;
    // 2. Read more while the batch and the backlog have room; otherwise wait
    //    for the page's answer and leave the output in the terminal, whose
    //    full buffer makes the shell wait.
    const bool want_output = unsent.size() < batch && unanswered < bound;
    // A batch never grows past its limit (only a closing terminal's drain
    // reads regardless).
    const std::size_t room = want_output ? std::min(buffer.size(), batch - unsent.size()) : buffer.size();
    const Result<posix::PtyReader::Read> got =
        reader.read_or_wake(std::span<char>(buffer.data(), room), want_output, backlog->wake_fd());
    if (!got.ok()) {
      log::warn(log::target::kTerminal, "[Terminal] reader 错误: {} - {}", id, got.error());
      break;
    }
    if (got->ended) {
      log::debug(log::target::kTerminal, "[Terminal] reader EOF: {}", id);
      ended = true;
      continue;
    }
    unsent.append(buffer.data(), got->bytes);
  }
  // A character cut off by the end of the output stays incomplete.
  if (!unsent.empty()) send(utf8::decode_lossy(unsent));
  log::debug(log::target::kTerminal, "[Terminal] reader 线程退出: {}", id);
  finished->set();
}

void terminal_exit_watcher(std::string id, shell::AppHandle app, std::weak_ptr<TerminalState> state,
                           posix::UniqueFd exit_notifier, posix::UniqueFd closing_notifier) {
  Timing timing;
  if (auto owner = state.lock()) {
    timing = owner->options().timing;
  } else {
    return;
  }

  std::shared_ptr<TerminalSession> ended;
  for (;;) {
    // 1. Sleep until the shell ends (pidfd), the session is closed, or the
    //    check period has passed.
    std::vector<pollfd> waits;
    if (exit_notifier.valid()) waits.push_back({exit_notifier.get(), POLLIN, 0});
    if (closing_notifier.valid()) waits.push_back({closing_notifier.get(), POLLIN, 0});
    ::poll(waits.data(), waits.size(), static_cast<int>(timing.exit_check.count()));

    // 2. Under `sessions`: is it still ours, and has the shell ended?
    const auto owner = state.lock();
    if (!owner) return;
    const TerminalState::ExitPoll poll_result = owner->remove_if_exited(id, ended);
    if (poll_result == TerminalState::ExitPoll::kGone) return;  // destroyed: no events
    if (poll_result == TerminalState::ExitPoll::kFailed) return;
    if (poll_result == TerminalState::ExitPoll::kEnded) break;
    // Still running: a notifier that fired anyway must not make this spin.
    for (const pollfd& entry : waits) {
      if ((entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      if (entry.fd == exit_notifier.get()) exit_notifier.reset();
      if (entry.fd == closing_notifier.get()) closing_notifier.reset();
    }
  }

  // 3. The session is ours now: end what is left of it, let the reader pass
  //    on the last output, then send the exit text and the exit event.
  ended->end(timing.reap_limit);
  ended->reader_finished->wait_for(timing.output_drain);
  [[maybe_unused]] const Status output_sent = app.emit(kOutputEvent, shell::OrderedJson{{"id", id}, {"data", kExitText}});
  [[maybe_unused]] const Status exit_sent = app.emit(kExitEvent, shell::OrderedJson{{"id", id}});
}

}  // namespace brimvale::terminal

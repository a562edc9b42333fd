// The two threads of a session: the reader that turns the terminal's output
// into "terminal-output" events, and the exit watcher that notices the end of
// the shell and sends the closing events.
#include <poll.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "commands/terminal/terminal.h"
#include "support/log.h"
#include "support/utf8.h"

namespace brimvale::terminal {

void terminal_reader_thread(std::string id, shell::AppHandle app, posix::PtyReader reader,
                            std::shared_ptr<ReaderFinished> finished) {
  log::debug(log::target::kTerminal, "[Terminal] reader 线程启动: {}", id);
  const auto send = [&](std::string data) {
    shell::OrderedJson payload = shell::OrderedJson::object();
    payload["id"] = id;
    payload["data"] = std::move(data);
    if (Status sent = app.emit(kOutputEvent, payload); !sent.ok()) {
      log::warn(log::target::kTerminal, "[Terminal] emit 失败: {} - {}", id, sent.error());
    }
  };

  // One buffer for the life of the thread. Its first `held` bytes are the
  // start of a character whose remaining bytes have not arrived yet: they
  // wait for the next read, so the page always gets the character whole.
  std::array<char, 4096> buffer{};
  std::size_t held = 0;
  for (;;) {
    const Result<std::size_t> got = reader.read(std::span<char>(buffer.data() + held, buffer.size() - held));
    if (!got.ok()) {
      log::warn(log::target::kTerminal, "[Terminal] reader 错误: {} - {}", id, got.error());
      break;
    }
    if (*got == 0) {
      log::debug(log::target::kTerminal, "[Terminal] reader EOF: {}", id);
      break;
    }
    const std::string_view bytes(buffer.data(), held + *got);
    const std::size_t whole = utf8::complete_prefix_length(bytes);
    if (whole > 0) {
      const std::string_view chunk = bytes.substr(0, whole);
      send(utf8::is_valid(chunk) ? std::string(chunk) : utf8::decode_lossy(chunk));
    }
    held = bytes.size() - whole;
    std::memmove(buffer.data(), buffer.data() + whole, held);
  }
  // A character cut off by the end of the output stays incomplete.
  if (held > 0) send(utf8::decode_lossy(std::string_view(buffer.data(), held)));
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

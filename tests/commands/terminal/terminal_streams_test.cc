// The reader thread on a real pseudo terminal: a character split between two
// reads reaches the page whole, invalid bytes become U+FFFD, the end of the
// output (EIO) ends the thread without an error line, and the page's answers
// pace the reading.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "commands/terminal/terminal.h"
#include "fake_shell.h"
#include "support/log.h"

namespace brimvale::terminal {
namespace {

using testing::FakeShell;

// Starts a reader thread of session `id` on `reader`.
std::thread start_reader(const std::string& id, const shell::AppHandle& app, posix::PtyReader reader,
                         const std::shared_ptr<ReaderFinished>& finished, OutputLimits limits = {}) {
  auto backlog = OutputBacklog::make(limits);
  EXPECT_TRUE(backlog.ok()) << backlog.error();
  return std::thread(terminal_reader_thread, id, app, std::move(reader), std::move(*backlog), finished);
}

std::vector<std::string> output_texts(const FakeShell& fake) {
  std::vector<std::string> texts;
  for (const auto& event : fake.events_named(kOutputEvent)) texts.push_back(event.payload["data"].get<std::string>());
  return texts;
}

TEST(TerminalReader, SplitCharactersReachThePageWhole) {
  struct Case {
    const char* name;
    std::string first, second;
    std::vector<std::string> expected;  // every event, the last one after the end of output
  };
  const Case cases[] = {
      {"three-byte character split after one byte", "a\xE4", "\xB8\xAD" "b", {"a", "中b"}},
      {"three-byte character split after two bytes", "a\xE4\xB8", "\xAD", {"a", "中"}},
      {"four-byte character split after three bytes", "x\xF0\x9F\x98", "\x80", {"x", "😀"}},
      {"held lead byte followed by a non-continuation", "x\xE4", "A", {"x", "\xEF\xBF\xBD" "A"}},
      {"invalid byte in the middle is replaced at once", "p\xFFq", "r", {"p\xEF\xBF\xBDq", "r"}},
      {"character cut off by the end of output", "y\xF0\x9F", "", {"y", "\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    log::CaptureForTesting logs;
    auto [app, fake] = FakeShell::make();
    auto opened = posix::open_pty({80, 24});
    ASSERT_TRUE(opened.ok());
    auto finished = std::make_shared<ReaderFinished>();
    std::thread reader = start_reader("term-7", app, opened->master.reader(), finished);
    const int child_side = opened->child_side.get();

    // The first part gives an event of its own (its whole characters), so the
    // second part is sure to come in another read.
    ASSERT_EQ(::write(child_side, c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
    ASSERT_TRUE(fake->wait_for_event(kOutputEvent, 1)) << c.name;
    if (!c.second.empty()) {
      ASSERT_EQ(::write(child_side, c.second.data(), c.second.size()), static_cast<ssize_t>(c.second.size()));
      ASSERT_TRUE(fake->wait_for_event(kOutputEvent, 2)) << c.name;
    }
    opened->child_side.reset();  // the end of the output
    reader.join();
    EXPECT_EQ(output_texts(*fake), c.expected) << c.name;
    EXPECT_EQ(fake->events_named(kOutputEvent).front().payload, (shell::OrderedJson{{"id", "term-7"}, {"data", c.expected[0]}}))
        << c.name;
    EXPECT_TRUE(finished->done);
    EXPECT_TRUE(logs.contains("[Terminal] reader EOF: term-7")) << c.name;
    EXPECT_TRUE(logs.contains("[Terminal] reader 线程退出: term-7")) << c.name;
    EXPECT_FALSE(logs.contains_fragment("reader 错误")) << c.name;
  }
}

TEST(TerminalReader, FailedEmitIsLoggedAndReadingGoesOn) {
  log::CaptureForTesting logs;
  auto [app, fake] = FakeShell::make();
  fake->fail_emit = true;
  auto opened = posix::open_pty({80, 24});
  ASSERT_TRUE(opened.ok());
  auto finished = std::make_shared<ReaderFinished>();
  std::thread reader = start_reader("term-1", app, opened->master.reader(), finished);
  ASSERT_EQ(::write(opened->child_side.get(), "one", 3), 3);
  ASSERT_TRUE(fake->wait_until([&] { return logs.contains_fragment("[Terminal] emit 失败: term-1 - "); }));
  opened->child_side.reset();
  reader.join();
  EXPECT_TRUE(finished->done);
}

// Numbered words without line ends, so the terminal passes them unchanged.
std::string numbered_output(std::size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) text += fmt::format("{:07d} ", n);
  text.resize(bytes);
  return text;
}

std::size_t data_bytes(const std::vector<FakeShell::Event>& events) {
  return std::accumulate(events.begin(), events.end(), std::size_t{0}, [](std::size_t sum, const auto& event) {
    return sum + event.payload["data"].template get_ref<const std::string&>().size();
  });
}

// A page that falls behind: its answers come only when the test gives them.
// The reader keeps what it has sent and not yet had answered within the
// limit (so the shell's writes wait in the full terminal), gathers what it
// reads meanwhile into events of up to a batch, and loses nothing.
TEST(TerminalReader, UnansweredOutputStaysWithinTheLimitAndEveryByteArrivesInOrder) {
  constexpr OutputLimits kLimits{.unanswered = 64 * 1024, .batch = 16 * 1024};
  const std::string written = numbered_output(2 * 1024 * 1024);
  auto [app, fake] = FakeShell::make();
  fake->hold_answers = true;
  auto opened = posix::open_pty({80, 24});
  ASSERT_TRUE(opened.ok());
  auto finished = std::make_shared<ReaderFinished>();
  std::thread reader = start_reader("term-3", app, opened->master.reader(), finished, kLimits);
  std::thread writer([&] {
    // Blocks whenever the terminal is full.
    for (std::string_view rest = written; !rest.empty();) {
      const ssize_t n = ::write(opened->child_side.get(), rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Told through the fake shell, so that its waits see it.
    [[maybe_unused]] const Status told = app.emit("test-writer-done", {});
  });

  // The page answers when the reader has filled its backlog, and at the end
  // whatever is left (the last batch waits for the page to be idle).
  int full_backlogs = 0;
  for (;;) {
    ASSERT_TRUE(fake->wait_until([&] {
      const std::size_t held = data_bytes(fake->events_held());
      return held > kLimits.unanswered - kLimits.batch || (held > 0 && !fake->events_named("test-writer-done").empty()) ||
             data_bytes(fake->events_named(kOutputEvent)) == written.size();
    })) << data_bytes(fake->events_named(kOutputEvent));
    // Nothing is answered between the answers given here, so this is the
    // most the page ever had outstanding.
    const std::size_t unanswered = data_bytes(fake->events_held());
    ASSERT_LE(unanswered, kLimits.unanswered);
    if (unanswered > kLimits.unanswered - kLimits.batch) ++full_backlogs;
    if (data_bytes(fake->events_named(kOutputEvent)) == written.size()) break;
    fake->answer_held();
  }
  writer.join();
  opened->child_side.reset();
  fake->answer_held();
  reader.join();

  std::string arrived;
  for (const std::string& text : output_texts(*fake)) arrived += text;
  EXPECT_TRUE(arrived == written) << "arrived " << arrived.size() << " of " << written.size() << " bytes";
  // The shell was held back again and again, and what piled up meanwhile
  // went out in batches, not one event per read.
  EXPECT_GE(full_backlogs, 20);
  EXPECT_LE(fake->events_named(kOutputEvent).size(), written.size() / (kLimits.batch / 2));
}

// A page that takes a second over each answer (on a fake clock) is sent less
// and less at a time, down to the least bound, so a key's echo waits behind
// little; once it answers at once again the bound grows back to the most.
// Every byte arrives in order.
TEST(TerminalReader, UnansweredOutputFollowsThePagesPace) {
  constexpr std::size_t kKiB = 1024;
  constexpr OutputLimits kLimits{.unanswered = 1024 * kKiB,
                                 .least_unanswered = 32 * kKiB,
                                 .batch = 256 * kKiB,
                                 .answer_within = std::chrono::milliseconds(250)};
  const std::string written = numbered_output(6 * 1024 * kKiB);
  std::atomic<std::chrono::steady_clock::duration> now{};
  auto made = OutputBacklog::make(kLimits, [&now] { return std::chrono::steady_clock::time_point(now.load()); });
  ASSERT_TRUE(made.ok()) << made.error();
  const std::shared_ptr<OutputBacklog> backlog = *made;
  auto [app, fake] = FakeShell::make();
  fake->hold_answers = true;
  auto opened = posix::open_pty({80, 24});
  ASSERT_TRUE(opened.ok());
  auto finished = std::make_shared<ReaderFinished>();
  std::thread reader(terminal_reader_thread, "term-5", app, opened->master.reader(), backlog, finished);
  std::thread writer([&] {
    for (std::string_view rest = written; !rest.empty();) {
      const ssize_t n = ::write(opened->child_side.get(), rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    [[maybe_unused]] const Status told = app.emit("test-writer-done", {});
  });

  // Until the reader waits for the page (or the output is all out), then
  // the most the page had outstanding.
  const auto outstanding = [&] {
    EXPECT_TRUE(fake->wait_until([&] {
      const std::size_t held = data_bytes(fake->events_held());
      return held + backlog->batch() > backlog->bound() ||
             (held > 0 && !fake->events_named("test-writer-done").empty()) ||
             data_bytes(fake->events_named(kOutputEvent)) == written.size();
    }));
    return data_bytes(fake->events_held());
  };
  // A slow page: 256, 128, 64, then 32 KiB at a time.
  std::vector<std::size_t> slow;
  for (int round = 0; round < 5; ++round) {
    slow.push_back(outstanding());
    now.store(now.load() + std::chrono::seconds(1));
    fake->answer_held();
  }
  EXPECT_GT(slow.front(), 128 * kKiB);
  EXPECT_LE(slow.back(), 32 * kKiB);
  // A quick one: back to the most.
  std::size_t most = 0;
  for (int round = 0; round < 10; ++round) {
    most = std::max(most, outstanding());
    fake->answer_held();
  }
  EXPECT_GT(most, kLimits.unanswered - kLimits.batch);
  while (data_bytes(fake->events_named(kOutputEvent)) < written.size()) {
    outstanding();
    fake->answer_held();
  }
  writer.join();
  opened->child_side.reset();
  fake->answer_held();
  reader.join();

  std::string arrived;
  for (const std::string& text : output_texts(*fake)) arrived += text;
  EXPECT_TRUE(arrived == written) << "arrived " << arrived.size() << " of " << written.size() << " bytes";
}

// A page that never answers cannot keep a session from ending: closing the
// terminal makes the reader pass on what it holds and end.
TEST(TerminalReader, ClosedTerminalEndsTheReaderThoughThePageNeverAnswers) {
  constexpr OutputLimits kLimits{.unanswered = 8 * 1024, .batch = 4 * 1024};
  const std::string written = numbered_output(256 * 1024);
  auto [app, fake] = FakeShell::make();
  fake->hold_answers = true;
  auto opened = posix::open_pty({80, 24});
  ASSERT_TRUE(opened.ok());
  auto finished = std::make_shared<ReaderFinished>();
  std::thread reader = start_reader("term-4", app, opened->master.reader(), finished, kLimits);
  // More than the limit and the terminal's buffer hold: the writer stalls.
  const int child_side = ::fcntl(opened->child_side.get(), F_DUPFD_CLOEXEC, 0);
  ::fcntl(child_side, F_SETFL, ::fcntl(child_side, F_GETFL) | O_NONBLOCK);
  std::size_t accepted = 0;
  ASSERT_TRUE(fake->wait_until([&] {
    while (accepted < written.size()) {
      const ssize_t n = ::write(child_side, written.data() + accepted, written.size() - accepted);
      if (n <= 0) break;
      accepted += static_cast<std::size_t>(n);
    }
    return data_bytes(fake->events_held()) > kLimits.unanswered - kLimits.batch;
  }));
  ASSERT_LT(accepted, written.size());

  opened->master.close();
  reader.join();
  ::close(child_side);
  EXPECT_TRUE(finished->done);
  std::string arrived;
  for (const std::string& text : output_texts(*fake)) arrived += text;
  EXPECT_EQ(arrived, written.substr(0, arrived.size()));
  EXPECT_GT(arrived.size(), kLimits.unanswered - kLimits.batch);
}

}  // namespace
}  // namespace brimvale::terminal

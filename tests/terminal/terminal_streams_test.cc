// The reader thread on a real pseudo terminal: a character split between two
// reads reaches the page whole, invalid bytes become U+FFFD, and the end of
// the output (EIO) ends the thread without an error line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "commands/terminal/terminal.h"
#include "fake_shell.h"
#include "support/log.h"

namespace brimvale::terminal {
namespace {

using testing::FakeShell;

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
    std::thread reader(terminal_reader_thread, "term-7", app, opened->master.reader(), finished);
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
  std::thread reader(terminal_reader_thread, "term-1", app, opened->master.reader(), finished);
  ASSERT_EQ(::write(opened->child_side.get(), "one", 3), 3);
  ASSERT_TRUE(fake->wait_until([&] { return logs.contains_fragment("[Terminal] emit 失败: term-1 - "); }));
  opened->child_side.reset();
  reader.join();
  EXPECT_TRUE(finished->done);
}

}  // namespace
}  // namespace brimvale::terminal

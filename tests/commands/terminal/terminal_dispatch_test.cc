// The four terminal commands through the client's own command table, with
// the keys the terminal view sends: `cols`, `rows`, `id`, `data`.
#include <gtest/gtest.h>

#include "commands/terminal/terminal.h"
#include "dispatch_call.h"
#include "fake_shell.h"

namespace brimvale::terminal {
namespace {

using nlohmann::ordered_json;
using testing::dispatch_and_wait;

// Each case gets a fresh fake shell with terminal state, and session output is gathered from the
// shell's output events.
class TerminalThroughDispatch : public ::testing::Test {
 protected:
  void SetUp() override { app.manage(std::make_shared<TerminalState>(TerminalOptions{})); }
  // Ends every session still open, so that no shell process outlives the case.
  void TearDown() override { terminate_all_sessions(app); }

  // Joins the data of every output event for this id in the order sent, giving the session's whole
  // output so far.
  std::string output(const std::string& id) const {
    std::string all;
    for (const auto& event : fake->events_named(kOutputEvent)) {
      if (event.payload["id"] == id) all += event.payload["data"].get<std::string>();
    }
    return all;
  }
  // The terminal size the shell sees, asked through terminal_write.
  std::string stty_size(const std::string& id) {
    // A new number on each call keeps the marker unique, so the search below finds this answer and
    // not an earlier one.
    const std::string marker = "size" + std::to_string(++asked);
    // The quotes split the marker. The shell prints "<sizeN> ", but its echo of the typed line
    // shows <sizeN""> , so only the command's own output matches.
    const auto written = dispatch_and_wait(
        app, "terminal_write", ordered_json{{"id", id}, {"data", "echo \"<" + marker + "\"\"> $(stty size)\"\r"}}.dump());
    EXPECT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.value, nullptr);
    const std::string open = "<" + marker + "> ";
    EXPECT_TRUE(fake->wait_until([&] { return output(id).find(open) != std::string::npos; })) << output(id);
    const std::string all = output(id);
    const std::size_t begin = all.find(open) + open.size();
    // The text from the marker up to the next CRLF is "rows cols", as stty size prints it.
    return all.substr(begin, all.find("\r\n", begin) - begin);
  }

  // Declared before app and fake, which are initialised from it, since members are built in
  // declaration order.
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> made = testing::FakeShell::make();
  shell::AppHandle app = made.first;
  std::shared_ptr<testing::FakeShell> fake = made.second;
  int asked = 0;
};

TEST_F(TerminalThroughDispatch, EveryRowWithThePagesKeys) {
  struct Creation {
    const char* arguments;
    const char* size;
  };
  // Missing or null sizes fall back to 80 columns and 24 rows, and stty prints the rows first.
  const Creation creations[] = {
      {R"({"cols": 100, "rows": 30})", "30 100"},
      {R"({})", "24 80"},
      {R"({"cols": null, "rows": 50})", "50 80"},
  };
  std::vector<std::string> ids;
  for (const auto& row : creations) {
    SCOPED_TRACE(row.arguments);
    const auto created = dispatch_and_wait(app, "terminal_create", row.arguments);
    ASSERT_TRUE(created.ok) << created.error;
    const std::string id = created.value.get<std::string>();
    EXPECT_EQ(stty_size(id), row.size);
    ids.push_back(id);
  }
  // Ids count up from term-1 in creation order.
  EXPECT_EQ(ids, (std::vector<std::string>{"term-1", "term-2", "term-3"}));

  const auto resized =
      dispatch_and_wait(app, "terminal_resize", ordered_json{{"id", ids[0]}, {"cols", 120}, {"rows", 40}}.dump());
  ASSERT_TRUE(resized.ok) << resized.error;
  EXPECT_EQ(resized.value, nullptr);
  EXPECT_EQ(stty_size(ids[0]), "40 120");

  for (const auto& id : ids) {
    const auto destroyed = dispatch_and_wait(app, "terminal_destroy", ordered_json{{"id", id}}.dump());
    ASSERT_TRUE(destroyed.ok) << destroyed.error;
    EXPECT_EQ(destroyed.value, nullptr);
  }
  // After every destroy no session is left, and a write to a gone id answers an error naming it.
  EXPECT_EQ(app.state<TerminalState>()->session_count(), 0u);
  EXPECT_EQ(dispatch_and_wait(app, "terminal_write", ordered_json{{"id", ids[0]}, {"data", "x"}}.dump()).error,
            "终端会话 term-1 不存在");
}

// A write with a target answers whether it was written; one without answers
// null, as always.
TEST_F(TerminalThroughDispatch, AWriteWithATargetAnswersWhetherItWasWritten) {
  const auto created = dispatch_and_wait(app, "terminal_create", "{}");
  ASSERT_TRUE(created.ok) << created.error;
  const std::string id = created.value.get<std::string>();
  // Waits for the prompt so the shell is ready before the writes.
  ASSERT_TRUE(fake->wait_until([&] { return output(id).ends_with("> "); })) << output(id);
  struct Row {
    ordered_json flags;
    ordered_json answer;  // null with an error
    const char* error;
  };
  // With one flag set, the answer reports whether the data was written. With both false it answers
  // null, as when no target is given. With both set it answers null with an error.
  const Row rows[] = {
      {{{"onlyToShell", true}}, {{"written", true}}, ""},
      {{{"onlyToProgram", true}}, {{"written", false}}, ""},
      {{{"onlyToShell", false}, {"onlyToProgram", false}}, nullptr, ""},
      {{{"onlyToShell", true}, {"onlyToProgram", true}}, nullptr, "onlyToShell 与 onlyToProgram 不能同时使用"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags.dump());
    ordered_json arguments{{"id", id}, {"data", "\f"}};
    arguments.update(row.flags);
    const auto written = dispatch_and_wait(app, "terminal_write", arguments.dump());
    EXPECT_EQ(written.error, row.error);
    EXPECT_EQ(written.value, row.answer);
  }
}

}  // namespace
}  // namespace brimvale::terminal

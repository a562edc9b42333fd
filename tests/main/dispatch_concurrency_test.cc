// dispatch_command and the task runtime together: the caller is never held
// by a body, blocked bodies do not starve other calls, and a body that ends
// the process is never answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "call_recorder.h"
#include "fake_shell.h"
#include "main/dispatch.h"

namespace brimvale::app {
namespace {

using shell::ArgType;
using shell::CommandArgs;
using shell::CommandOutcome;
using testing::CallRecorder;
using testing::FakeShell;

// A gate that bodies wait at until the test opens it.
class Gate {
 public:
  // Counting and notifying before blocking lets wait_for_waiters see each arrival; open_ is never
  // reset, so once opened, every later waiter passes straight through.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // The 20-second bound turns bodies that never reach the gate into a failed assertion instead of
  // a hung test.
  bool wait_for_waiters(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

shell::Invocation make_call(std::string command, std::string arguments, std::function<void(shell::Answer)> reply) {
  shell::Invocation invocation;
  invocation.command = std::move(command);
  invocation.arguments_json = std::move(arguments);
  invocation.reply = std::move(reply);
  return invocation;
}

TEST(DispatchConcurrency, BlockedBodiesDoNotStarveOtherCalls) {
  auto gate = std::make_shared<Gate>();
  const CommandTable table({
      {"blocking_command",
       {},
       [gate](const shell::AppHandle&, const CommandArgs&) {
         gate->wait();
         return CommandOutcome::value_of("released");
       }},
      {"get_logs",
       {{"lines", ArgType::kU32, false}},
       [](const shell::AppHandle&, const CommandArgs& args) {
         return CommandOutcome::value_of(args.optional_u32("lines").value_or(100));
       }},
  });
  auto [app, fake] = FakeShell::make();
  shell::TaskRuntime runtime(shell::cpus_available());
  // One body more than there are base workers: wait_for_waiters reaching this count shows the
  // runtime started a body beyond its base workers. With 4 base workers, 5 bodies are held.
  const int blocked = static_cast<int>(runtime.base_workers()) + 1;

  CallRecorder held;
  for (int i = 0; i < blocked; ++i) {
    auto invocation = make_call("blocking_command", "{}", held.reply());
    ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  }
  ASSERT_TRUE(gate->wait_for_waiters(blocked));  // every base worker is held now

  CallRecorder quick;
  for (int i = 0; i < 20; ++i) {
    // Each call is tagged with its own number and asks for that many lines, so every answer can be
    // matched to its call.
    auto invocation = make_call("get_logs", "{\"lines\":" + std::to_string(i) + "}", quick.reply(std::to_string(i)));
    ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  }
  ASSERT_TRUE(quick.wait_for(20)) << "calls starved behind blocked bodies";
  for (const auto& [tag, answer] : quick.answers()) EXPECT_EQ(answer.value, std::stoi(tag));
  // Still empty because the gate is closed; the quick answers above came while all held bodies
  // were waiting.
  EXPECT_TRUE(held.answers().empty());

  gate->open();
  ASSERT_TRUE(held.wait_for(blocked));
  for (const auto& [tag, answer] : held.answers()) EXPECT_EQ(answer.value, "released");
}

TEST(DispatchConcurrency, DispatchReturnsBeforeTheBodyRuns) {
  auto gate = std::make_shared<Gate>();
  const CommandTable table({
      {"blocking_command",
       {},
       [gate](const shell::AppHandle&, const CommandArgs&) {
         gate->wait();
         return CommandOutcome::unit();
       }},
  });
  auto [app, fake] = FakeShell::make();
  // A single worker: the body occupies it, so an inline run would block dispatch forever.
  shell::TaskRuntime runtime(1);
  CallRecorder recorder;
  auto invocation = make_call("blocking_command", "{}", recorder.reply());
  // Were the body run inline, this would never return.
  ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  ASSERT_TRUE(gate->wait_for_waiters(1));
  // The body has started but is held, so no reply can have been given yet.
  EXPECT_TRUE(recorder.answers().empty());
  gate->open();
  EXPECT_TRUE(recorder.wait_for(1));
}

// Bodies start in any order, yet each knows its call's place in the order
// sent: a body that starts late can tell what was sent after it.
TEST(DispatchConcurrency, EachBodyKnowsWhereItsCallStandsInTheOrderSent) {
  auto gate = std::make_shared<Gate>();
  const CommandTable table({
      {"numbered_command",
       {},
       [gate](const shell::AppHandle&, const CommandArgs& args) {
         gate->wait();
         // Answers with arrival(), which the loop below checks rises in the order the calls were
         // dispatched, however the bodies were scheduled.
         return CommandOutcome::value_of(args.arrival());
       }},
  });
  auto [app, fake] = FakeShell::make();
  shell::TaskRuntime runtime(4);
  std::vector<std::unique_ptr<CallRecorder>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::make_unique<CallRecorder>());
    auto invocation = make_call("numbered_command", "{}", calls.back()->reply());
    ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  }
  ASSERT_TRUE(gate->wait_for_waiters(4));
  gate->open();
  // Starting from 0 also requires the first arrival to be above zero.
  std::uint64_t previous = 0;
  for (const auto& call : calls) {
    ASSERT_TRUE(call->wait_for(1));
    // calls holds the recorders in dispatch order, so strictly rising values show the numbering
    // follows sending, not starting.
    const auto arrival = call->answers().front().answer.value.get<std::uint64_t>();
    EXPECT_GT(arrival, previous);
    previous = arrival;
  }
}

// Signals when the reply handle of a call is released, that is when its task
// has finished with the call.
struct ReleaseSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};
// The destructor fires when the last shared copy is gone; the one copy left lives in the reply
// lambda.
struct SignalOnRelease {
  std::shared_ptr<ReleaseSignal> signal;
  ~SignalOnRelease() {
    std::lock_guard lock(signal->mutex);
    signal->released = true;
    signal->changed.notify_all();
  }
};

TEST(DispatchConcurrency, BodyThatEndsTheProcessIsNeverAnswered) {
  bool body_ran = false;
  const CommandTable table({
      {"desktop_install_update",
       {},
       [&body_ran](const shell::AppHandle&, const CommandArgs&) {
         body_ran = true;
         return CommandOutcome::no_answer();
       }},
  });
  auto [app, fake] = FakeShell::make();
  shell::TaskRuntime runtime(1);
  auto signal = std::make_shared<ReleaseSignal>();
  CallRecorder recorder;
  {
    auto guard = std::make_shared<SignalOnRelease>(signal);
    auto reply = recorder.reply();
    auto invocation = make_call("desktop_install_update", "{}", [guard, reply](shell::Answer a) { reply(a); });
    // Dropping the test's own copy leaves the guard held only by the reply, so the signal means
    // every copy of the reply, including the task's, was destroyed.
    guard.reset();
    ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  }
  std::unique_lock lock(signal->mutex);
  // Waits on the release rather than an answer, since no answer is ever given.
  ASSERT_TRUE(signal->changed.wait_for(lock, std::chrono::seconds(20), [&] { return signal->released; }));
  EXPECT_TRUE(body_ran);
  // Checked after the task let go of the reply, so a late answer cannot have been missed.
  EXPECT_TRUE(recorder.answers().empty());
}

TEST(DispatchConcurrency, ManyCallsOfOneCommandAllAnswer) {
  const CommandTable table({
      {"terminal_write",
       {{"id", ArgType::kString}, {"data", ArgType::kString}},
       [](const shell::AppHandle&, const CommandArgs& args) { return CommandOutcome::value_of(args.string("data")); }},
  });
  auto [app, fake] = FakeShell::make();
  shell::TaskRuntime runtime(2);
  CallRecorder recorder;
  // Two hundred calls to one command on two workers, each tagged with the number it sends as data.
  for (int i = 0; i < 200; ++i) {
    auto invocation = make_call("terminal_write", R"({"id":"t","data":")" + std::to_string(i) + "\"}",
                                recorder.reply(std::to_string(i)));
    ASSERT_TRUE(dispatch_command(table, app, invocation, runtime));
  }
  ASSERT_TRUE(recorder.wait_for(200));
  const auto answers = recorder.answers();
  ASSERT_EQ(answers.size(), 200u);
  // Each answer carrying its own tag shows no reply was crossed between calls.
  for (const auto& [tag, answer] : answers) EXPECT_EQ(answer.value, tag);
}

}  // namespace
}  // namespace brimvale::app

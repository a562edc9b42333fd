// Terminal sessions with real shells on real pseudo terminals, driven through
// the command bodies as the pages call them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "commands/terminal/terminal.h"
#include "fake_shell.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "shell/ipc.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeShell;

class TerminalSessions : public ::testing::Test {
 protected:
  void SetUp() override { use_state(TerminalOptions{}); }
  void TearDown() override { terminate_all_sessions(app); }

  void use_state(TerminalOptions options) {
    state = std::make_shared<TerminalState>(std::move(options));
    app.manage(state);
  }

  // Everything session `id` has printed so far.
  std::string output(const std::string& id) const {
    std::string all;
    for (const auto& event : fake->events_named(kOutputEvent)) {
      if (event.payload["id"] == id) all += event.payload["data"].get<std::string>();
    }
    return all;
  }
  bool wait_for_output(const std::string& id, const std::string& text) const {
    return fake->wait_until([&] { return output(id).find(text) != std::string::npos; });
  }
  std::string create(std::optional<std::uint16_t> cols = std::nullopt, std::optional<std::uint16_t> rows = std::nullopt) {
    auto id = terminal_create(app, cols, rows);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : std::string();
  }
  // Runs `command` in the session and answers the text it printed between
  // two markers (the typed line's echo never holds the joined marker).
  std::string run(const std::string& id, const std::string& command) {
    const std::string marker = "mark" + std::to_string(++runs);
    const std::string line = "echo \"<" + marker + "\"\">\"; " + command + "; echo \"</" + marker + "\"\">\"\r";
    EXPECT_TRUE(terminal_write(app, id, line).ok());
    const std::string open = "<" + marker + ">", close = "</" + marker + ">";
    EXPECT_TRUE(wait_for_output(id, close)) << output(id);
    const std::string all = output(id);
    const std::size_t begin = all.find(open) + open.size();
    return all.substr(begin, all.find(close) - begin);
  }
  pid_t shell_pid(const std::string& id) { return state->find(id)->child.pid(); }

  std::pair<shell::AppHandle, std::shared_ptr<FakeShell>> made = FakeShell::make();
  shell::AppHandle app = made.first;
  std::shared_ptr<FakeShell> fake = made.second;
  std::shared_ptr<TerminalState> state;
  int runs = 0;
};

std::map<std::string, std::string> environment_of(pid_t pid) {
  std::map<std::string, std::string> variables;
  const std::string raw = testing::read_text_file(fs::path("/proc") / std::to_string(pid) / "environ");
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    const std::string entry = raw.substr(start, end - start);
    variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return variables;
}

bool any_process_alive(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (posix::process_running(pid)) return true;
  }
  return false;
}

TEST_F(TerminalSessions, IdsCountOnAndAFailedCreationUsesUpItsNumber) {
  // The exec itself finds or misses this link (a script would be opened
  // again by its interpreter, after the exec).
  const fs::path shell = testing::sandbox_dir() / "bin" / "test-shell";
  fs::create_directories(shell.parent_path());
  fs::create_symlink("/bin/sleep", shell);
  TerminalOptions options;
  options.shell = ShellCommand{shell.string(), {"1000"}};
  state.reset();
  auto [other_app, other_fake] = FakeShell::make();
  app = other_app;
  fake = other_fake;
  use_state(options);

  log::CaptureForTesting logs;
  EXPECT_EQ(create(), "term-1");
  EXPECT_EQ(create(), "term-2");
  fs::remove(shell);
  auto failed = terminal_create(app, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "启动终端失败: No such file or directory (os error 2)");
  EXPECT_EQ(state->session_count(), 2u);
  fs::create_symlink("/bin/sleep", shell);
  EXPECT_EQ(create(), "term-4");
  EXPECT_TRUE(logs.contains("[Terminal] 创建终端会话 term-1: " + shell.string() + " [\"1000\"] (80x24)"));
  EXPECT_TRUE(logs.contains("[Terminal] 终端会话 term-4 已创建"));
  EXPECT_FALSE(logs.contains("[Terminal] 终端会话 term-3 已创建"));
}

TEST_F(TerminalSessions, PromptEndsInGreaterThanAfterTheUsersBashrc) {
  testing::write_text_file(testing::home_dir() / ".bashrc", "export FROM_USER_BASHRC=yes\nPS1='user$ '\n");
  const std::string id = create();
  ASSERT_TRUE(fake->wait_until([&] { return output(id).ends_with("> "); })) << output(id);
  EXPECT_EQ(run(id, "echo $FROM_USER_BASHRC"), "\r\nyes\r\n");
  // Without a package directory the shell starts in the home directory.
  EXPECT_EQ(run(id, "pwd"), "\r\n" + testing::home_dir().string() + "\r\n");
}

TEST_F(TerminalSessions, ExitSendsTheExitTextThenTheExitEventAndForgetsTheId) {
  log::CaptureForTesting logs;
  const std::string id = create();
  ASSERT_TRUE(terminal_write(app, id, "exit\r").ok());
  ASSERT_TRUE(fake->wait_for_event(kExitEvent));
  const auto events = fake->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().name, kExitEvent);
  EXPECT_EQ(events.back().payload, (shell::OrderedJson{{"id", id}}));
  const auto& last_output = events[events.size() - 2];
  EXPECT_EQ(last_output.name, kOutputEvent);
  EXPECT_EQ(last_output.payload, (shell::OrderedJson{{"id", id}, {"data", "\r\n[进程已退出]\r\n"}}));
  EXPECT_TRUE(logs.contains("[Terminal] 进程已退出: " + id));

  EXPECT_EQ(terminal_write(app, id, "x").error(), "终端会话 term-1 不存在");
  EXPECT_EQ(terminal_resize(app, id, 100, 30).error(), "终端会话 term-1 不存在");
  EXPECT_EQ(state->session_count(), 0u);
}

TEST_F(TerminalSessions, AShellThatExitsLeavesNoBackgroundJobBehind) {
  const std::string id = create();
  const std::string printed = run(id, "sleep 1000 & echo \"jo\"\"b=$!\"");
  const pid_t job = std::stoi(printed.substr(printed.find("job=") + 4));
  const pid_t shell = shell_pid(id);
  ASSERT_TRUE(posix::process_running(job));
  ASSERT_TRUE(terminal_write(app, id, "exit\r").ok());
  ASSERT_TRUE(fake->wait_for_event(kExitEvent)) << output(id);
  EXPECT_FALSE(posix::process_running(job));
  EXPECT_FALSE(any_process_alive(posix::processes_in_session(shell)));
}

TEST_F(TerminalSessions, OutputPrintedJustBeforeExitArrivesBeforeTheExitText) {
  const std::string id = create();
  // Much output and no prompt after it: the shell is gone before the reader
  // has passed it all on.
  ASSERT_TRUE(terminal_write(app, id, "seq 1 20000; printf 'last'\"-words\"; exit\r").ok());
  ASSERT_TRUE(fake->wait_for_event(kExitEvent));
  std::vector<std::string> outputs;
  for (const auto& event : fake->events_named(kOutputEvent)) outputs.push_back(event.payload["data"]);
  ASSERT_FALSE(outputs.empty());
  EXPECT_EQ(outputs.back(), "\r\n[进程已退出]\r\n");
  outputs.pop_back();
  std::string before_exit;
  for (const auto& data : outputs) before_exit += data;
  EXPECT_NE(before_exit.find("\r\n19999\r\n20000\r\nlast-words"), std::string::npos);
}

TEST_F(TerminalSessions, DestroyLeavesNoProcessOfTheSessionAndSendsNoExitEvent) {
  log::CaptureForTesting logs;
  const std::string id = create();
  const std::string printed = run(id, "sleep 1000 & echo \"jo\"\"b=$!\"");
  const pid_t job = std::stoi(printed.substr(printed.find("job=") + 4));
  const pid_t shell = shell_pid(id);
  ASSERT_TRUE(posix::process_running(job));
  const auto members = posix::processes_in_session(shell);
  ASSERT_GE(members.size(), 2u);

  terminal_destroy(app, id);
  EXPECT_TRUE(logs.contains("[Terminal] 销毁终端会话: term-1"));
  EXPECT_FALSE(any_process_alive(members));
  EXPECT_FALSE(any_process_alive(posix::processes_in_session(shell)));
  EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(shell)));  // reaped, not a zombie

  // Its threads end without the closing events.
  EXPECT_TRUE(state->threads()->wait_for_none(10s));
  EXPECT_TRUE(fake->events_named(kExitEvent).empty());
  // Unknown ids, twice: logged only.
  terminal_destroy(app, id);
  terminal_destroy(app, "term-99");
  EXPECT_TRUE(logs.contains("[Terminal] 终端会话 term-1 不存在"));
  EXPECT_TRUE(logs.contains("[Terminal] 终端会话 term-99 不存在"));
}

TEST_F(TerminalSessions, ResizeReachesTheShellWhileColumnsAndLinesKeepTheCreationSize) {
  const std::string id = create(120, 40);
  EXPECT_EQ(run(id, "stty size"), "\r\n40 120\r\n");
  ASSERT_TRUE(terminal_resize(app, id, 100, 30).ok());
  EXPECT_EQ(run(id, "stty size"), "\r\n30 100\r\n");
  // Bodies run in parallel: a resize sent before the one applied, whose
  // body runs after it, leaves the newer size.
  const std::uint64_t earlier = shell::next_arrival();
  ASSERT_TRUE(terminal_resize(app, id, 132, 50).ok());
  ASSERT_TRUE(terminal_resize(app, id, 90, 20, earlier).ok());
  EXPECT_EQ(run(id, "stty size"), "\r\n50 132\r\n");
  const auto environment = environment_of(shell_pid(id));
  EXPECT_EQ(environment.at("COLUMNS"), "120");
  EXPECT_EQ(environment.at("LINES"), "40");
  EXPECT_EQ(environment.at("TERM"), "xterm-256color");
  EXPECT_EQ(environment.at("BRIMVALE_DESKTOP_TERMINAL"), "1");
  EXPECT_EQ(environment.at("BRIMVALE_GATEWAY_PORT"), "28789");
  EXPECT_EQ(environment.at("BRIMVALE_GATEWAY_TOKEN").size(), 64u);
}

// Whether any process of the shell's session runs a program file named `name…`.
bool session_runs(pid_t shell, const std::string& name) {
  for (const pid_t pid : posix::processes_in_session(shell)) {
    const auto executable = posix::process_executable(pid);
    // A prefix: an interpreter's file carries its version (python3.11).
    if (executable && executable->filename().string().starts_with(name)) return true;
  }
  return false;
}

// Polls until the session runs `name` (or no longer does): a program's start
// and end give no signal to wait on.
bool wait_until_session_runs(pid_t shell, const std::string& name, bool running = true) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (session_runs(shell, name) != running) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The re-attach's form feed and the restart's `clear` are meant for the
// shell at its prompt; a refused command's line end only for a program that
// reads the terminal. Each goes where it is meant or nowhere, whatever the
// shell runs its command as.
TEST_F(TerminalSessions, WritesForTheShellOrAProgramReachOnlyThatOne) {
  struct Row {
    const char* foreground;
    std::string command;  // typed at the prompt first; {file} names the file
    const char* runs;     // the program file that then runs in the session
    bool shell_takes;
    bool program_takes;
    const char* stop = nullptr;  // ends a program still in the foreground after the writes
  };
  // The line a program takes is in the file once it ends.
  const std::string read_in_a_thread =
      "/usr/bin/python3 -c 'import os, threading; "
      "t = threading.Thread(target=lambda: open(\"{file}\", \"wb\").write(os.read(0, 100))); t.start(); t.join()'";
  const Row rows[] = {
      {"the prompt", "", nullptr, true, false},
      {"cat as a job", "cat > {file}", "cat", false, true, "\x04"},
      {"cat with job control off", "set +m; cat > {file}", "cat", false, true, "\x04"},
      {"cat in the shell's place", "exec cat > {file}", "cat", false, true, "\x04"},
      {"a program that reads in a thread of its own", read_in_a_thread, "python3", false, true},
      {"cat reading the terminal as /dev/tty", "cat /dev/tty > {file} < /dev/null", "cat", false, true, "\x04"},
      // Beside the prompt, in the shell's own group, reading /dev/null: the
      // terminal cannot tell who reads a line, so neither write goes.
      {"a job that reads no terminal", "set +m; sleep 1000 &", "sleep", false, false},
      // In the foreground, but it reads nothing: the shell would read the
      // line once it ends.
      {"a program that reads nothing", "sleep 1000", "sleep", false, false, "\x03"},
      // It took the keys one by one as an editor does, yet waits for nothing.
      {"a program in raw mode that reads nothing", "stty -icanon; sleep 1000", "sleep", false, false, "\x03"},
      // Another shell reads its own prompt: a line end there runs a command.
      {"sh started as a job", "sh", "dash", false, false},
      {"sh in the shell's place", "exec sh", "dash", false, false},
  };
  int row_number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.foreground);
    const std::string id = create();
    const pid_t shell = shell_pid(id);
    ASSERT_TRUE(fake->wait_until([&] { return output(id).ends_with("> "); })) << output(id);
    const fs::path file = testing::home_dir() / ("typed-" + std::to_string(++row_number) + ".txt");
    if (!row.command.empty()) {
      std::string command = row.command;
      if (const auto at = command.find("{file}"); at != std::string::npos) command.replace(at, 6, file.string());
      ASSERT_TRUE(terminal_write(app, id, command + "\r").ok());
      ASSERT_TRUE(wait_until_session_runs(shell, row.runs));
      // A second shell answers once it reads its prompt.
      if (std::string(row.runs) == "dash") {
        EXPECT_EQ(run(id, "true"), "\r\n");
      }
    }

    const auto to_shell = terminal_write(app, id, "echo \"SHELL\"\"-RAN\"\r", WriteTarget::kShellOnly);
    auto to_program = terminal_write(app, id, "for the program\r", WriteTarget::kProgramOnly);
    // A program that just started may not read yet: one that does is
    // written to once it waits in its read.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (row.program_takes && to_program.ok() && !*to_program && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      to_program = terminal_write(app, id, "for the program\r", WriteTarget::kProgramOnly);
    }
    ASSERT_TRUE(to_shell.ok() && to_program.ok()) << to_shell.error() << to_program.error();
    EXPECT_EQ(std::make_pair(*to_shell, *to_program), std::make_pair(row.shell_takes, row.program_takes));

    if (row.stop) {
      ASSERT_TRUE(terminal_write(app, id, row.stop).ok());
    }
    if (row.program_takes) {
      ASSERT_TRUE(wait_until_session_runs(shell, row.runs, false));
      EXPECT_EQ(testing::read_text_file(file), "for the program\n");
    } else {
      // Whatever was written has been read once a later command ran.
      EXPECT_EQ(run(id, "true"), "\r\n");
      EXPECT_EQ(output(id).find("for the program"), std::string::npos);
      EXPECT_EQ(output(id).find("SHELL-RAN") != std::string::npos, row.shell_takes) << output(id);
    }
    terminal_destroy(app, id);
  }
}

TEST_F(TerminalSessions, PackageRuntimeComesFirstOnPathAndTheShimRunsIt) {
  // A package directory with a runtime that shows what it was given.
  const fs::path root = testing::sandbox_dir() / "install";
  const fs::path bundle = root / "gateway-bundle";
  const fs::path node = root / "node-runtime" / "linux-x64" / "bin" / "node";
  testing::write_text_file(bundle / "brimvale.mjs", "// entry\n");
  testing::write_text_file(node, "#!/bin/sh\necho \"runtime-args: $*\"\n");
  fs::permissions(node, fs::perms::owner_all);
  testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", bundle.string());

  const std::string id = create();
  const auto environment = environment_of(shell_pid(id));
  const std::string path = environment.at("PATH");
  const auto private_dir = posix::private_temp_directory();
  ASSERT_TRUE(private_dir.ok());
  const fs::path shim_dir = *private_dir / "brimvale-terminal";
  EXPECT_TRUE(path.starts_with(node.parent_path().string() + ":" + bundle.string() + ":" + shim_dir.string() + ":"))
      << path;
  EXPECT_EQ(path.find("::"), std::string::npos);
  EXPECT_EQ(environment.at("BRIMVALE_INTERNAL_NODE"), node.string());
  EXPECT_EQ(environment.at("BRIMVALE_INTERNAL_ENTRY"), (bundle / "brimvale.mjs").string());

  struct stat info {};
  ASSERT_EQ(::stat((shim_dir / "brimvale").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(run(id, "brimvale status --json"),
            "\r\nruntime-args: --no-deprecation " + (bundle / "brimvale.mjs").string() + " status --json\r\n");
  EXPECT_EQ(run(id, "pwd"), "\r\n" + bundle.string() + "\r\n");
}

TEST_F(TerminalSessions, AShellThatStopsReadingDoesNotHoldUpDestroy) {
  const std::string id = create();
  // Once "ready" is printed the shell has handed the terminal back in its
  // usual mode (echo on) and reads nothing any more.
  ASSERT_TRUE(terminal_write(app, id, "echo \"read\"\"y\"; exec sleep 1000\r").ok());
  ASSERT_TRUE(wait_for_output(id, "ready\r\n"));
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "echo x\n";
  Result<bool> written = false;
  std::thread writer([&] { written = terminal_write(app, id, lines); });
  // The terminal echoes what it takes in: the write is under way.
  ASSERT_TRUE(wait_for_output(id, "echo x"));
  terminal_destroy(app, id);
  writer.join();
  EXPECT_EQ(written.error(), "写入终端失败: terminal closed");
}

// Ctrl-C during a paste into a program that reads nothing: the terminal is
// full and the paste's write held up, yet the interrupt ends the program at
// once, and none of the paste's rest reaches the shell after it.
TEST_F(TerminalSessions, AnInterruptOvertakesAPasteThatAProgramReadingNothingHoldsUp) {
  const std::string id = create();
  ASSERT_TRUE(terminal_write(app, id,
                             "bash -c 'trap \"exit 3\" INT; echo \"LOOP\"\"-RUNS\"; while :; do :; done'; "
                             "echo \"LOOP\"\"-ENDED-$?\"\r")
                  .ok());
  ASSERT_TRUE(wait_for_output(id, "LOOP-RUNS"));
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "echo PASTED\n";
  Result<bool> pasted = false;
  std::thread paste([&] { pasted = terminal_write(app, id, lines); });
  // The terminal echoes what it takes in: the paste is under way.
  ASSERT_TRUE(wait_for_output(id, "echo PASTED"));
  EXPECT_TRUE(terminal_write(app, id, "\x03").ok());
  EXPECT_TRUE(wait_for_output(id, "LOOP-ENDED-3"));
  paste.join();
  EXPECT_TRUE(pasted.ok()) << pasted.error();
  ASSERT_TRUE(terminal_write(app, id, "echo \"AFTER\"\"-PASTE\"\r").ok());
  ASSERT_TRUE(wait_for_output(id, "AFTER-PASTE"));
  // A pasted line the shell ran would have printed its word on a line of its own.
  EXPECT_EQ(output(id).find("\nPASTED"), std::string::npos);
}

// Calls run in parallel: the part of a paste sent just before Ctrl-C may
// start only after it. It must not reach the shell that the interrupt
// handed the terminal back to, which would run it as commands.
TEST_F(TerminalSessions, AWriteSentBeforeAnInterruptButStartedAfterItWritesNothing) {
  const std::string id = create();
  ASSERT_TRUE(terminal_write(app, id, "echo \"CAT\"\"-RUNS\"; cat\r").ok());
  ASSERT_TRUE(wait_for_output(id, "CAT-RUNS"));
  ASSERT_TRUE(wait_until_session_runs(shell_pid(id), "cat"));
  const std::uint64_t sent_before = shell::next_arrival();
  ASSERT_TRUE(terminal_write(app, id, "\x03").ok());
  // Typed ahead, a line could be lost as the shell takes the terminal back.
  ASSERT_TRUE(fake->wait_until([&] { return output(id).ends_with("> "); })) << output(id);
  ASSERT_TRUE(terminal_write(app, id, "echo \"AFTER\"\"-CUT\"\r").ok());
  ASSERT_TRUE(wait_for_output(id, "AFTER-CUT")) << output(id);
  const auto late = terminal_write(app, id, "echo \"LATE\"\"-LINE\"\r", WriteTarget::kAnyone, sent_before);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_FALSE(*late);
  ASSERT_TRUE(terminal_write(app, id, "echo \"NEXT\"\"-LINE\"\r").ok());
  ASSERT_TRUE(wait_for_output(id, "NEXT-LINE")) << output(id);
  EXPECT_EQ(output(id).find("LATE"), std::string::npos);
}

// Ctrl-D and Ctrl-Z cut a paste short as Ctrl-C does, and go ahead of the
// write under way as well: a paste's write sent before one of them but
// started after it would reach the shell that took the terminal back.
TEST_F(TerminalSessions, AWriteSentBeforeAKeyThatEndsOrStopsTheProgramButStartedAfterItWritesNothing) {
  for (const auto& [name, key] : {std::pair{"Ctrl-D", "\x04"}, std::pair{"Ctrl-Z", "\x1a"}}) {
    SCOPED_TRACE(name);
    const std::string id = create();
    ASSERT_TRUE(terminal_write(app, id, "echo \"CAT\"\"-RUNS\"; cat\r").ok());
    ASSERT_TRUE(wait_for_output(id, "CAT-RUNS"));
    ASSERT_TRUE(wait_until_session_runs(shell_pid(id), "cat"));
    const std::uint64_t sent_before = shell::next_arrival();
    ASSERT_TRUE(terminal_write(app, id, key).ok());
    ASSERT_TRUE(fake->wait_until([&] { return output(id).ends_with("> "); })) << output(id);
    const auto late = terminal_write(app, id, "echo \"LATE\"\"-LINE\"\r", WriteTarget::kAnyone, sent_before);
    ASSERT_TRUE(late.ok()) << late.error();
    EXPECT_FALSE(*late);
    ASSERT_TRUE(terminal_write(app, id, "echo \"NEXT\"\"-LINE\"\r").ok());
    ASSERT_TRUE(wait_for_output(id, "NEXT-LINE")) << output(id);
    EXPECT_EQ(output(id).find("LATE-LINE"), std::string::npos) << output(id);
    terminal_destroy(app, id);
  }
}

// A program in raw mode reads Ctrl-C, Ctrl-D and Ctrl-Z as bytes: they end
// nothing, so a write sent before them still goes when it starts after them.
TEST_F(TerminalSessions, InRawModeTheKeysAreBytesAndAWriteSentBeforeThemStillGoes) {
  const std::string id = create();
  const fs::path file = testing::home_dir() / "raw-got.bin";
  ASSERT_TRUE(terminal_write(app, id,
                             "python3 -c 'import os, tty; tty.setraw(0); print(\"RAW\" \"-READY\", flush=True); "
                             "got = b\"\"; [got := got + os.read(0, 100) for _ in iter(lambda: len(got) < 12, False)]; "
                             "open(\"" + file.string() + "\", \"wb\").write(got)'\r")
                  .ok());
  ASSERT_TRUE(wait_for_output(id, "RAW-READY"));
  const std::uint64_t sent_before = shell::next_arrival();
  for (const char* key : {"\x03", "\x04", "\x1a"}) ASSERT_TRUE(terminal_write(app, id, key).ok());
  const auto late = terminal_write(app, id, "pasted", WriteTarget::kAnyone, sent_before);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_TRUE(*late);
  ASSERT_TRUE(terminal_write(app, id, "END").ok());
  ASSERT_TRUE(wait_until_session_runs(shell_pid(id), "python3", false));
  EXPECT_EQ(testing::read_text_file(file), "\x03\x04\x1apastedEND");
}

// Ctrl-C pressed twice: the first call's body may start after the second's.
// Each press still reaches the program, which may count them (a second
// Ctrl-C to quit).
TEST_F(TerminalSessions, AnInterruptStartedAfterALaterOneStillInterrupts) {
  const std::string id = create();
  ASSERT_TRUE(terminal_write(app, id,
                             "python3 -c 'import signal, time; "
                             "signal.signal(signal.SIGINT, lambda *_: print(\"GOT\" \"-INT\", flush=True)); "
                             "print(\"COUNTS\" \"-INTS\", flush=True); time.sleep(1000)'\r")
                  .ok());
  ASSERT_TRUE(wait_for_output(id, "COUNTS-INTS"));
  const auto interrupts = [&] {
    const std::string all = output(id);
    int count = 0;
    for (auto at = all.find("GOT-INT"); at != std::string::npos; at = all.find("GOT-INT", at + 1)) ++count;
    return count;
  };
  const std::uint64_t first_pressed = shell::next_arrival();
  ASSERT_TRUE(terminal_write(app, id, "\x03").ok());
  ASSERT_TRUE(fake->wait_until([&] { return interrupts() == 1; })) << output(id);
  const auto first = terminal_write(app, id, "\x03", WriteTarget::kAnyone, first_pressed);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(fake->wait_until([&] { return interrupts() == 2; })) << output(id);
}

TEST_F(TerminalSessions, AWriteGivesUpAtTheLimitAndTheSessionStays) {
  TerminalOptions options;
  options.timing.write_limit = 200ms;
  state.reset();
  auto [other_app, other_fake] = FakeShell::make();
  app = other_app;
  fake = other_fake;
  use_state(options);
  const std::string id = create();
  // Once "ready" is printed the shell has handed the terminal back in its
  // usual mode (echo on) and reads nothing any more.
  ASSERT_TRUE(terminal_write(app, id, "echo \"read\"\"y\"; exec sleep 1000\r").ok());
  ASSERT_TRUE(wait_for_output(id, "ready\r\n"));
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "echo x\n";
  EXPECT_EQ(terminal_write(app, id, lines).error(), "写入终端失败: the terminal took no input for 200 ms");
  EXPECT_TRUE(terminal_resize(app, id, 90, 20).ok());
  EXPECT_TRUE(terminal_write(app, id, "").ok());
  EXPECT_EQ(state->session_count(), 1u);
}

TEST_F(TerminalSessions, TeardownEndsEverySessionAndMayRunTwice) {
  log::CaptureForTesting logs;
  const std::string first = create();
  const std::string second = create();
  run(first, "sleep 1000 & true");
  const pid_t shells[] = {shell_pid(first), shell_pid(second)};
  std::vector<pid_t> members;
  for (pid_t shell : shells) {
    for (pid_t member : posix::processes_in_session(shell)) members.push_back(member);
  }
  terminate_all_sessions(app);
  terminate_all_sessions(app);
  EXPECT_FALSE(any_process_alive(members));
  EXPECT_TRUE(logs.contains("[Terminal] 清理终端会话: term-1"));
  EXPECT_TRUE(logs.contains("[Terminal] 清理终端会话: term-2"));
  EXPECT_EQ(state->session_count(), 0u);

  // A handle without a TerminalState: nothing to do.
  auto [bare_app, bare_fake] = FakeShell::make();
  terminate_all_sessions(bare_app);
}

}  // namespace
}  // namespace brimvale::terminal

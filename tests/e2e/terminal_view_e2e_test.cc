// The terminal tab of the built control UI in the client's own window: keys
// typed on the X display reach a real shell through the page's terminal
// view, and the shell's answer shows on the view's screen right under the
// echoed command; a flood of output into an emulator that falls behind
// arrives whole and leaves the client's memory as it was. The page is driven
// by control_ui_driver.js, which opens the tab and hands the screen's rows
// back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_session.h"
#include "platform/posix/process.h"
#include "control_ui_driving.h"
#include "process_memory.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A row that ends with the typed command, followed by a row that is exactly
// its answer.
bool answer_follows_command(const json& rows, const std::string& command, const std::string& answer) {
  if (!rows.is_array()) return false;
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
    if (rows[row].get<std::string>().ends_with(command) && rows[row + 1] == answer) return true;
  }
  return false;
}

TEST(TerminalViewInTheClient, TypedEchoRunsInARealShellAndItsAnswerFollowsTheCommand) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan",
                         {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})},
                          {"terminal", {{"answer", "hi"}}}}}});

  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  for (const std::string step : {"layout", "tab:terminal"}) {
    const json report = wait_for_driver_report(step, kDriverStepTimeout);
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    acknowledge_driver_step(step);
  }

  // A shell of its own is running behind the connected view.
  const json ready = wait_for_driver_report("terminal:ready", kDriverStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "terminal:ready") << ready.dump(2);
  EXPECT_TRUE(client->find_line("[Terminal] 终端会话 term-1 已创建"));

  const auto failed = client->type_into_main_window("echo hi\n");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("terminal:ready");

  const json answered = wait_for_driver_report("terminal:answered", kDriverStepTimeout);
  ASSERT_EQ(answered.value("step", ""), "terminal:answered") << answered.dump(2);
  EXPECT_TRUE(answer_follows_command(answered["terminalRows"], "echo hi", "hi")) << answered["terminalRows"].dump(1);
  EXPECT_EQ(answered["errors"], json::array());
  const auto screenshot = client->save_painted_screenshot(testing::build_dir() / "e2e-terminal-view.png", 16,
                                                          milliseconds(10000));
  EXPECT_FALSE(screenshot) << *screenshot;
}

// In a Chinese locale the generic monospace font is a CJK one whose Latin
// letters are narrow in cells far wider than they (a gap after each letter,
// a third of the columns gone): the terminal keeps a Latin monospace cell at
// its font size of 14 px, so the shell sees as many columns and rows as in
// any other locale (113 by 30 in the 1200 by 800 window).
TEST(TerminalViewInTheClient, AChineseLocaleKeepsLatinCellsAndTheColumns) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan",
                         {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})}, {"terminalSize", true}}}});

  Launch launch;
  launch.command = {client_executable().string()};
  launch.environment = {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN:zh"}};
  auto client = ClientSession::launch(*ports, launch);
  ASSERT_NE(client, nullptr);
  for (const std::string step : {"layout", "tab:terminal"}) {
    const json report = wait_for_driver_report(step, kDriverStepTimeout);
    ASSERT_EQ(report.value("step", ""), step) << report.dump(2);
    acknowledge_driver_step(step);
  }
  const json measured = wait_for_driver_report("terminal:size", kDriverStepTimeout);
  ASSERT_EQ(measured.value("step", ""), "terminal:size") << measured.dump(2);
  const int cols = measured["size"]["cols"].get<int>();
  const int rows = measured["size"]["rows"].get<int>();
  ASSERT_GT(cols, 0);
  ASSERT_GT(rows, 0);
  const double cell_width = measured["box"]["width"].get<double>() / cols;
  const double cell_height = measured["box"]["height"].get<double>() / rows;
  std::printf("terminal in zh_CN.UTF-8: %d x %d, cells %.2f x %.2f px\n", cols, rows, cell_width, cell_height);
  // A Latin monospace face at 14 px: 8 px wide, 19 px high with the line
  // height of 1.2 (the CJK face: 12 by 24).
  EXPECT_LT(cell_width, 9.5);
  EXPECT_LT(cell_height, 21.0);
  EXPECT_GE(cols, 105) << "columns lost in a 1200 px window";
  EXPECT_GE(rows, 28) << "rows lost in an 800 px window";
  EXPECT_EQ(measured["errors"], json::array());
}

// The client's own anonymous memory (its heap): what a flood would leave
// behind, unmoved by other processes that share its libraries.
std::optional<long> anonymous_kib(ClientSession& client) {
  const auto pid = client.client_pid();
  return pid ? testing::smaps_rollup_kib(*pid, "Pss_Anon") : std::nullopt;
}

// The client's anonymous memory once it has stopped moving: three readings
// 250 ms apart within 512 KiB of each other (a flood's last answers and
// frees may still be on their way when the page reports its end).
std::optional<long> settled_anonymous_kib(ClientSession& client) {
  std::vector<long> readings;
  for (int look = 0; look < 40; ++look) {
    const auto now = anonymous_kib(client);
    if (!now) return std::nullopt;
    readings.push_back(*now);
    if (readings.size() >= 3) {
      const auto last = readings.end() - 3;
      const auto [low, high] = std::minmax_element(last, readings.end());
      if (*high - *low <= 512) return readings.back();
    }
    std::this_thread::sleep_for(milliseconds(250));
  }
  return readings.back();
}

// Opens the terminal tab of a client started with `plan` (tabs added).
std::unique_ptr<ClientSession> client_on_terminal_tab(const PortRange& ports, json plan) {
  const auto served = driven_control_ui();
  EXPECT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  plan["tabs"] = json::array({{{"id", "terminal"}, {"route", "terminal"}}});
  write_desktop_config({{"e2ePlan", plan}});
  auto client = ClientSession::start(ports);
  if (!client) return nullptr;
  for (const std::string step : {"layout", "tab:terminal"}) {
    const json report = wait_for_driver_report(step, kDriverStepTimeout);
    EXPECT_EQ(report.value("step", ""), step) << report.dump(2);
    if (report.value("step", "") != step) return nullptr;
    acknowledge_driver_step(step);
  }
  return client;
}

// 900,000 numbered lines (7.2 MB) twice, while the page's thread is kept
// busy most of the time: the emulator falls far behind the shell. Every line
// reaches it, in order, none refused; the client holds back the shell
// instead of the output, so its memory stays bounded during a flood and is
// the same after the second as after the first.
TEST(TerminalViewInTheClient, AFloodIntoABusyEmulatorArrivesWholeInOrderAndLeavesMemoryAsItWas) {
  constexpr long kLines = 900000;
  constexpr long kFloodBytes = kLines * 8;  // six digits and CR LF
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(
      *ports, {{"terminalFlood",
                {{"command", "seq -w 1 " + std::to_string(kLines)},
                 {"marker", "FLOOD-DONE"},
                 {"rounds", 2},
                 {"numberedLines", true},
                 {"busy", {{"everyMs", 400}, {"forMs", 300}}}}}});
  ASSERT_NE(client, nullptr);

  std::vector<long> settled;  // KiB: before the first flood, after each
  long peak = 0;
  for (const int round : {1, 2}) {
    const std::string ready = "flood:" + std::to_string(round) + ":ready";
    const std::string done = "flood:" + std::to_string(round) + ":done";
    const json waiting = wait_for_driver_report(ready, kDriverStepTimeout);
    ASSERT_EQ(waiting.value("step", ""), ready) << waiting.dump(2);
    if (round == 1) settled.push_back(settled_anonymous_kib(*client).value_or(-1));
    acknowledge_driver_step(ready);
    // The memory is looked at while the flood runs (between short waits for
    // its end), not timed.
    json report = json::object();
    for (int look = 0; look < 1200 && report.value("step", "") != done; ++look) {
      peak = std::max(peak, anonymous_kib(*client).value_or(0));
      report = wait_for_driver_report(done, milliseconds(250));
    }
    ASSERT_EQ(report.value("step", ""), done) << report.dump(2);
    settled.push_back(settled_anonymous_kib(*client).value_or(-1));
    SCOPED_TRACE(done);
    EXPECT_EQ(report["discards"], 0);
    EXPECT_EQ(report["discardedBytes"], 0);
    EXPECT_EQ(report["errors"], json::array());
    EXPECT_EQ(report["lines"], kLines);
    EXPECT_EQ(report["gap"], nullptr) << report["head"];
    // The flood, the echoed command and two prompts.
    EXPECT_GE(report["delivered"].get<long>(), kFloodBytes);
    EXPECT_LT(report["delivered"].get<long>(), kFloodBytes + 2048);
    acknowledge_driver_step(done);
  }
  ASSERT_EQ(settled.size(), 3u);
  ASSERT_GT(settled[0], 0);
  std::printf("client anonymous PSS: %ld KiB before, %ld after the first flood, %ld after the second, peak %ld\n",
              settled[0],
              settled[1], settled[2], peak);
  // What a flood keeps (at most what the client holds back at a time, a
  // few MiB, not the flood's 7 MB) ...
  EXPECT_LT(peak - settled[0], 24 * 1024);
  // ... is given back or used again: the second flood adds nothing lasting
  // beyond the allocator's own slack, which varies with how the threads
  // interleave (a lost payload per event kept about 13 MiB a flood).
  EXPECT_LT(settled[2] - settled[1], 6 * 1024);
}

// Presses Ctrl-C in the window once the driver reports `pasting`, and
// answers the driver's report after it (`done`; another step on failure).
json ctrl_c_at_step(ClientSession& client, const std::string& pasting, const std::string& done) {
  const json report = wait_for_driver_report(pasting, kDriverStepTimeout);
  if (report.value("step", "") != pasting) return report;
  if (const auto pressed = client.press_keys_in_main_window("ctrl+c")) return json{{"step", "ctrl+c"}, {"error", *pressed}};
  acknowledge_driver_step(pasting);
  return wait_for_driver_report(done, kDriverStepTimeout);
}

// A paste of 2 MB goes to the shell in large writes, each line still judged
// by the view: `head` gets every line while the step's wait lasts (one write
// per line took many minutes). Ctrl-C pressed while a 10 MB paste goes in
// overtakes it: the command ends, the rest of the paste never reaches it,
// and the status line says so.
TEST(TerminalViewInTheClient, APasteReachesTheShellWholeAndCtrlCCutsItShort) {
  constexpr int kPasteLines = 20000;
  constexpr int kInterruptLines = 100000;
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(
      *ports, {{"terminalInput", {{"paste", {{"lines", kPasteLines}}}, {"interrupt", {{"lines", kInterruptLines}}}}}});
  ASSERT_NE(client, nullptr);

  const json pasted = wait_for_driver_report("paste:done", milliseconds(120000));
  ASSERT_EQ(pasted.value("step", ""), "paste:done") << pasted.dump(2);
  EXPECT_EQ(pasted["lines"], kPasteLines);
  EXPECT_EQ(pasted["errors"], json::array());
  std::printf("2 MB paste reached the shell in %.0f ms\n", pasted["ms"].get<double>());
  acknowledge_driver_step("paste:done");

  const json cut = ctrl_c_at_step(*client, "interrupt:pasting", "interrupt:done");
  ASSERT_EQ(cut.value("step", ""), "interrupt:done") << cut.dump(2);
  std::printf("Ctrl-C ended the command after %.0f ms; cat got %d lines\n", cut["ms"].get<double>(),
              cut["lines"].get<int>());
  EXPECT_LT(cut["lines"].get<int>(), kInterruptLines);
  EXPECT_LT(cut["ms"].get<double>(), 5000);
  EXPECT_EQ(cut["notice"], "Interrupted: the rest of the paste was not sent");
  EXPECT_EQ(cut["errors"], json::array());
}

// A refused line in the middle of a paste is left out, and the lines before
// it still run: no interrupt goes after them (the terminal would throw away
// what the shell had not read yet).
TEST(TerminalViewInTheClient, ARefusedLineInAPasteIsLeftOutAndTheLinesAroundItRun) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"refusedInPaste", true}}}});
  ASSERT_NE(client, nullptr);
  const json ran = wait_for_driver_report("refused:done", kDriverStepTimeout);
  ASSERT_EQ(ran.value("step", ""), "refused:done") << ran.dump(2);
  EXPECT_EQ(ran["ran"], "A,B,C") << ran["terminalRows"].dump(1);
  EXPECT_EQ(ran["errors"], json::array());
  acknowledge_driver_step("refused:done");
}

// Ctrl-C during a 3 MB paste into a loop that reads no input: the paste
// fills the terminal and its write is held up, yet the key ends the loop at
// once, and nothing of the paste reaches the shell after it.
TEST(TerminalViewInTheClient, CtrlCEndsALoopThatReadsNothingDuringAPaste) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"busyLoop", {{"megabytes", 3}}}}}});
  ASSERT_NE(client, nullptr);
  const json ended = ctrl_c_at_step(*client, "busyLoop:pasting", "busyLoop:done");
  ASSERT_EQ(ended.value("step", ""), "busyLoop:done") << ended.dump(2);
  std::printf("Ctrl-C ended the busy loop after %.0f ms\n", ended["ms"].get<double>());
  EXPECT_EQ(ended["ended"], "LOOP-END-3");
  EXPECT_EQ(ended["notFound"], false) << ended["terminalRows"].dump(1);
  EXPECT_EQ(ended["errors"], json::array());
}

// Keys typed at once after Ctrl-C during a paste, into a loop that reads
// lines and outlives the interrupt: they reach it after the interrupt, as a
// line of their own. Written before the interrupt's character, the terminal
// would have dropped them with the paste's unread rest, or the loop would
// have read them joined to a cut pasted line.
TEST(TerminalViewInTheClient, KeysTypedRightAfterCtrlCDuringAPasteArriveAfterTheInterrupt) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"afterInterrupt", {{"megabytes", 2}}}}}});
  ASSERT_NE(client, nullptr);
  const json pasting = wait_for_driver_report("afterInterrupt:pasting", kDriverStepTimeout);
  ASSERT_EQ(pasting.value("step", ""), "afterInterrupt:pasting") << pasting.dump(2);
  auto failed = client->press_keys_in_main_window("ctrl+c");
  ASSERT_FALSE(failed) << *failed;
  failed = client->type_into_main_window("AFTER-KEYS\n", 0);
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("afterInterrupt:pasting");
  const json done = wait_for_driver_report("afterInterrupt:done", kDriverStepTimeout);
  ASSERT_EQ(done.value("step", ""), "afterInterrupt:done") << done.dump(2);
  EXPECT_EQ(done["interrupts"], 1);
  EXPECT_EQ(done["afterKeys"], 1) << done["terminalRows"].dump(1);
  EXPECT_EQ(done["notFound"], false) << done["terminalRows"].dump(1);
  EXPECT_EQ(done["errors"], json::array());
  acknowledge_driver_step("afterInterrupt:done");
}

// The re-attach's nudge and the "重启" button's clear are meant for the
// shell: with cat running, neither reaches it, whether the shell runs it as a
// job or, with job control off, in its own process group.
TEST(TerminalViewInTheClient, ATabSwitchAndTheRestartButtonTypeNothingIntoARunningProgram) {
  for (const bool job_control : {true, false}) {
    SCOPED_TRACE(job_control ? "cat as a job" : "cat with job control off");
    const auto ports = PortRange::reserve(8);
    ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
    auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"shellOnly", {{"jobControl", job_control}}}}}});
    ASSERT_NE(client, nullptr);
    const json ran = wait_for_driver_report("shellOnly:done", kDriverStepTimeout);
    ASSERT_EQ(ran.value("step", ""), "shellOnly:done") << ran.dump(2);
    // "end" and its line end, nothing before them.
    EXPECT_EQ(ran["bytes"], 4) << ran["terminalRows"].dump(1);
    EXPECT_EQ(ran["errors"], json::array());
    acknowledge_driver_step("shellOnly:done");
  }
}

// A refused command typed into a running program is that program's line:
// cat gets it and the line after it, and no Ctrl-C ends it. The same keys at
// the shell's prompt are refused.
TEST(TerminalViewInTheClient, ARefusedCommandTypedIntoARunningProgramReachesItAndIsRefusedAtThePrompt) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"typedRefusal", true}}}});
  ASSERT_NE(client, nullptr);
  const json running = wait_for_driver_report("typedRefusal:program", kDriverStepTimeout);
  ASSERT_EQ(running.value("step", ""), "typedRefusal:program") << running.dump(2);
  const auto got = testing::home_dir() / "program-got.txt";
  const std::string lines = "brimvale update\nmore\n";
  auto failed = client->type_into_main_window(lines);
  ASSERT_FALSE(failed) << *failed;
  // cat writes each line as it reads it; the file has no event to wait on.
  for (int look = 0; look < 100 && testing::read_text_file(got) != lines; ++look) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  failed = client->press_keys_in_main_window("ctrl+d");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("typedRefusal:program");

  const json ended = wait_for_driver_report("typedRefusal:prompt", kDriverStepTimeout);
  ASSERT_EQ(ended.value("step", ""), "typedRefusal:prompt") << ended.dump(2);
  EXPECT_EQ(testing::read_text_file(got), lines) << ended["terminalRows"].dump(1);
  EXPECT_EQ(ended["refusedInProgram"], false) << ended["terminalRows"].dump(1);
  failed = client->type_into_main_window("brimvale update\n");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("typedRefusal:prompt");

  const json refused = wait_for_driver_report("typedRefusal:done", kDriverStepTimeout);
  ASSERT_EQ(refused.value("step", ""), "typedRefusal:done") << refused.dump(2);
  EXPECT_EQ(refused["refusedAtPrompt"], true) << refused["terminalRows"].dump(1);
  EXPECT_EQ(refused["errors"], json::array());
  acknowledge_driver_step("typedRefusal:done");
}

// A refused command is a running program's line only where that program
// reads it. A program that reads nothing (sleep) leaves the line to the
// shell, which would run it once the program ends; a shell started from the
// terminal's shell (bash in bash) reads its own prompt. Either way the
// command is refused as at the first prompt. ~/.bashrc notes the second
// shell's start and stands in for the command.
TEST(TerminalViewInTheClient, ARefusedCommandIsRefusedWhereNoProgramReadsIt) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  const auto home = testing::home_dir();
  const auto started = home / "started.txt";
  testing::write_text_file(home / ".bashrc",
                           "brimvale() { echo \"$*\" >> ~/ran.txt; }\n"
                           "if [ -n \"$SECOND\" ]; then echo \"$SECOND\" >> ~/started.txt; fi\n");
  auto client = client_on_terminal_tab(*ports, {{"terminal", {{"answer", "SECOND-END"}}}});
  ASSERT_NE(client, nullptr);
  const json ready = wait_for_driver_report("terminal:ready", kDriverStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "terminal:ready") << ready.dump(2);

  struct Foreground {
    std::string name;  // what its start notes
    std::string start;
    std::string leave;
  };
  const std::vector<Foreground> foregrounds = {
      // Noted from sleep's own process, which has the terminal by then; the
      // refusal's Ctrl-C ends it.
      {"sleep", "sh -c 'echo sleep >> ~/started.txt; exec sleep 10'", ""},
      {"bash", "SECOND=bash bash", "exit\n"},
  };
  std::string started_lines;
  for (const auto& foreground : foregrounds) {
    SCOPED_TRACE(foreground.start);
    auto failed = client->type_into_main_window(foreground.start + "\n");
    ASSERT_FALSE(failed) << *failed;
    // The file has no event to wait on.
    started_lines += foreground.name + "\n";
    for (int look = 0; look < 100 && testing::read_text_file(started) != started_lines; ++look) {
      std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_EQ(testing::read_text_file(started), started_lines);
    failed = client->type_into_main_window("brimvale update\n" + foreground.leave);
    ASSERT_FALSE(failed) << *failed;
  }
  auto failed = client->type_into_main_window("echo SECOND''-END\n");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("terminal:ready");
  const json answered = wait_for_driver_report("terminal:answered", kDriverStepTimeout);
  ASSERT_EQ(answered.value("step", ""), "terminal:answered") << answered.dump(2);
  EXPECT_FALSE(fs::exists(home / "ran.txt")) << testing::read_text_file(home / "ran.txt");
  const auto& rows = answered["terminalRows"];
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const json& row) { return row.get<std::string>().starts_with("⚠ 桌面版不支持该命令"); }),
            2)
      << rows.dump(1);
  EXPECT_EQ(answered["errors"], json::array());
}

// Closing the window to the tray hides the page, and WebKit then runs a
// hidden page's chained timers once a second; the emulator parses output in
// such timers, so a command's output would crawl. 30 chained zero-delay
// timers take no longer hidden than a moment.
TEST(TerminalViewInTheClient, AHiddenWindowKeepsThePagesTimersRunning) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"hiddenTimers", true}}}});
  ASSERT_NE(client, nullptr);
  const json ready = wait_for_driver_report("timers:ready", kDriverStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "timers:ready") << ready.dump(2);
  const auto hidden = client->map_main_window(false);
  ASSERT_FALSE(hidden) << *hidden;
  acknowledge_driver_step("timers:ready");
  const json timed = wait_for_driver_report("timers:done", kDriverStepTimeout);
  ASSERT_EQ(timed.value("step", ""), "timers:done") << timed.dump(2);
  EXPECT_EQ(timed["visibility"], json::array({"visible", "hidden"}));
  // Throttled, the timers after the fifth would take a second each.
  EXPECT_LT(timed["ms"].get<double>(), 3000) << timed.dump(2);
  const auto shown = client->map_main_window(true);
  EXPECT_FALSE(shown) << *shown;
  acknowledge_driver_step("timers:done");
}

// Runs an X tool on the client's display; an error text on failure.
std::optional<std::string> run_x_tool(ClientSession& client, const std::string& program, std::vector<std::string> args) {
  posix::SpawnOptions running;
  running.program = program;
  running.args = std::move(args);
  running.environment = client.display_environment();
  auto ran = posix::run_and_capture(running);
  if (!ran) return ran.error();
  if (!ran->status.success()) return program + " failed: " + ran->stderr_bytes;
  return std::nullopt;
}

// Keys of a keyboard whose layout holds non-ASCII characters: each "U…"
// keysym is bound to a keycode of its own first (so xdotool presses that key
// and never remaps one while typing), then the keys go to the window 80 ms
// apart. Keycodes from 240 on are multimedia keys, none a modifier.
std::optional<std::string> press_keysyms(ClientSession& client, const std::vector<std::string>& keysyms) {
  int keycode = 240;
  std::set<std::string> bound_keysyms;
  for (const auto& keysym : keysyms) {
    if (keysym.size() < 2 || keysym[0] != 'U' || !bound_keysyms.insert(keysym).second) continue;
    const auto bound =
        run_x_tool(client, "xmodmap", {"-e", "keycode " + std::to_string(keycode++) + " = " + keysym + " " + keysym});
    if (bound) return bound;
  }
  const auto window = client.main_window_id();
  if (!window) return "no main window";
  std::vector<std::string> args = {"windowfocus", "--sync", *window, "key", "--delay", "80"};
  args.insert(args.end(), keysyms.begin(), keysyms.end());
  return run_x_tool(client, "xdotool", std::move(args));
}

// What the shell receives is exactly what was typed: an emoji key after other
// non-ASCII text of the line does not send that text again.
TEST(TerminalViewInTheClient, NonAsciiKeysReachTheShellExactlyAsTyped) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminal", {{"answer", "TYPED-END"}}}});
  ASSERT_NE(client, nullptr);
  const json ready = wait_for_driver_report("terminal:ready", kDriverStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "terminal:ready") << ready.dump(2);

  const auto typed_file = testing::home_dir() / "typed.txt";
  auto failed = client->type_into_main_window("cat > " + typed_file.string() + "\n");
  ASSERT_FALSE(failed) << *failed;
  // x 输入 😀 y, then 😀🎉👍, each a line of its own.
  failed = press_keysyms(*client, {"x", "space", "U8F93", "U5165", "space", "U1F600", "space", "y", "Return",
                                   "U1F600", "U1F389", "U1F44D", "Return", "ctrl+d"});
  ASSERT_FALSE(failed) << *failed;
  failed = client->type_into_main_window("echo TYPED\"\"-END\n");
  ASSERT_FALSE(failed) << *failed;
  acknowledge_driver_step("terminal:ready");
  const json answered = wait_for_driver_report("terminal:answered", kDriverStepTimeout);
  ASSERT_EQ(answered.value("step", ""), "terminal:answered") << answered.dump(2);
  EXPECT_EQ(testing::read_text_file(typed_file), "x 输入 😀 y\n😀🎉👍\n") << answered["terminalRows"].dump(1);
  EXPECT_EQ(answered["errors"], json::array());
}

long epoch_ms() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Numbered lines of text, CJK and emoji among them, up to `bytes`.
std::string clipboard_text(std::size_t bytes) {
  std::string text;
  for (long line = 1; text.size() < bytes; ++line) {
    text += std::to_string(line) + "\tpasted from the clipboard 剪贴板 😀 " + std::string(40, '.') + "\n";
  }
  return text;
}

// Ends the driver's clipboard run `run` with Ctrl-D once cat's file holds
// `bytes` (cat writes what it reads at once; the file has no event to wait
// on) and answers the run's "done" report.
json end_clipboard_run_once_cat_holds(ClientSession& client, int run, std::uintmax_t bytes) {
  const auto got = testing::home_dir() / "clipboard-got.txt";
  std::error_code size_error;
  for (int look = 0; look < 1200 && fs::file_size(got, size_error) < bytes; ++look) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (const auto failed = client.press_keys_in_main_window("ctrl+d")) return {{"step", "ctrl+d: " + *failed}};
  const std::string step = "clipboard:" + std::to_string(run);
  acknowledge_driver_step(step + ":ready");
  return wait_for_driver_report(step + ":done", kDriverStepTimeout);
}

// A paste from the real clipboard (Shift+Insert). WebKitGTK also puts a real
// paste's text into the emulator's hidden text area, at seconds a megabyte,
// which a synthetic paste event does not: 1 MB arrives in cat byte for byte,
// and Ctrl-C half a second into a 3 MB paste ends cat at once, with most of
// the paste never sent.
TEST(TerminalViewInTheClient, AClipboardPasteArrivesWholeAndCtrlCEndsItAtOnce) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"clipboard", {{"runs", 2}}}}}});
  ASSERT_NE(client, nullptr);
  const auto home = testing::home_dir();
  const auto got = home / "clipboard-got.txt";
  std::error_code size_error;

  const std::string whole = clipboard_text(1 << 20);
  testing::write_text_file(home / "whole.txt", whole);
  auto failed = client->offer_clipboard(home / "whole.txt");
  ASSERT_FALSE(failed) << *failed;
  ASSERT_EQ(wait_for_driver_report("clipboard:1:ready", kDriverStepTimeout).value("step", ""), "clipboard:1:ready");
  failed = client->press_keys_in_main_window("shift+Insert");
  ASSERT_FALSE(failed) << *failed;
  const json arrived = end_clipboard_run_once_cat_holds(*client, 1, whole.size());
  ASSERT_EQ(arrived.value("step", ""), "clipboard:1:done") << arrived.dump(2);
  EXPECT_TRUE(testing::read_text_file(got) == whole) << "cat got " << fs::file_size(got, size_error) << " of "
                                                     << whole.size() << " bytes";
  acknowledge_driver_step("clipboard:1:done");

  const std::string large = clipboard_text(3 << 20);
  testing::write_text_file(home / "large.txt", large);
  failed = client->offer_clipboard(home / "large.txt");
  ASSERT_FALSE(failed) << *failed;
  ASSERT_EQ(wait_for_driver_report("clipboard:2:ready", kDriverStepTimeout).value("step", ""), "clipboard:2:ready");
  failed = client->press_keys_in_main_window("shift+Insert");
  ASSERT_FALSE(failed) << *failed;
  std::this_thread::sleep_for(milliseconds(500));
  failed = client->press_keys_in_main_window("ctrl+c");
  ASSERT_FALSE(failed) << *failed;
  const long pressed_at = epoch_ms();
  acknowledge_driver_step("clipboard:2:ready");
  const json cut = wait_for_driver_report("clipboard:2:done", kDriverStepTimeout);
  ASSERT_EQ(cut.value("step", ""), "clipboard:2:done") << cut.dump(2);
  // Checked, not thrown: a failure here keeps the client's log.
  const std::string ended_stamp = testing::read_text_file(home / "cat-ended.txt");
  char* stamp_end = nullptr;
  const long ended_at = std::strtol(ended_stamp.c_str(), &stamp_end, 10);
  ASSERT_NE(stamp_end, ended_stamp.c_str()) << "no end stamp of cat: \"" << ended_stamp << "\"";
  std::printf("Ctrl-C ended cat %ld ms after the key; cat got %ju of %zu bytes\n", ended_at - pressed_at,
              static_cast<std::uintmax_t>(fs::file_size(got, size_error)), large.size());
  // The paste's text in the text area held the page for minutes.
  EXPECT_LT(ended_at - pressed_at, 10000);
  EXPECT_LT(fs::file_size(got, size_error), large.size() / 2);
  acknowledge_driver_step("clipboard:2:done");
}

// A middle click pastes the X selection. WebKitGTK's paste event for it
// carries the clipboard's text instead, which reached the program in the
// selection's place; a key's paste after it still takes the clipboard.
TEST(TerminalViewInTheClient, AMiddleClickPastesTheSelectionAndShiftInsertTheClipboard) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  auto client = client_on_terminal_tab(*ports, {{"terminalInput", {{"clipboard", {{"runs", 1}}}}}});
  ASSERT_NE(client, nullptr);
  const auto home = testing::home_dir();
  const std::string selected = "echo 选中的文字 😀\tone\n\n  two  blanks\r\nthird\n";
  const std::string copied = "from the clipboard\n";
  testing::write_text_file(home / "selected.txt", selected);
  testing::write_text_file(home / "copied.txt", copied);
  auto failed = client->offer_clipboard(home / "selected.txt", "primary");
  ASSERT_FALSE(failed) << *failed;
  failed = client->offer_clipboard(home / "copied.txt");
  ASSERT_FALSE(failed) << *failed;

  const json ready = wait_for_driver_report("clipboard:1:ready", kDriverStepTimeout);
  ASSERT_EQ(ready.value("step", ""), "clipboard:1:ready") << ready.dump(2);
  failed = client->click_in_main_window(ready["terminalBox"]["x"], ready["terminalBox"]["y"], 2);
  ASSERT_FALSE(failed) << *failed;
  failed = client->press_keys_in_main_window("shift+Insert");
  ASSERT_FALSE(failed) << *failed;
  // The terminal hands cat a line end as CR, which cat reads as LF.
  const std::string expected = "echo 选中的文字 😀\tone\n\n  two  blanks\nthird\n" + copied;
  const json done = end_clipboard_run_once_cat_holds(*client, 1, expected.size());
  ASSERT_EQ(done.value("step", ""), "clipboard:1:done") << done.dump(2);
  EXPECT_EQ(testing::read_text_file(home / "clipboard-got.txt"), expected);
  acknowledge_driver_step("clipboard:1:done");
}

// Bash asks for bracketed pastes: a pasted text stays on its line until the
// user presses Return. A text that holds the closing bracket itself ended
// the paste there, and so did the Ctrl-C that refuses a first line: the
// line end after either ran what followed at once.
TEST(TerminalViewInTheClient, ABracketedPasteRunsNothingBeforeReturn) {
  for (const std::string pasted : {"\x1b[201~touch ~/ran.txt\nmore text\n", "brimvale update\ntouch ~/ran.txt\n"}) {
    SCOPED_TRACE(pasted);
    const auto ports = PortRange::reserve(8);
    ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
    auto client = client_on_terminal_tab(*ports, {{"terminal", {{"answer", "PROMPT-BACK"}}}});
    ASSERT_NE(client, nullptr);
    const auto home = testing::home_dir();
    fs::remove(home / "ran.txt");
    testing::write_text_file(home / "pasted.txt", pasted);
    auto failed = client->offer_clipboard(home / "pasted.txt");
    ASSERT_FALSE(failed) << *failed;
    const json ready = wait_for_driver_report("terminal:ready", kDriverStepTimeout);
    ASSERT_EQ(ready.value("step", ""), "terminal:ready") << ready.dump(2);
    failed = client->press_keys_in_main_window("shift+Insert");
    ASSERT_FALSE(failed) << *failed;
    // Ctrl-U empties the line the paste left: the shell reads in order, so
    // whatever the paste ran has run by the answer to the next command.
    failed = client->press_keys_in_main_window("ctrl+u");
    ASSERT_FALSE(failed) << *failed;
    failed = client->type_into_main_window("echo PROMPT-''BACK\n");
    ASSERT_FALSE(failed) << *failed;
    acknowledge_driver_step("terminal:ready");
    const json answered = wait_for_driver_report("terminal:answered", kDriverStepTimeout);
    ASSERT_EQ(answered.value("step", ""), "terminal:answered") << answered.dump(2);
    EXPECT_FALSE(fs::exists(home / "ran.txt")) << answered["terminalRows"].dump(1);
  }
}

}  // namespace
}  // namespace brimvale::e2e

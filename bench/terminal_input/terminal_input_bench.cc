// The terminal tab's input side in the client's own window (WebKitGTK under
// Xvfb, the built control UI, the real shell):
//
//   paste      20,000 lines (2 MB) pasted into `head`: the time until the
//              shell has them all, and the rate
//   interrupt  50,000 lines (5 MB) pasted into `cat`, Ctrl-C pressed once
//              the first show: the time from the key to the command's end
//              (goal within 1 s), and how many lines cat still got
//   early      1, 3 and 10 MB pasted into `cat`, Ctrl-C pressed 0.5 s after
//              the paste began: the time from the key to cat's end (goal
//              within 1 s), and to its end on screen
//   clipboard  the same from the real clipboard (Shift+Insert; WebKitGTK
//              handles a real paste apart from a synthetic one): 1, 3 and
//              10 MB cut by Ctrl-C 0.5 s after the key (goal: cat ends within
//              1 s), then 3 and 10 MB pasted whole into `cat`: the time until
//              cat has them all; for each, the longest gap between the page's
//              tasks meanwhile (goal: none over about 100 ms)
//   flood      `yes | head -c 30000000` with the window shown and hidden
//              (unmapped, as closing it to the tray does): the rate from the
//              line end to the marker's arrival (goal: hidden at least 0.8 of
//              shown), and the longest gap between the page's tasks meanwhile
//   echo       a key pressed during an endless flood that stops at it: the
//              time from the key to the answer on screen (goal within 0.5 s);
//              before it, a 20-key command typed into a second session (from
//              the first key to its answer in the page); and meanwhile the
//              gaps between the page's tasks, i.e. its longest task (goal: none
//              over 50 ms)
//   elsewhere  40 keys typed 150 ms apart into the chat's composer, with the terminal idle
//              and then flooding behind the tab: the key latency from the key
//              to the next frame, p50/p95/max (goal: p95 within 100 ms)
//
// The machine's load is printed beside: compare figures of one sitting only.
//
// Usage: build/bench/terminal_input/bench_terminal_input (under xvfb-run -a);
// TERMINAL_INPUT_PARTS=echo,elsewhere (say) runs only the parts named.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_session.h"
#include "control_ui_driving.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr int kPasteLines = 20000;
constexpr long kPasteBytes = kPasteLines * 100L;
// Long enough to be under way when the key comes.
constexpr int kInterruptLines = 50000;
// Pastes into `cat` (echoed, and printed again) cut by Ctrl-C this long after they began.
const std::vector<int> kEarlyMegabytes = {1, 3, 10};
constexpr milliseconds kEarlyKeyAfter{500};
// Clipboard pastes cut by Ctrl-C, then pasted whole.
const std::vector<int> kClipboardCutMegabytes = {1, 3, 10};
const std::vector<int> kClipboardWholeMegabytes = {3, 10};
constexpr long kFloodBytes = 30000000;
constexpr milliseconds kLong{900000};
constexpr int kKeysElsewhere = 40;
constexpr int kKeyGapMs = 150;

// The parts TERMINAL_INPUT_PARTS names (every part without it).
bool runs(std::string_view part) {
  const char* parts = std::getenv("TERMINAL_INPUT_PARTS");
  if (parts == nullptr || *parts == '\0') return true;
  const std::string list = "," + std::string(parts) + ",";
  return list.find("," + std::string(part) + ",") != std::string::npos;
}

// p50/p95/max of one of the key latencies of an "elsewhere" report, less
// `offset` (ms).
std::string figures(const json& report, const char* which, double offset) {
  const auto measured = report.find("keys");
  if (measured == report.end() || !measured->is_object() || !measured->contains(which)) {
    return "(the keys did not all arrive)";
  }
  const json& keys = measured->at(which);
  char text[160];
  std::snprintf(text, sizeof text, "p50 %.0f ms, p95 %.0f ms, max %.0f ms over %d keys",
                keys.value("p50", 0.0) - offset, keys.value("p95", 0.0) - offset, keys.value("max", 0.0) - offset,
                keys.value("count", 0));
  return text;
}

// The gaps between the page's tasks of a report (see taskGapProbe).
void print_gaps(const char* when, const json& report, int goal_ms = 50) {
  const auto longest = report.find("longestTaskMs");
  const std::string engine = longest != report.end() && longest->is_number()
                                 ? std::to_string(longest->get<double>()) + " ms at most"
                                 : "(not supported)";
  std::printf("  %s: longest gap between page tasks %.0f ms (goal: no task over %d ms), p95 %.0f ms, %d of %d gaps "
              "over 50 ms; long tasks the engine reported: %s\n",
              when, report.value("maxGapMs", 0.0), goal_ms, report.value("p95GapMs", 0.0), report.value("gapsOver50", 0),
              report.value("gaps", 0), engine.c_str());
}

json step(const std::string& name, milliseconds timeout = kLong) {
  json report = wait_for_driver_report(name, timeout);
  EXPECT_EQ(report.value("step", ""), name) << report.dump(2);
  return report;
}

long epoch_ms() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// Numbered 100-byte lines up to `megabytes`.
std::string clipboard_text(int megabytes) {
  std::string text;
  char line[128];
  for (long number = 1; text.size() < static_cast<std::size_t>(megabytes) << 20; ++number) {
    std::snprintf(line, sizeof line, "%07ld %-91s\n", number, "pasted from the clipboard");
    text += line;
  }
  return text;
}

// One run of the driver's clipboard part: `megabytes` offered on the
// clipboard and pasted with Shift+Insert, cut by Ctrl-C after `cut_after`,
// or else ended by Ctrl-D once cat has it all. Answers the done report.
json clipboard_run(ClientSession& client, int run, int megabytes, std::optional<milliseconds> cut_after) {
  const auto home = testing::home_dir();
  const std::string text = clipboard_text(megabytes);
  testing::write_text_file(home / "clipboard.txt", text);
  const auto offered = client.offer_clipboard(home / "clipboard.txt");
  EXPECT_FALSE(offered) << *offered;
  const std::string name = "clipboard:" + std::to_string(run);
  step(name + ":ready");
  EXPECT_FALSE(client.press_keys_in_main_window("shift+Insert"));
  const long pasted_at = epoch_ms();
  long pressed_at = 0;
  if (cut_after) {
    std::this_thread::sleep_for(*cut_after);
    EXPECT_FALSE(client.press_keys_in_main_window("ctrl+c"));
    pressed_at = epoch_ms();
  } else {
    std::error_code error;
    while (std::filesystem::file_size(home / "clipboard-got.txt", error) < text.size()) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    pressed_at = epoch_ms();
    EXPECT_FALSE(client.press_keys_in_main_window("ctrl+d"));
  }
  acknowledge_driver_step(name + ":ready");
  json done = step(name + ":done");
  long ended_at = 0;
  std::ifstream(home / "cat-ended.txt") >> ended_at;
  done["pastedAt"] = pasted_at;
  done["pressedAt"] = pressed_at;
  done["endedAt"] = ended_at;
  acknowledge_driver_step(name + ":done");
  return done;
}

void measure_clipboard_pastes(ClientSession& client) {
  int run = 1;
  for (const int megabytes : kClipboardCutMegabytes) {
    const json done = clipboard_run(client, run++, megabytes, kEarlyKeyAfter);
    std::printf("clipboard %d MB paste, Ctrl-C 0.5 s after Shift+Insert: cat ended %.2f s after the key (goal <= 1)\n",
                megabytes, (done.value("endedAt", 0L) - done.value("pressedAt", 0L)) / 1000.0);
    print_gaps("meanwhile", done, 100);
  }
  for (const int megabytes : kClipboardWholeMegabytes) {
    const json done = clipboard_run(client, run++, megabytes, std::nullopt);
    const double seconds = (done.value("pressedAt", 0L) - done.value("pastedAt", 0L)) / 1000.0;
    std::printf("clipboard %d MB paste whole: in cat after %.2f s (%.2f MB/s)\n", megabytes, seconds,
                seconds > 0 ? megabytes / seconds : 0.0);
    print_gaps("meanwhile", done, 100);
  }
}

TEST(TerminalInput, Measure) {
  // Each figure shows as soon as it is taken, also when stdout is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "build the control UI first (npm run build:ui)";
  auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr);
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  json parts = json::object();
  if (runs("paste")) parts["paste"] = {{"lines", kPasteLines}};
  if (runs("interrupt")) parts["interrupt"] = {{"lines", kInterruptLines}};
  if (runs("early")) parts["early"] = {{"megabytes", kEarlyMegabytes}};
  if (runs("clipboard")) {
    parts["clipboard"] = {{"runs", kClipboardCutMegabytes.size() + kClipboardWholeMegabytes.size()}};
  }
  if (runs("flood")) parts["flood"] = {{"bytes", kFloodBytes}};
  if (runs("echo")) parts["echo"] = {{"secondSession", true}};
  if (runs("elsewhere")) parts["elsewhere"] = {{"keys", kKeysElsewhere}};
  write_desktop_config(
      {{"e2ePlan", {{"tabs", json::array({{{"id", "terminal"}, {"route", "terminal"}}})}, {"terminalInput", parts}}}});
  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  for (const std::string name : {"layout", "tab:terminal"}) {
    ASSERT_EQ(step(name, milliseconds(90000)).value("step", ""), name);
    acknowledge_driver_step(name);
  }
  print_load();

  if (parts.contains("paste")) {
    const json paste = step("paste:done");
    const double paste_s = paste.value("ms", 0.0) / 1000.0;
    std::printf("paste: %d lines (%ld bytes) reached the shell in %.2f s (%.0f KB/s); the shell counted %d lines\n",
                kPasteLines, kPasteBytes, paste_s, paste_s > 0 ? kPasteBytes / paste_s / 1000.0 : 0.0,
                paste.value("lines", 0));
    acknowledge_driver_step("paste:done");
  }

  if (parts.contains("interrupt")) {
    step("interrupt:pasting");
    const auto pressed = client->press_keys_in_main_window("ctrl+c");
    ASSERT_FALSE(pressed) << *pressed;
    acknowledge_driver_step("interrupt:pasting");
    const json interrupt = step("interrupt:done");
    std::printf("interrupt: the command ended %.2f s after Ctrl-C (goal <= 1); cat got %d of %d lines; status: %s\n",
                interrupt.value("ms", 0.0) / 1000.0, interrupt.value("lines", 0), kInterruptLines,
                interrupt["notice"].is_string() ? interrupt["notice"].get<std::string>().c_str() : "(no remark)");
    acknowledge_driver_step("interrupt:done");
  }

  if (parts.contains("early")) {
    for (const int megabytes : kEarlyMegabytes) {
      const std::string name = "early:" + std::to_string(megabytes);
      ASSERT_EQ(step(name + ":ready").value("step", ""), name + ":ready");
      acknowledge_driver_step(name + ":ready");
      std::this_thread::sleep_for(kEarlyKeyAfter);
      const auto pressed = client->press_keys_in_main_window("ctrl+c");
      ASSERT_FALSE(pressed) << *pressed;
      const long pressed_at = epoch_ms();
      const json done = step(name + ":done");
      ASSERT_EQ(done.value("step", ""), name + ":done");
      const long shown_at = epoch_ms();
      long ended_at = 0;
      std::ifstream(testing::home_dir() / "cat-ended.txt") >> ended_at;
      std::printf("interrupt %d MB paste, Ctrl-C %.2f s after it began: cat ended %.2f s after the key (goal <= 1), "
                  "its end shown after %.2f s\n",
                  megabytes, (pressed_at - done.value("pastedAt", 0L)) / 1000.0, (ended_at - pressed_at) / 1000.0,
                  (shown_at - pressed_at) / 1000.0);
      acknowledge_driver_step(name + ":done");
    }
  }

  if (parts.contains("clipboard")) measure_clipboard_pastes(*client);

  if (parts.contains("flood")) {
    double rates[2] = {0, 0};
    int index = 0;
    for (const std::string shown : {"shown", "hidden"}) {
      step("flood:" + shown + ":ready");
      if (shown == "hidden") {
        const auto hidden = client->map_main_window(false);
        ASSERT_FALSE(hidden) << *hidden;
      }
      acknowledge_driver_step("flood:" + shown + ":ready");
      const json flood = step("flood:" + shown + ":done");
      if (shown == "hidden") {
        const auto back = client->map_main_window(true);
        ASSERT_FALSE(back) << *back;
      }
      const double seconds = flood.value("ms", 0.0) / 1000.0;
      rates[index++] = seconds > 0 ? kFloodBytes / seconds / 1e6 : 0;
      std::printf("flood %s (page %s): %ld bytes in %.2f s, %.2f MB/s\n", shown.c_str(),
                  flood.value("visibility", "?").c_str(), kFloodBytes, seconds, rates[index - 1]);
      print_gaps("meanwhile", flood);
      acknowledge_driver_step("flood:" + shown + ":done");
  }
  std::printf("flood hidden over shown: %.2f (goal >= 0.80)\n", rates[0] > 0 ? rates[1] / rates[0] : 0);
  }

  if (parts.contains("echo")) {
    step("echo:flooding");
    const auto typed = client->press_keys_in_main_window("q");
    ASSERT_FALSE(typed) << *typed;
    acknowledge_driver_step("echo:flooding");
    const json echo = step("echo:done");
    const json second = echo.value("second", json());
    std::printf("key during a flood: answered on screen %.2f s after the key (goal <= 0.5)\n",
                echo.value("ms", 0.0) / 1000.0);
    if (second.is_object()) {
      std::printf("  a %d-key command typed into a second session meanwhile: answered %.2f s after its first key "
                  "(goal: keys echo within 0.5)\n",
                  second.value("keys", 0), second.value("ms", 0.0) / 1000.0);
    }
    print_gaps("meanwhile, terminal tab shown", echo);
    acknowledge_driver_step("echo:done");
  }

  if (parts.contains("elsewhere")) {
    // WebKitGTK under Xvfb stamps a key with a clock a constant apart from
    // the page's (keys even seem handled before they were pressed): the
    // latencies count from the idle round's quickest key to its handler.
    double offset = 0;
    for (const std::string behind : {"idle", "flood"}) {
      step("elsewhere:" + behind + ":ready");
      // Letters at a brisk typist's pace, and never Enter: the composer only
      // collects them.
      const auto typed = client->type_into_main_window(std::string(kKeysElsewhere, 'k'), kKeyGapMs);
      ASSERT_FALSE(typed) << *typed;
      acknowledge_driver_step("elsewhere:" + behind + ":ready");
      const json keys = step("elsewhere:" + behind + ":done");
      if (behind == "idle" && keys.contains("keys") && keys["keys"].is_object()) {
        offset = keys["keys"].value("toHandler", json::object()).value("min", 0.0);
      }
      std::printf("keys in the chat's composer, terminal %s behind the tab: %s (goal: p95 <= 100 ms during a "
                  "flood); to the handler: %s\n",
                  behind == "idle" ? "idle" : "flooding", figures(keys, "toFrame", offset).c_str(),
                  figures(keys, "toHandler", offset).c_str());
      print_gaps("meanwhile", keys);
      acknowledge_driver_step("elsewhere:" + behind + ":done");
    }
  }
  print_load();
}

}  // namespace
}  // namespace brimvale::e2e

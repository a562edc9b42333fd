// The terminal tab of the real control UI in the client's window: keys typed
// on the X display reach a real shell through the page's terminal view, and
// the shell's answer shows on the view's screen. The page is the control UI
// build, served by the stand-in gateway with one script added that opens the
// terminal tab and hands the screen's rows back through a native command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "client_session.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// Once the application has taken the token from the address, it goes to the
// terminal tab; from then on every change of the screen's rows (and whether
// the session is connected and the emulator has the focus) is saved as the
// desktop setting "e2eTerminal", one save after another.
constexpr std::string_view kReporterScript = R"(<script>
(() => {
  let saving = Promise.resolve();
  let reported = '';
  setInterval(() => {
    if (!customElements.get('brimvale-app') || location.hash.includes('token=')) return;
    if (!location.pathname.endsWith('/terminal')) {
      history.pushState({}, '', '/terminal');
      dispatchEvent(new PopStateEvent('popstate'));
      return;
    }
    const rows = [...document.querySelectorAll('#terminal-container .xterm-rows > div')]
      .map((row) => row.textContent.replace(/\u00a0/g, ' ').replace(/\s+$/, ''));
    const state = {
      connected: document.querySelector('#terminal-status-dot.terminal-status__dot--ok') !== null,
      focused: document.activeElement?.classList.contains('xterm-helper-textarea') === true,
      rows,
    };
    const text = JSON.stringify(state);
    if (text === reported) return;
    reported = text;
    saving = saving.then(() => window.__BRIMVALE__.core.invoke('save_desktop_config', { config: { e2eTerminal: state } }))
      .catch(() => {});
  }, 250);
})();
</script>)";

constexpr std::string_view kGatewayPageLoaded = "[Navigation] 加载完成: http://127.0.0.1:";

// The control UI build beside the client, with the reporter before </body>.
fs::path control_ui_with_reporter() {
  const fs::path build = client_executable().parent_path() / "gateway-bundle" / "dist" / "control-ui";
  const fs::path copy = testing::sandbox_dir() / "control-ui";
  fs::copy(build, copy, fs::copy_options::recursive);
  std::string index = testing::read_text_file(copy / "index.html");
  const auto body_end = index.rfind("</body>");
  index.insert(body_end == std::string::npos ? index.size() : body_end, kReporterScript);
  testing::write_text_file(copy / "index.html", index);
  return copy;
}

// The latest report of the page; null until there is one.
json terminal_report() {
  const fs::path desktop = testing::state_dir() / "desktop.json";
  if (!fs::exists(desktop)) return nullptr;
  const json settings = json::parse(testing::read_text_file(desktop), nullptr, false);
  return settings.is_object() && settings.contains("e2eTerminal") ? settings["e2eTerminal"] : json(nullptr);
}

template <typename Condition>
json wait_for_report(Condition holds, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  json report = terminal_report();
  while (!holds(report) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
    report = terminal_report();
  }
  return report;
}

// A row that ends with the typed command, followed by a row that is exactly
// the command's output.
bool echoed_then_answered(const json& report) {
  if (!report.is_object() || !report["rows"].is_array()) return false;
  const auto& rows = report["rows"];
  for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
    const std::string line = rows[row].get<std::string>();
    if (line.size() >= 7 && line.ends_with("echo hi") && rows[row + 1] == "hi") return true;
  }
  return false;
}

TEST(TerminalViewEndToEnd, TypedEchoRunsInARealShellAndItsAnswerFollows) {
  const auto ports = PortRange::reserve(8);
  ASSERT_NE(ports, nullptr) << "no free block of loopback ports";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", control_ui_with_reporter().string()}}}}}.dump());

  auto client = ClientSession::start(*ports);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->wait_for_line(kGatewayPageLoaded)) << "the gateway's page never loaded";

  const json ready = wait_for_report(
      [](const json& report) { return report.is_object() && report["connected"] == true && report["focused"] == true; },
      milliseconds(45000));
  ASSERT_TRUE(ready.is_object() && ready["connected"] == true && ready["focused"] == true)
      << "the terminal tab never showed a connected session with the focus: " << ready.dump();
  EXPECT_TRUE(client->find_line("[Terminal] 终端会话 term-1 已创建"));

  const auto failed = client->type_into_main_window("echo hi\n");
  ASSERT_FALSE(failed) << *failed;
  const json answered = wait_for_report(echoed_then_answered, milliseconds(20000));
  EXPECT_TRUE(echoed_then_answered(answered)) << "screen: " << answered.dump(1);
}

}  // namespace
}  // namespace brimvale::e2e

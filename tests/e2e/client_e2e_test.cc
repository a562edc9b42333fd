// The built client from outside: started under xvfb-run and dbus-run-session
// with the test's throwaway HOME and its own gateway ports, it must log its
// start-up line first, start the stand-in gateway with the session token,
// leave the splash page for the gateway's page, turn the tray to running
// after the first health check, hand a second start (and its launch id) over
// to the running window, start hidden with --minimized, and leave nothing running when it
// is told to end or loses its display.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <optional>
#include <thread>

#include "client_session.h"
#include "control_ui_driving.h"
#include "other_user.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "startup_messages.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr std::string_view kGatewayPageLoaded = "[Navigation] 加载完成: http://127.0.0.1:";

json read_json(const std::filesystem::path& path) {
  return json::parse(testing::read_text_file(path), nullptr, false);
}

class ClientEndToEnd : public SessionTest {
 protected:
  // Starts the client and waits until the gateway's page has loaded.
  std::unique_ptr<ClientSession> start_until_gateway_page(const std::vector<std::string>& args = {}) {
    auto client = ClientSession::start(*ports_, args);
    if (!client) return nullptr;
    EXPECT_TRUE(client->wait_for_line(kGatewayPageLoaded)) << "the gateway's page never loaded";
    return client;
  }

  // Starts the client with a gateway that binds its port `listen_delay_ms`
  // late; `port` is the one on the gateway's command line (empty on failure).
  std::unique_ptr<ClientSession> start_with_late_gateway(int listen_delay_ms, std::string& port) {
    testing::write_scenarios(R"({"gateway": [{"listenDelayMs": )" + std::to_string(listen_delay_ms) + "}]}");
    auto client = ClientSession::start(*ports_);
    if (!client) return nullptr;
    const auto spawned = client->wait_for_line("[Gateway] gateway 进程已启动, PID: ");
    if (spawned) port = spawned->substr(spawned->rfind("端口: ") + std::string_view("端口: ").size());
    return client;
  }

  // The stand-in's recording of the gateway start.
  json gateway_recording() { return json::parse(testing::read_recording("gateway"), nullptr, false); }
};

TEST_F(ClientEndToEnd, StartsTheGatewayWithTheSessionTokenAndShowsItsPage) {
  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  const auto lines = client->lines();

  // The very first line of the log is the start-up record.
  ASSERT_FALSE(lines.empty());
  const auto first = parse_record(lines.front());
  ASSERT_TRUE(first) << lines.front();
  EXPECT_EQ(first->target, "brimvale_desktop");
  EXPECT_EQ(first->message, "Brimvale桌面版 启动");

  // The stand-in was started as the gateway with the token of brimvale.json.
  const json config = read_json(testing::state_dir() / "brimvale.json");
  ASSERT_TRUE(config.is_object());
  const std::string token = config["gateway"]["auth"]["token"].get<std::string>();
  ASSERT_GE(token.size(), 16u);
  const json recording = gateway_recording();
  ASSERT_TRUE(recording.is_object()) << "the stand-in recorded no gateway start";
  EXPECT_EQ(recording["env"].value("BRIMVALE_GATEWAY_TOKEN", ""), token);
  const auto& argv = recording["argv"];
  const auto port_flag = std::find(argv.begin(), argv.end(), "--port");
  ASSERT_NE(port_flag, argv.end());
  const std::string port = std::next(port_flag)->get<std::string>();
  EXPECT_TRUE(ports_->contains(std::stoul(port))) << port;

  // The window ends on the gateway's page with the token in its fragment
  // (masked in the log). The splash page comes first, unless the gateway was
  // ready before the splash page had even committed (a busy machine).
  std::vector<std::string> pages;
  for (const auto& line : lines) {
    if (const auto at = line.find("[Navigation] 页面: "); at != std::string::npos) pages.push_back(line.substr(at));
  }
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back(), "[Navigation] 页面: http://127.0.0.1:" + port + "/#token=***");
  if (pages.size() > 1) {
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages.front(), "[Navigation] 页面: brimvale://localhost/splash.html");
  }
  for (const auto& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << "token in the log: " << line;

  // The window is on screen; keep a picture of it with the build.
  EXPECT_EQ(client->main_window_map_state(), "IsViewable");
  const auto screenshot = testing::build_dir() / "e2e-screenshot.png";
  const auto failed = client->save_painted_screenshot(screenshot, 16, kStartTimeout);
  EXPECT_FALSE(failed) << *failed;
}

TEST_F(ClientEndToEnd, TrayTurnsRunningAfterTheFirstHealthCheck) {
  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->wait_for_line("[Tray] status = "));
  const auto first_status = client->find_line("[Tray] status = ");
  const auto first_health = client->find_line("/health 返回 200");
  ASSERT_TRUE(first_status && first_health);
  EXPECT_LT(*first_health, *first_status) << "the tray changed before any health check";
  EXPECT_NE(client->lines()[*first_status].find("[Tray] status = Gateway: 运行中"), std::string::npos)
      << client->lines()[*first_status];
  EXPECT_TRUE(client->wait_for_line("[Tray] start enabled = false", kStartTimeout, *first_status));
  EXPECT_TRUE(client->wait_for_line("[Tray] stop enabled = true", kStartTimeout, *first_status));
}

// The road of a request: the gateway's own page (a control UI of the test's,
// served by the stand-in) calls the client's commands through the bridge and
// gets the exact answers; a plugin the grant does not name is refused. The
// page hands its results back through a command too (save_desktop_config).
TEST_F(ClientEndToEnd, TheGatewaysPageCallsTheClientsCommands) {
  const auto ui = testing::sandbox_dir() / "control-ui";
  testing::write_text_file(ui / "index.html", R"(<!doctype html>
<html><head><meta charset="utf-8"><title>control UI</title></head><body><script>
(async () => {
  const call = (cmd, args) => window.__BRIMVALE__.core.invoke(cmd, args)
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  const result = {
    config: await call("get_config", {}),
    unknown: await call("get_confi", {}),
    badPort: await call("check_port_in_use", { port: 70000 }),
    missing: await call("switch_model", { model_id: "x" }),
    fsRead: await call("plugin:fs|read_text_file", { path: "/etc/passwd" }),
  };
  await call("save_desktop_config", { config: { e2eResult: result } });
})();
</script></body></html>)");
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", ui.string()}}}}}.dump());

  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->wait_for_line("[Config] 桌面配置已保存: ")) << "the page never saved its results";
  const json desktop = read_json(testing::state_dir() / "desktop.json");
  ASSERT_TRUE(desktop.contains("e2eResult")) << desktop.dump();
  const json& result = desktop["e2eResult"];

  EXPECT_EQ(result["config"]["ok"], true);
  EXPECT_TRUE(result["config"]["value"]["gateway"]["auth"].contains("token"));
  EXPECT_EQ(result["unknown"], (json{{"ok", false}, {"error", "Command get_confi not found"}}));
  EXPECT_EQ(result["badPort"]["ok"], false);
  EXPECT_EQ(result["badPort"]["error"].get<std::string>().rfind("invalid args `port` for command `check_port_in_use`: invalid value: ", 0), 0u)
      << result["badPort"];
  EXPECT_EQ(result["missing"], (json{{"ok", false},
                                     {"error", "invalid args `modelId` for command `switch_model`: command switch_model "
                                               "missing required key modelId"}}));
  EXPECT_EQ(result["fsRead"],
            (json{{"ok", false}, {"error", "Command plugin:fs|read_text_file not allowed by ACL"}}));
}

// A program that answers every path with 200 on `port` at `address`, run as
// testing::kOtherUserId when `other_user` (the caller checks that it may switch users);
// answers once it listens, or with what it said instead.
struct Impostor {
  std::optional<posix::ChildProcess> process;
  std::string said;
  bool listening() const { return said.find("listening") != std::string::npos; }
  ~Impostor() {
    if (!process) return;
    (void)process->signal(SIGKILL);
    (void)process->wait();
  }
};

void start_impostor(Impostor& impostor, const std::string& port, const std::string& address, bool other_user) {
  const char* path = std::getenv("PATH");
  const auto node = posix::find_in_path("node", path ? path : "/usr/bin:/bin");
  ASSERT_TRUE(node);
  posix::SpawnOptions options;
  options.program = node->string();
  options.args = {"-e",
                  "require('http').createServer((q, s) => { s.writeHead(200); s.end('impostor'); })"
                  ".listen(+process.argv[1], process.argv[2], () => console.log('listening'));",
                  port, address};
  if (other_user) testing::run_as_other_user(options);
  options.working_dir = "/";
  options.stderr_target = posix::OutputTarget::null();
  auto spawned = posix::spawn(std::move(options));
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  impostor.process = std::move(*spawned);
  for (int reads = 0; reads < 10 && !impostor.listening(); ++reads) {
    char buffer[64];
    const ssize_t got = ::read(impostor.process->stdout_fd(), buffer, sizeof buffer);
    if (got <= 0) break;
    impostor.said.append(buffer, static_cast<std::size_t>(got));
  }
}

// Another program that binds the new gateway's port before the gateway can
// (the port is on the gateway's command line for every user to read) and
// answers every path with 200: the start counts as failed, the window is
// never sent to it, and the client heals onto a port of its own.
TEST_F(ClientEndToEnd, AProgramThatTakesTheGatewaysPortFirstNeverGetsTheWindow) {
  std::string port;
  auto client = start_with_late_gateway(3000, port);
  ASSERT_FALSE(port.empty());

  Impostor impostor;
  start_impostor(impostor, port, "127.0.0.1", /*other_user=*/false);
  const auto page = client->wait_for_line(kGatewayPageLoaded);
  ASSERT_TRUE(impostor.listening()) << "the impostor never listened: " << impostor.said;
  ASSERT_TRUE(page) << "the client never reached a gateway of its own";
  EXPECT_EQ(page->find(std::string(kGatewayPageLoaded) + port + "/"), std::string::npos) << *page;
  for (const auto& line : client->lines()) {
    EXPECT_EQ(line.find("[Navigation] 页面: http://127.0.0.1:" + port + "/"), std::string::npos) << line;
  }
  EXPECT_TRUE(client->find_line("gateway 显式报告启动失败") || client->find_line("gateway 进程意外退出"));
}

// Another user who listens on [::1] at the port on the new gateway's command
// line leaves 127.0.0.1 to our gateway but shares the port, so our gateway
// can never be confirmed there: the client moves to a port of its own rather
// than wait for good.
TEST_F(ClientEndToEnd, AnotherUserListeningOnIpv6AtTheGatewaysPortDoesNotHoldUpTheStart) {
  std::string port;
  auto client = start_with_late_gateway(2000, port);
  ASSERT_FALSE(port.empty());

  Impostor impostor;
  start_impostor(impostor, port, "::1", testing::can_switch_users());
  const auto page = client->wait_for_line(kGatewayPageLoaded);
  ASSERT_TRUE(impostor.listening()) << "the impostor never listened: " << impostor.said;
  ASSERT_TRUE(page) << "the start kept waiting on a port that another process shares";
  EXPECT_EQ(page->find(std::string(kGatewayPageLoaded) + port + "/"), std::string::npos) << *page;
  EXPECT_TRUE(client->find_line("同时被其他进程监听"));
}

// Each way of ending the client stops the gateway and ends an open
// terminal's shell and job before the client exits with code 0, and leaves
// no process of the test behind.
struct EndingCase {
  const char* name;
  int signal_number;
};
void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.name; }

class ClientEnding : public ClientEndToEnd, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ClientEnding, StopsTheGatewayAndExitsZero) {
  // The gateway's page leaves a terminal open with a background job in it.
  const auto ui = testing::sandbox_dir() / "control-ui";
  const auto job_file = testing::sandbox_dir() / "terminal-job.pid";
  testing::write_text_file(ui / "index.html", R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const invoke = window.__BRIMVALE__.core.invoke;
  const id = await invoke("terminal_create", { cols: 80, rows: 24 });
  await invoke("terminal_write", { id, data: "sleep 1000 & echo $! > )" + job_file.string() + R"(\r" });
})();
</script></body></html>)");
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", ui.string()}}}}}.dump());

  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  const json recording = gateway_recording();
  ASSERT_TRUE(recording.is_object());
  const pid_t gateway_pid = recording["pid"].get<pid_t>();
  ASSERT_TRUE(posix::process_running(gateway_pid));
  std::string job_text;
  const auto job_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((job_text = testing::read_text_file(job_file)).find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < job_deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_NE(job_text.find('\n'), std::string::npos) << "the page's terminal never ran its job";
  const pid_t job_pid = std::stoi(job_text);
  ASSERT_TRUE(posix::process_running(job_pid));

  ASSERT_TRUE(client->signal_client(GetParam().signal_number));
  const auto status = client->wait_for_exit(kStartTimeout);
  ASSERT_TRUE(status) << "the client did not end";
  EXPECT_EQ(status->code, 0) << status->code_text();
  EXPECT_TRUE(client->find_line("[Gateway] gateway 进程已停止"));

  // The gateway and the terminal were gone when the client ended, not
  // merely killed later.
  EXPECT_FALSE(posix::process_running(gateway_pid));
  EXPECT_FALSE(posix::process_running(job_pid));
  EXPECT_TRUE(client->find_line("[Terminal] 清理终端会话: term-1"));
  EXPECT_TRUE(running_gateways_of_test_home().empty());
  // Its single-instance socket went with it.
  EXPECT_FALSE(std::filesystem::exists(testing::sandbox_dir() / "run" / "com.brimvale.desktop.sock"));
  // The web processes, dbus-daemon and Xvfb end with the client.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!processes_of_test_home().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(processes_of_test_home().empty());
}

INSTANTIATE_TEST_SUITE_P(Client, ClientEnding,
                         ::testing::Values(EndingCase{"Sigterm", SIGTERM}, EndingCase{"Sigint", SIGINT},
                                           EndingCase{"Sighup", SIGHUP},
                                           // The test build routes SIGUSR2 to the tray's quit item.
                                           EndingCase{"QuitItem", SIGUSR2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files under the test's sandbox (its HOME, XDG folders, temporary folder)
// that hold `secret`, apart from the gateway's configuration and the
// stand-in's records of its starts.
std::vector<std::string> files_holding(const std::string& secret) {
  std::vector<std::string> holding;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(testing::sandbox_dir(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const auto& path = it->path();
    if (!it->is_regular_file(error) || path == testing::state_dir() / "brimvale.json" ||
        path.filename().string().starts_with("stand-in-record-")) {
      continue;
    }
    if (testing::read_text_file(path).find(secret) != std::string::npos) holding.push_back(path.string());
  }
  return holding;
}

// The token stays in the gateway's configuration: while the control UI runs
// and after the client ended, no other file the client or its web view
// writes holds it (the web view's disk cache kept the page's address,
// #token=... included, beside the resources it loaded, a few seconds after
// the load).
TEST_F(ClientEndToEnd, NoFileButTheConfigurationKeepsTheToken) {
  const auto served = driven_control_ui();
  ASSERT_FALSE(served.empty()) << "the built index.html has no module script";
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", served.string()}}}}}.dump());
  write_desktop_config({{"e2ePlan", json::object()}});
  auto client = ClientSession::start(*ports_);
  ASSERT_NE(client, nullptr);
  // The first report comes after the client's whole start.
  const json layout = wait_for_driver_report("layout", kStartTimeout);
  ASSERT_EQ(layout.value("step", ""), "layout") << layout.dump(2);
  const json config = read_json(testing::state_dir() / "brimvale.json");
  ASSERT_TRUE(config.is_object());
  const std::string token = config["gateway"]["auth"]["token"].get<std::string>();
  ASSERT_GE(token.size(), 16u);

  // Nothing announces a record the web view writes: it is looked for over
  // ten seconds of the running page.
  std::vector<std::string> holding;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (holding.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(500));
    holding = files_holding(token);
  }
  EXPECT_EQ(holding, std::vector<std::string>{}) << "while the client runs";
  ASSERT_TRUE(client->signal_client(SIGTERM));
  ASSERT_TRUE(client->wait_for_exit(kStartTimeout)) << "the client did not end";
  EXPECT_EQ(files_holding(token), std::vector<std::string>{}) << "after the client ended";
}

// The X server going away (the session ends) ends the client inside Xlib;
// the gateway must still be stopped first.
TEST_F(ClientEndToEnd, LosingTheDisplayStillStopsTheGateway) {
  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  const json recording = gateway_recording();
  ASSERT_TRUE(recording.is_object());
  const pid_t gateway_pid = recording["pid"].get<pid_t>();
  const auto x_server = client->x_server_pid();
  ASSERT_TRUE(x_server);

  // Ended as a session's end ends it: a server killed outright would leave
  // its lock and socket behind.
  ASSERT_EQ(kill(*x_server, SIGTERM), 0);
  ASSERT_TRUE(client->wait_for_exit(kStartTimeout)) << "the client did not end";
  EXPECT_TRUE(client->find_line("[Gateway] gateway 进程已停止"));
  EXPECT_FALSE(posix::process_running(gateway_pid));
  EXPECT_TRUE(running_gateways_of_test_home().empty());
}

// The web processes the client runs (a dead one waiting to be reaped aside).
std::vector<pid_t> live_web_processes(pid_t client) {
  std::vector<pid_t> found;
  for (const pid_t pid : posix::process_descendants(client)) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = testing::read_text_file(proc + "/stat");
    const auto state_at = stat.rfind(") ");
    const bool dead = state_at == std::string::npos || stat.compare(state_at + 2, 1, "Z") == 0;
    if (!dead && testing::read_text_file(proc + "/comm") == "WebKitWebProces\n") found.push_back(pid);
  }
  return found;
}

// A web process that ends (a crash, the memory limit) leaves no blank window:
// the gateway's page comes back with its token, a few times a minute; past
// that a page says the view stopped and offers to load it again, and that
// page comes back in its turn when its own process ends.
TEST_F(ClientEndToEnd, TheWindowsPageComesBackWhenItsWebProcessEnds) {
  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  const auto pid = client->client_pid();
  ASSERT_TRUE(pid);
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t from = client->lines().size();
    const std::vector<pid_t> web = live_web_processes(*pid);
    ASSERT_FALSE(web.empty());
    for (const pid_t process : web) kill(process, SIGKILL);
    const auto ended = client->wait_for_line("[Navigation] 网页进程已终止 (崩溃)", kStartTimeout, from);
    ASSERT_TRUE(ended) << "the client did not notice";
    EXPECT_EQ(parse_record(*ended)->level, "ERROR") << *ended;
    if (round <= 3) {
      const auto back = client->wait_for_line(kGatewayPageLoaded, kStartTimeout, from);
      ASSERT_TRUE(back) << "the gateway's page did not come back";
      EXPECT_NE(back->find("/#token=***"), std::string::npos) << *back;
    } else {
      // Round 5 ends the process of the stopped page itself.
      if (round == 4) {
        EXPECT_TRUE(client->wait_for_line("不再自动重新加载", kStartTimeout, from));
      }
      EXPECT_TRUE(
          client->wait_for_line("[Navigation] 加载完成: brimvale://localhost/view-stopped.html", kStartTimeout, from));
      EXPECT_FALSE(client->find_line(kGatewayPageLoaded, from));
    }
  }
  EXPECT_EQ(client->main_window_map_state(), "IsViewable");
}

// The children of `pid` that are dead and not reaped (state Z).
std::vector<pid_t> dead_children(pid_t pid) {
  std::vector<pid_t> dead;
  for (const pid_t child : posix::process_descendants(pid)) {
    const std::string stat = testing::read_text_file("/proc/" + std::to_string(child) + "/stat");
    const auto fields = stat.rfind(") ");
    if (fields == std::string::npos) continue;
    const auto parent_at = stat.find(' ', fields + 2);
    if (stat.compare(fields + 2, 1, "Z") == 0 && std::stoi(stat.substr(parent_at + 1)) == pid) dead.push_back(child);
  }
  return dead;
}

// The in-app restart ("立即重启" in the system settings) runs the client
// again in place: the old image's web engine processes end with it and are
// reaped, so none stays behind dead (<defunct>) or running beside the new
// image's.
TEST_F(ClientEndToEnd, ARestartInPlaceLeavesNoDeadChildrenAndNothingOfTheOldImage) {
  const auto ui = testing::sandbox_dir() / "control-ui";
  testing::write_text_file(ui / "index.html", R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
const invoke = window.__BRIMVALE__.core.invoke;
const timer = setInterval(async () => {
  const config = await invoke("get_desktop_config", {});
  if (!config.restartNow || config.restarted) return;
  clearInterval(timer);
  await invoke("save_desktop_config", { config: { restarted: true } });
  await invoke("plugin:process|restart", {});
}, 100);
</script></body></html>)");
  testing::write_scenarios(json{{"gateway", {{{"controlUiDir", ui.string()}}}}}.dump());

  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  const auto pid = client->client_pid();
  ASSERT_TRUE(pid);
  const std::vector<pid_t> old_helpers = live_web_processes(*pid);
  ASSERT_FALSE(old_helpers.empty());
  std::vector<pid_t> old_children;
  for (const pid_t child : posix::process_descendants(*pid)) old_children.push_back(child);

  const std::size_t from = client->lines().size();
  write_desktop_config({{"restartNow", true}});
  ASSERT_TRUE(client->wait_for_line("Brimvale桌面版 启动", kStartTimeout, from)) << "the client did not restart";
  ASSERT_TRUE(client->wait_for_line(kGatewayPageLoaded, kStartTimeout, from)) << "the new image's page never loaded";
  EXPECT_EQ(client->client_pid(), pid) << "the restart was not in place";

  // Nothing of the old image runs ...
  for (const pid_t child : old_children) {
    EXPECT_FALSE(posix::process_running(child)) << "process " << child << " of the old image still runs";
  }
  // ... and nothing of it stays dead under the new one (a child the new
  // image itself just lost may wait a moment for its reaping).
  std::vector<pid_t> dead = dead_children(*pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dead.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
    dead = dead_children(*pid);
  }
  EXPECT_EQ(dead, std::vector<pid_t>{}) << "dead children of the client after its restart";
  EXPECT_EQ(client->main_window_map_state(), "IsViewable");
}

TEST_F(ClientEndToEnd, MinimizedStartStaysHiddenUntilASecondStartShowsIt) {
  auto client = start_until_gateway_page({"--minimized"});
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->main_window_map_state(), "IsUnMapped");

  const auto second = run_client_to_end(*ports_, {}, kStartTimeout);
  ASSERT_TRUE(second) << "the second start did not end";
  EXPECT_EQ(second->status.code, 0) << second->status.code_text() << "\n" << second->stderr_text;
  EXPECT_NE(second->stderr_text.find("Brimvale桌面版 启动"), std::string::npos);
  // The second start opened no window and started no gateway of its own.
  EXPECT_EQ(second->stderr_text.find("[Navigation]"), std::string::npos) << second->stderr_text;
  EXPECT_EQ(running_gateways_of_test_home().size(), 1u);

  EXPECT_TRUE(client->wait_for_map_state("IsViewable", kStartTimeout));
}

// A second start's launch id ends that launch's feedback: the running client
// sends the "remove" message with the id to the root window of its display.
TEST_F(ClientEndToEnd, ASecondStartsLaunchIdEndsItsLaunchSequence) {
  auto client = start_until_gateway_page();
  ASSERT_NE(client, nullptr);
  auto listener = StartupMessageListener::connect(client->display_environment());
  ASSERT_NE(listener, nullptr) << "cannot connect to the client's display";

  const std::string launch_id = "launcher-4711-testhost-brimvale-desktop-0_TIME12345";
  const auto second = run_client_to_end(*ports_, {}, kStartTimeout, {{"DESKTOP_STARTUP_ID", launch_id}});
  ASSERT_TRUE(second) << "the second start did not end";
  EXPECT_EQ(second->status.code, 0) << second->status.code_text() << "\n" << second->stderr_text;

  const auto removed = listener->wait_for_message("remove:", kStartTimeout);
  ASSERT_TRUE(removed) << "the client never ended the launch sequence";
  EXPECT_EQ(*removed, "remove: ID=\"" + launch_id + "\"");
}

// A second start that reaches the first client while it still sets up (its
// window may not exist yet, its --minimized hide is still to come, its
// gateway is not ready) is kept and applied after that hide: the window ends
// up shown.
TEST_F(ClientEndToEnd, ASecondStartDuringStartUpIsNotLost) {
  testing::write_scenarios(R"({"gateway": [{"readyDelayMs": 60000}]})");
  auto client = ClientSession::start(*ports_, {"--minimized"});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(ask_first_instance_to_show(kStartTimeout)) << "the client never heard the second start";

  ASSERT_TRUE(client->wait_for_line("[Main] BRIMVALE_GATEWAY_BUNDLE_DIR = "));
  EXPECT_TRUE(client->wait_for_map_state("IsViewable", kStartTimeout));
  EXPECT_FALSE(client->find_line("[Gateway] gateway 已就绪")) << "the gateway was ready too soon for this case";
}

}  // namespace
}  // namespace brimvale::e2e

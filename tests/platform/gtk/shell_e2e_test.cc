// The real shell under Xvfb: pages on the client's own scheme and on
// loopback HTTP origins call native commands through the page bridge, get
// events, and try what they must not do. Each case starts the shell harness
// once; pages report either through `test_report` (the harness's standard
// output) or, where the bridge must refuse them, by POSTing to /report on
// their own loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sstream>
#include <thread>

#include "platform/posix/process.h"
#include "platform/posix/sockets.h"

#include "harness_process.h"
#include "loopback_http_server.h"
#include "process_memory.h"
#include "test_environment.h"

namespace brimvale::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A bound for liveness, not a speed goal: on a busy machine starting Xvfb,
// GTK and WebKit alone takes many times what it takes on an idle one.
constexpr auto kPageWait = 90s;

// Shared page helpers: report(line) POSTs to the page's own server;
// settle(promise) turns an answer into {ok, value} or {ok, error}.
constexpr std::string_view kPageHelpers = R"JS(
  const report = (line) => fetch('/report', { method: 'POST', body: JSON.stringify(line) });
  const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  const bridge = window.__BRIMVALE__;
)JS";

std::string page(std::string_view body_script, std::string_view body_html = "") {
  return "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"></head><body>" + std::string(body_html) +
         "<script>(async () => {" + std::string(kPageHelpers) + std::string(body_script) +
         "})().catch((e) => report({ kind: 'page-failure', error: String(e && e.stack || e) }));"
         "</script></body></html>";
}

// Calls a registered command, an unknown one, a plugin command the grant
// does not hold, one it holds, and one with an argument of the wrong type.
const std::string kCallsPage = page(R"JS(
  if (!bridge) return report({ kind: 'calls', bridge: false });
  const invoke = bridge.core.invoke;
  // The gateway's port loses the client's trust (a stop) under the page.
  if (location.search === '?untrusted') await invoke('test_set_gateway_port', { port: 0 });
  const echoed = { text: '引号 "q" \'s\' <\/script>', n: 42, list: [1, null, true, 2.5] };
  await report({
    kind: 'calls',
    bridge: true,
    echo: await settle(invoke('test_echo', { value: echoed })),
    unknown: await settle(invoke('test_no_such_command', {})),
    fsRead: await settle(invoke('plugin:fs|read_text_file', { path: '/etc/hostname' })),
    appVersion: await settle(invoke('plugin:app|version', {})),
    oddNotification: await settle(invoke('plugin:notification|notify', { options: { title: 5 } })),
  });
)JS");

const json kEchoed = json::parse(R"({"text": "引号 \"q\" 's' </script>", "n": 42, "list": [1, null, true, 2.5]})");

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// What a test shows when a page never reported: the page's own failure
// report, if any, and the harness's log.
std::string diagnosis(const LoopbackHttpServer& server, const HarnessProcess& harness) {
  return "reports: " + json(server.reports()).dump() + "\nlog:\n" + harness.log_text();
}

// The sources of `name` in a policy text.
std::string directive(const std::string& policy, std::string_view name) {
  const auto start = policy.find(std::string(name) + " ");
  if (start == std::string::npos) return "";
  return policy.substr(start, policy.find(';', start) - start);
}

// Its display ends with it, its lock file and socket gone.
TEST(GtkShellE2e, WindowOpensOnSplashPageOfOwnScheme) {
  HarnessProcess harness({.log_filter = "debug"});
  EXPECT_TRUE(harness.wait_for_log("[Navigation] 加载完成: brimvale://localhost/splash.html", kPageWait))
      << harness.log_text();
  const auto server = harness.x_server();
  ASSERT_TRUE(server && server->display >= 0) << "no X server found";
  const auto trace = display_trace(*server);
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
  EXPECT_EQ(left_of_display(trace), "");
}

// The colour ("RRGGBB") of the window of class com.brimvale.desktop on
// `server`'s display at its centre, when three neighbouring pixels there
// agree (the root window's weave never does); none before the window shows.
std::optional<std::string> window_centre_colour(const XServer& server) {
  const posix::EnvironmentList display = {{"DISPLAY", ":" + std::to_string(server.display)},
                                          {"XAUTHORITY", server.authority_file}};
  posix::SpawnOptions find;
  find.program = "xdotool";
  find.args = {"search", "--onlyvisible", "--class", "com.brimvale.desktop"};
  find.environment = display;
  auto found = posix::run_and_capture(find);
  if (!found || !found->status.success()) return std::nullopt;
  const std::string window = found->stdout_bytes.substr(0, found->stdout_bytes.find('\n'));
  const auto png = sandbox_dir() / "first-frame.png";
  posix::SpawnOptions shot;
  shot.program = "import";
  shot.args = {"-window", window, png.string()};
  shot.environment = display;
  auto taken = posix::run_and_capture(shot);
  if (!taken || !taken->status.success()) return std::nullopt;
  posix::SpawnOptions pixel;
  pixel.program = "convert";
  // The window is 1200 by 800.
  pixel.args = {png.string(), "-format", "%[hex:p{600,400}] %[hex:p{601,400}] %[hex:p{600,401}]", "info:"};
  auto read = posix::run_and_capture(pixel);
  if (!read || !read->status.success()) return std::nullopt;
  std::istringstream words(read->stdout_bytes);
  std::string first, second, third;
  words >> first >> second >> third;
  if (first.empty() || first != second || first != third) return std::nullopt;
  return first.substr(0, 6);
}

// Before its first page has painted (here: the page's server never
// answers), the window shows the splash page's dark background, not a light
// frame.
TEST(GtkShellE2e, TheWindowIsDarkBeforeItsFirstPagePaints) {
  auto listener = posix::listen_tcp("127.0.0.1", 0);
  ASSERT_TRUE(listener.ok()) << listener.error();
  const auto port = posix::local_port(*listener);
  ASSERT_TRUE(port.ok());
  HarnessProcess harness({.url = "http://127.0.0.1:" + std::to_string(*port) + "/", .gateway_port = *port});
  ASSERT_TRUE(harness.wait_for_output("harness-started", kPageWait)) << harness.log_text();
  const auto server = harness.x_server();
  ASSERT_TRUE(server) << "no X server found";
  // An unpainted window is black for a moment; the first colour drawn is
  // the one that counts.
  std::optional<std::string> colour;
  const auto deadline = std::chrono::steady_clock::now() + kPageWait;
  while ((!colour || *colour == "000000") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    colour = window_centre_colour(*server);
  }
  ASSERT_TRUE(colour) << "the window never showed";
  EXPECT_EQ(*colour, "0A0A0F");
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
}

TEST(GtkShellE2e, SplashPageIsServedOnOwnSchemeWithPolicyThatBlocksUnlistedScripts) {
  HarnessProcess harness({.url = "/csp-probe.html"});
  const auto probe = harness.wait_for_output("csp-probe", kPageWait);
  ASSERT_TRUE(probe) << harness.log_text();
  ASSERT_FALSE(probe->contains("failure")) << probe->dump(2);

  EXPECT_EQ(probe->at("href"), "brimvale://localhost/csp-probe.html");
  EXPECT_EQ(probe->at("secure"), true);
  EXPECT_EQ(probe->at("splashHref"), "brimvale://localhost/splash.html");
  // The splash page's own inline script carries its digest in the policy.
  EXPECT_EQ(probe->at("splashScriptRan"), true);
  EXPECT_EQ(probe->at("splashStatus"), "正在启动...");

  for (const char* where : {"splashInline", "probeInline"}) {
    SCOPED_TRACE(where);
    const json& inline_script = probe->at(where);
    EXPECT_EQ(inline_script.at("ran"), false);
    ASSERT_TRUE(inline_script.at("violation").is_object()) << inline_script.dump();
    EXPECT_EQ(inline_script["violation"]["directive"].get<std::string>().rfind("script-src", 0), 0u);
  }
  const std::string header = probe->at("splashHeader").get<std::string>();
  EXPECT_NE(header.find("default-src 'self'"), std::string::npos) << header;
  EXPECT_NE(header.find("'sha256-"), std::string::npos) << header;
  // The policy the frame enforced is the one served (nonces differ per request).
  EXPECT_EQ(directive(probe->at("splashInline")["violation"]["policy"], "script-src"), directive(header, "script-src"));
}

TEST(GtkShellE2e, GatewayOriginPagesReachOwnCommandsAndOthersAreRefused) {
  LoopbackHttpServer gateway;
  gateway.set_page("/calls.html", kCallsPage);

  struct Case {
    std::string name;
    std::string host;
    std::string query;
    bool admitted;
    std::size_t reports_before;
  };
  const Case cases[] = {
      {"gateway on 127.0.0.1", "127.0.0.1", "", true, 0},
      {"gateway on localhost", "localhost", "", true, 1},
      {"gateway no longer trusted", "127.0.0.1", "?untrusted", false, 2},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string url = "http://" + row.host + ":" + std::to_string(gateway.port()) + "/calls.html" + row.query;
    HarnessProcess harness({.url = url, .gateway_port = gateway.port()});
    // The rows read the server's reports in turn.
    const auto calls = gateway.wait_for_report("calls", kPageWait, row.reports_before);
    ASSERT_TRUE(calls) << diagnosis(gateway, harness);
    EXPECT_EQ(calls->at("bridge"), true);
    EXPECT_EQ(calls->at("fsRead"), (json{{"ok", false}, {"error", not_allowed("plugin:fs|read_text_file")}}));
    if (row.admitted) {
      EXPECT_EQ(calls->at("echo"), (json{{"ok", true}, {"value", kEchoed}}));
      EXPECT_EQ(calls->at("unknown"), (json{{"ok", false}, {"error", "Command test_no_such_command not found"}}));
      EXPECT_EQ(calls->at("appVersion"), (json{{"ok", true}, {"value", "0.3.2"}}));
      // A plugin argument of the wrong type is an error answer, not the end
      // of the client.
      EXPECT_EQ(calls->at("oddNotification").at("ok"), false);
      EXPECT_NE(calls->at("oddNotification").at("error").get<std::string>().find("expected a string"), std::string::npos);
    } else {
      EXPECT_EQ(calls->at("echo"), (json{{"ok", false}, {"error", not_allowed("test_echo")}}));
      EXPECT_EQ(calls->at("unknown"), (json{{"ok", false}, {"error", not_allowed("test_no_such_command")}}));
      EXPECT_EQ(calls->at("appVersion"), (json{{"ok", false}, {"error", not_allowed("plugin:app|version")}}));
      EXPECT_EQ(calls->at("oddNotification"),
                (json{{"ok", false}, {"error", not_allowed("plugin:notification|notify")}}));
    }
  }
}

// Another server on this machine (another user's, at another port) never
// gets the window, not even as its start page.
TEST(GtkShellE2e, TheWindowNeverLoadsAnotherLoopbackPort) {
  LoopbackHttpServer gateway;
  LoopbackHttpServer other;
  other.set_page("/calls.html", kCallsPage);
  HarnessProcess harness({.url = other.origin() + "/calls.html", .gateway_port = gateway.port()});
  EXPECT_TRUE(harness.wait_for_log("[Navigation] 阻止导航到: " + other.origin() + "/calls.html", kPageWait))
      << harness.log_text();
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
  EXPECT_EQ(other.reports(), std::vector<json>{});
  EXPECT_EQ(harness.opened_in_browser(), std::vector<std::string>{});
}

TEST(GtkShellE2e, FrameInsideGatewayPageHasNoBridgeAndItsRawMessagesAreDropped) {
  // A frame of the gateway's own origin: frames of any other origin are not
  // loaded at all.
  LoopbackHttpServer gateway;
  LoopbackHttpServer& framed_origin = gateway;
  framed_origin.set_page("/frame.html", page(R"JS(
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brimvale;
    const call = JSON.stringify({ line: { kind: 'frame-call-ran' } });
    if (handler) {
      // Neither answer is awaited: a dropped call never settles.
      handler.postMessage({ key: 'guessed-key', cmd: 'test_report', args: call, bytes: false });
      handler.postMessage({ cmd: 'test_report', args: call, bytes: false });
      // Odd shapes must be dropped the same way, never end the client.
      handler.postMessage({ key: 5, cmd: 'test_report', args: call });
      handler.postMessage({ key: null });
      handler.postMessage('just text');
    }
    await report({ kind: 'frame', bridge: !!bridge, internals: !!window.__BRIMVALE_INTERNALS__, handler: !!handler });
  )JS"));
  gateway.set_page("/framed.html",
                   page("await bridge.core.invoke('test_report', { line: { kind: 'top', origin: location.origin } });",
                        "<iframe src=\"" + framed_origin.origin() + "/frame.html\"></iframe>"));

  HarnessProcess harness({.url = gateway.origin() + "/framed.html", .gateway_port = gateway.port()});
  ASSERT_TRUE(harness.wait_for_output("top", kPageWait)) << diagnosis(gateway, harness);
  const auto frame = framed_origin.wait_for_report("frame", kPageWait);
  ASSERT_TRUE(frame) << diagnosis(framed_origin, harness);
  EXPECT_EQ(frame->at("bridge"), false);
  EXPECT_EQ(frame->at("internals"), false);
  EXPECT_EQ(frame->at("handler"), true);  // reachable, hence the key

  // The expected key itself never reaches the stream.
  EXPECT_TRUE(harness.wait_for_log("invalid invoke key: expected ***, received ", kPageWait)) << harness.log_text();
  EXPECT_TRUE(harness.wait_for_log(", received \"guessed-key\"", kPageWait)) << harness.log_text();
  // All five posts were dropped at the key check, the odd shapes included.
  EXPECT_TRUE(harness.wait_for_log("invalid invoke key: ", kPageWait, 5)) << harness.log_text();
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();  // still running: SIGTERM ends it cleanly
  for (const json& line : harness.output()) EXPECT_NE(line.value("kind", ""), "frame-call-ran");
}

// Page A learns its own key (any page can, by wrapping the handler's
// postMessage) and hands it on to page B of the same origin, which posts a
// call with it at its document start, next to its own call: judged by the
// page committed when it is handled, A's key is no key any more.
TEST(GtkShellE2e, EachPageHasAKeyOfItsOwnAndAnEarlierPagesKeyIsDropped) {
  LoopbackHttpServer gateway;
  gateway.set_page("/key-a.html", page(R"JS(
    const handler = window.webkit.messageHandlers.brimvale;
    const prototype = Object.getPrototypeOf(handler);
    const post = prototype.postMessage;
    let key = null;
    prototype.postMessage = function (message) {
      key = message.key;
      return post.call(this, message);
    };
    await bridge.core.invoke('test_report', { line: { kind: 'page-a' } });
    sessionStorage.setItem('key-of-a', key);
    location.href = '/key-b.html';
  )JS"));
  gateway.set_page("/key-b.html", R"HTML(<!DOCTYPE html><html><head><meta charset="UTF-8"><script>
    const keyOfA = sessionStorage.getItem('key-of-a');
    const line = (kind) => JSON.stringify({ line: { kind } });
    window.webkit.messageHandlers.brimvale.postMessage({ key: keyOfA, cmd: 'test_report', args: line('a-key-ran') });
    window.__BRIMVALE__.core.invoke('test_report', { line: { kind: 'page-b', keyOfA } });
  </script></head><body></body></html>)HTML");

  HarnessProcess harness({.url = gateway.origin() + "/key-a.html", .gateway_port = gateway.port()});
  ASSERT_TRUE(harness.wait_for_output("page-a", kPageWait)) << diagnosis(gateway, harness);
  const auto page_b = harness.wait_for_output("page-b", kPageWait);
  ASSERT_TRUE(page_b) << diagnosis(gateway, harness);
  const std::string key_of_a = page_b->at("keyOfA");
  EXPECT_EQ(key_of_a.size(), 32u);
  // Handled in the order posted: A's key was dropped before B's own call ran.
  EXPECT_TRUE(harness.wait_for_log("invalid invoke key: expected ***, received \"" + key_of_a + "\"", kPageWait))
      << harness.log_text();
  for (const json& line : harness.output()) EXPECT_NE(line.value("kind", ""), "a-key-ran");
}

TEST(GtkShellE2e, EventsAndChannelMessagesReachThePageUnchanged) {
  LoopbackHttpServer gateway;
  gateway.set_page("/events.html", page(R"JS(
    const equal = (a, b) => {
      if (a === b) return true;
      if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
      if (Array.isArray(a) !== Array.isArray(b)) return false;
      const keys = Object.keys(a);
      return keys.length === Object.keys(b).length && keys.every((k) => equal(a[k], b[k]));
    };
    const sent = {
      text: '中文 🦞 "double" \'single\' <\/script><script>window.__injected = true<\/script> \\ \u2028\u2029 \u0000 end',
      nested: { list: [1, 2.5, -0.125, null, true, false, ''], empty: {}, none: [] },
      big: '块'.repeat(400000) + 'x'.repeat(100000),
    };
    let deliver;
    const received = new Promise((resolve) => { deliver = resolve; });
    await bridge.event.listen('test-event', (event) => deliver(event));
    const emitted = await settle(bridge.core.invoke('test_emit', { event: 'test-event', payload: sent }));
    const event = await received;

    // A channel passed as an argument gets its messages in the order sent.
    const messages = [sent.text, { n: 1 }, [2, 3], 'last'];
    const streamed = [];
    let streamDone;
    const allStreamed = new Promise((resolve) => { streamDone = resolve; });
    const channel = new bridge.core.Channel((message) => {
      streamed.push(message);
      if (streamed.length === messages.length) streamDone();
    });
    const streamAnswer = await settle(bridge.core.invoke('test_stream', { onEvent: channel, messages }));
    await allStreamed;

    await report({
      kind: 'event', emitted, name: event.event, same: equal(event.payload, sent),
      text: event.payload.text, nested: event.payload.nested, bigLength: event.payload.big.length,
      injected: window.__injected === true, streamAnswer, streamedInOrder: equal(streamed, messages),
    });
  )JS"));

  HarnessProcess harness({.url = gateway.origin() + "/events.html", .gateway_port = gateway.port()});
  const auto event = gateway.wait_for_report("event", kPageWait);
  ASSERT_TRUE(event) << diagnosis(gateway, harness);
  EXPECT_EQ(event->at("emitted"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(event->at("name"), "test-event");
  EXPECT_EQ(event->at("same"), true);
  EXPECT_EQ(event->at("text"),
            std::string("中文 🦞 \"double\" 'single' </script><script>window.__injected = true</script> \\ "
                        "\u2028\u2029 ") + std::string(1, '\0') + " end");
  EXPECT_EQ(event->at("nested"),
            json::parse(R"({"list": [1, 2.5, -0.125, null, true, false, ""], "empty": {}, "none": []})"));
  EXPECT_EQ(event->at("bigLength"), 500000);
  EXPECT_EQ(event->at("injected"), false);
  EXPECT_EQ(event->at("streamAnswer"), (json{{"ok", true}, {"value", 4}}));
  EXPECT_EQ(event->at("streamedInOrder"), true);
}

// A start that fails before the splash page listens: the last "gateway-status"
// reaches the page when it starts listening, so the splash can say why.
TEST(GtkShellE2e, TheLastGatewayStatusReachesAPageThatListensLate) {
  LoopbackHttpServer gateway;
  gateway.set_page("/late.html", page(R"JS(
    const invoke = bridge.core.invoke;
    await invoke('test_emit', { event: 'gateway-status', payload: '正在启动 Gateway...' });
    await invoke('test_emit', { event: 'gateway-status', payload: '启动失败: 配置文件无效' });
    const heard = [];
    const waiters = [];
    // Resolves at once when enough has been heard: the kept status may
    // arrive before the listen call answers.
    const heardCount = (n) => new Promise((resolve) => {
      if (heard.length >= n) resolve();
      else waiters.push({ n, resolve });
    });
    await bridge.event.listen('gateway-status', (event) => {
      heard.push(event.payload);
      for (const waiter of waiters) if (heard.length >= waiter.n) waiter.resolve();
    });
    await heardCount(1);
    // A later status arrives after the kept one, and the kept one only once.
    await invoke('test_emit', { event: 'gateway-status', payload: '正在等待 Gateway 就绪...' });
    await heardCount(2);
    await report({ kind: 'late', heard });
  )JS"));

  HarnessProcess harness({.url = gateway.origin() + "/late.html", .gateway_port = gateway.port()});
  const auto late = gateway.wait_for_report("late", kPageWait);
  ASSERT_TRUE(late) << diagnosis(gateway, harness);
  EXPECT_EQ(late->at("heard"), (json{"启动失败: 配置文件无效", "正在等待 Gateway 就绪..."}));
}

// The shell counts an event as answered once the page's listeners have
// dealt with it (a sender such as the terminal paces itself by that): after
// the promise a listener returned has settled, at once when nothing listens,
// and, for a page that never answers, once that page has been replaced.
TEST(GtkShellE2e, EventAnswersWaitForTheListenersPromisesOrTheNextPage) {
  LoopbackHttpServer gateway;
  gateway.set_page("/answers.html", page(R"JS(
    const invoke = bridge.core.invoke;
    const until = async (check) => { while (!check()) await new Promise((resolve) => setTimeout(resolve, 20)); };
    await invoke('test_emit_answered', { event: 'unheard-event', payload: { n: 1 } });
    let release = null;
    await bridge.event.listen('slow-event', () => new Promise((resolve) => { release = resolve; }));
    await invoke('test_emit_answered', { event: 'slow-event', payload: { n: 2 } });
    await until(() => release);
    await invoke('test_report', { line: { kind: 'releasing' } });
    release();
    await invoke('test_wait_log', { fragment: '[Harness] answered slow-event' });
    let stuck = false;
    await bridge.event.listen('stuck-event', () => { stuck = true; return new Promise(() => {}); });
    await invoke('test_emit_answered', { event: 'stuck-event', payload: { n: 3 } });
    await until(() => stuck);
    await invoke('test_report', { line: { kind: 'leaving' } });
    location.href = '/next.html';
  )JS"));
  gateway.set_page("/next.html", page("await bridge.core.invoke('test_report', { line: { kind: 'next-page' } });"));

  HarnessProcess harness({.url = gateway.origin() + "/answers.html", .gateway_port = gateway.port()});
  ASSERT_TRUE(harness.wait_for_output("next-page", kPageWait)) << diagnosis(gateway, harness);
  // The stuck listener's answer is given when the next page commits, before
  // that page runs anything.
  std::vector<std::string> order;
  for (const json& line : harness.output()) {
    const std::string kind = line.value("kind", "");
    if (kind == "answered") order.push_back("answered " + line["event"].get<std::string>());
    else if (kind != "harness-started") order.push_back(kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"answered unheard-event", "releasing", "answered slow-event", "leaving",
                                             "answered stuck-event", "next-page"}))
      << diagnosis(gateway, harness);
}

// The bytes LeakSanitizer reports as leaked in `log`; 0 without a report.
long long leaked_bytes(const std::string& log) {
  static constexpr std::string_view kSummary = "SUMMARY: LeakSanitizer: ";
  const auto at = log.find(kSummary);
  return at == std::string::npos ? 0 : std::stoll(log.substr(at + kSummary.size()));
}

// Events sent one after another, each once the page answered the one before
// (as the terminal's output goes), leave nothing behind in the shell: its
// own memory is the same after thousands of them as before (each used to
// keep its payload for good), and LeakSanitizer, whose allocator the harness
// runs with here, finds nothing of them that is no longer referenced, here
// or in any library the event path calls.
TEST(GtkShellE2e, EventsToThePageLeaveNothingBehind) {
  constexpr int kWarmUp = 200;
  constexpr int kEvents = 3000;
  constexpr int kBytes = 4096;
  LoopbackHttpServer gateway;
  gateway.set_page("/paced.html", page(R"JS(
    let received = 0;
    await bridge.event.listen('paced-event', () => { received += 1; });
    const flood = (count) => bridge.core.invoke('test_emit_many', { event: 'paced-event', count, bytes: )JS" +
                                       std::to_string(kBytes) + R"JS( });
    await flood()JS" + std::to_string(kWarmUp) + R"JS();
    await report({ kind: 'warm' });
    while (!(await fetch('/go')).ok) await new Promise((resolve) => setTimeout(resolve, 50));
    await flood()JS" + std::to_string(kEvents) + R"JS();
    await report({ kind: 'flooded', received });
    await bridge.core.invoke('test_quit', {});
  )JS"));
  HarnessProcess harness({.program = BRIMVALE_SHELL_HARNESS_LEAK_CHECK,
                          .url = gateway.origin() + "/paced.html",
                          .gateway_port = gateway.port(),
                          .environment = {{"LSAN_OPTIONS", "exitcode=0:max_leaks=20"}}});
  const auto started = harness.wait_for_output("harness-started", kPageWait);
  ASSERT_TRUE(started) << harness.log_text();
  const pid_t pid = started->at("pid").get<pid_t>();
  ASSERT_TRUE(gateway.wait_for_report("warm", kPageWait)) << diagnosis(gateway, harness);
  const auto before = smaps_rollup_kib(pid, "Pss_Anon");
  ASSERT_TRUE(before);
  gateway.set_page("/go", "go");
  const auto flooded = gateway.wait_for_report("flooded", kPageWait);
  ASSERT_TRUE(flooded) << diagnosis(gateway, harness);
  const auto after = smaps_rollup_kib(pid, "Pss_Anon");
  ASSERT_TRUE(after);
  EXPECT_EQ(flooded->at("received"), kWarmUp + kEvents);
  // A tenth of the payloads' 12 MB at most.
  EXPECT_LT((*after - *before) * 1024, kEvents * kBytes / 10) << *before << " KiB before, " << *after << " after";
  ASSERT_TRUE(harness.wait_for_exit(kPageWait)) << harness.log_text();
  // What the windowing libraries leave at any run is some 10 KiB; a record
  // of a few words lost per event would add several times that.
  EXPECT_LT(leaked_bytes(harness.log_text()), kEvents * 16LL) << harness.log_text();
}

// A notification server that never answers: the page's notification and
// the next call are answered at once (showing it is a D-Bus call that would
// otherwise hold the main loop until D-Bus gives up).
TEST(GtkShellE2e, ASilentNotificationServerFreezesNothing) {
  LoopbackHttpServer gateway;
  gateway.set_page("/notify.html", page(R"JS(
    const invoke = bridge.core.invoke;
    const noted = settle(invoke('plugin:notification|notify', { options: { title: 'T', body: 'B' } }));
    await report({ kind: 'responsive', echo: await settle(invoke('test_echo', { value: 1 })), notified: await noted });
  )JS"));
  HarnessProcess harness({.url = "http://127.0.0.1:" + std::to_string(gateway.port()) + "/notify.html",
                          .gateway_port = gateway.port(),
                          .silent_notification_server = true});
  // D-Bus gives up on a call after 25 s: a main loop blocked by the call
  // answers no sooner. Counted from the server's first dropped call, so a
  // slow page load under load does not count.
  ASSERT_TRUE(harness.wait_for_log("silent notification server: dropped", kPageWait)) << diagnosis(gateway, harness);
  const auto responsive = gateway.wait_for_report("responsive", 20s);
  ASSERT_TRUE(responsive) << diagnosis(gateway, harness);
  EXPECT_EQ(responsive->at("echo"), (json{{"ok", true}, {"value", 1}}));
  EXPECT_EQ(responsive->at("notified").at("ok"), true);
}

// A click of the left button at the centre of the window of class
// com.brimvale.desktop on `server`'s display, as the user's.
bool click_window_centre(const XServer& server) {
  posix::SpawnOptions click;
  click.program = "xdotool";
  click.args = {"search", "--onlyvisible", "--class", "com.brimvale.desktop", "mousemove", "--window", "%1",
                "600", "400", "click", "1"};
  click.environment = {{"DISPLAY", ":" + std::to_string(server.display)}, {"XAUTHORITY", server.authority_file}};
  auto clicked = posix::run_and_capture(click);
  return clicked && clicked->status.success();
}

// The page waits for the test's go (/go) before it reports where it is.
constexpr std::string_view kReportWhenToldPage = R"JS(
    while (!(await fetch('/go')).ok) await new Promise((resolve) => setTimeout(resolve, 50));
    await report({ kind: 'where', href: location.href, marker: window.__marker, loads });
)JS";

// The user's click on the gateway page's link to another port on this
// machine leaves the window where it is and hands the address to the
// system browser; a script's navigation there is refused without one.
TEST(GtkShellE2e, ALinkToAnotherLoopbackPortOpensInTheBrowserAndTheWindowStays) {
  LoopbackHttpServer gateway;
  LoopbackHttpServer other;
  other.set_page("/landing", page("await report({ kind: 'landed' });"));
  const std::string target = other.origin() + "/landing";
  gateway.set_page("/link.html",
                   page(R"JS(
    window.__marker = 'still-here';
    const loads = 1;
    location.href = ')JS" + target + R"JS(?scripted';
    await report({ kind: 'ready' });
)JS" + std::string(kReportWhenToldPage),
                        "<a href=\"" + target + "\" style=\"position:fixed;inset:0;display:block\">link</a>"));

  HarnessProcess harness({.url = gateway.origin() + "/link.html", .gateway_port = gateway.port()});
  ASSERT_TRUE(gateway.wait_for_report("ready", kPageWait)) << diagnosis(gateway, harness);
  ASSERT_TRUE(harness.wait_for_log("[Navigation] 阻止导航到: " + target + "?scripted", kPageWait))
      << harness.log_text();
  const auto server = harness.x_server();
  ASSERT_TRUE(server) << "no X server found";
  ASSERT_TRUE(click_window_centre(*server));
  ASSERT_TRUE(harness.wait_for_log("[Navigation] 在系统浏览器中打开: " + target, kPageWait)) << harness.log_text();
  gateway.set_page("/go", "go");
  const auto where = gateway.wait_for_report("where", kPageWait);
  ASSERT_TRUE(where) << diagnosis(gateway, harness);
  EXPECT_EQ(where->at("href"), gateway.origin() + "/link.html");
  EXPECT_EQ(where->at("marker"), "still-here");
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
  // xdg-open was started before the line was written; it records as it runs.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       harness.opened_in_browser().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(harness.opened_in_browser(), std::vector<std::string>{target});
  EXPECT_EQ(other.reports(), std::vector<json>{});
}

// A reload once the gateway's port is no longer trusted (a stop; a squatter
// may hold the port by now) does not load it again: the page would get the
// token from its address.
TEST(GtkShellE2e, AReloadAfterTrustIsWithdrawnDoesNotLoadTheOrigin) {
  LoopbackHttpServer gateway;
  gateway.set_page("/reload.html", page(R"JS(
    window.__marker = 'still-here';
    const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
    sessionStorage.setItem('loads', String(loads));
    await bridge.core.invoke('test_set_gateway_port', { port: 0 });
    location.reload();
)JS" + std::string(kReportWhenToldPage)));

  HarnessProcess harness({.url = gateway.origin() + "/reload.html#token=reload-secret", .gateway_port = gateway.port()});
  ASSERT_TRUE(harness.wait_for_log("[Navigation] 阻止导航到: " + gateway.origin() + "/reload.html", kPageWait))
      << harness.log_text();
  gateway.set_page("/go", "go");
  const auto where = gateway.wait_for_report("where", kPageWait);
  ASSERT_TRUE(where) << diagnosis(gateway, harness);
  EXPECT_EQ(where->at("marker"), "still-here");
  EXPECT_EQ(where->at("loads"), 1);
  EXPECT_EQ(harness.log_text().find("reload-secret"), std::string::npos);
  EXPECT_EQ(harness.opened_in_browser(), std::vector<std::string>{});
}

TEST(GtkShellE2e, NavigationToForeignHostIsRefusedAndPageStays) {
  LoopbackHttpServer gateway;
  gateway.set_page("/navigate.html", page(R"JS(
    window.__marker = 'still-here';
    const logged = settle(bridge.core.invoke('test_wait_log', { fragment: '[Navigation] 阻止导航到' }));
    location.href = 'http://foreign.example/landing#token=nav-secret-123';
    const line = await logged;
    await report({ kind: 'navigation', line, href: location.href, marker: window.__marker });
  )JS"));

  HarnessProcess harness({.url = gateway.origin() + "/navigate.html", .gateway_port = gateway.port()});
  const auto navigation = gateway.wait_for_report("navigation", kPageWait);
  ASSERT_TRUE(navigation) << diagnosis(gateway, harness);
  EXPECT_EQ(navigation->at("href"), gateway.origin() + "/navigate.html");
  EXPECT_EQ(navigation->at("marker"), "still-here");
  ASSERT_EQ(navigation->at("line").at("ok"), true) << navigation->dump();
  const std::string line = navigation->at("line").at("value");
  EXPECT_NE(line.find(" WARN "), std::string::npos) << line;
  EXPECT_NE(line.find("[Navigation] 阻止导航到: http://foreign.example/landing#token="), std::string::npos) << line;
  EXPECT_EQ(line.find("nav-secret-123"), std::string::npos) << line;
  EXPECT_EQ(harness.log_text().find("nav-secret-123"), std::string::npos);
}

}  // namespace
}  // namespace brimvale::testing

// The gateway URL, the navigation of the window, the tray items and the
// notifications, through FakeShell.
#include "gateway/navigation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/config/dashboard_url.h"
#include "commands/config/gateway_token.h"
#include "fake_shell.h"
#include "supervisor_test_support.h"
#include "gateway/notifications.h"
#include "gateway/tray_status.h"
#include "support/log.h"
#include "utils/shell/session_token.h"

namespace brimvale::gateway {
namespace {

namespace sandbox = ::brimvale::testing;

// Checks how the dashboard URL is built and escaped, how the window is navigated with debouncing,
// and the tray, status and notification calls, all through a FakeShell. The shell's fail_eval and
// fail_emit flags make it refuse scripts or events, to show how those calls handle failure. The
// Navigation fixture registers a GatewayManager because navigate_webview_to_gateway keeps its last
// URL there as the debounce key. UrlCase rows pair an optional token with the exact URL expected.
struct UrlCase {
  const char* name;
  std::optional<std::string> token;
  std::string expected;
};

// No token and an empty token both give the bare URL with its trailing slash. The characters A-Z,
// a-z, 0-9 and "-._~" pass through unchanged. Any other byte becomes an uppercase %XX, so "é" (two
// UTF-8 bytes) becomes %C3%A9.
TEST(BuildDashboardUrl, PercentEncodesEveryByteOutsideTheUnreservedSet) {
  const std::vector<UrlCase> cases = {
      {"no token", std::nullopt, "http://127.0.0.1:28789/"},
      {"empty token", "", "http://127.0.0.1:28789/"},
      {"unreserved stays", "AZaz09-._~", "http://127.0.0.1:28789/#token=AZaz09-._~"},
      {"plus", "a+b", "http://127.0.0.1:28789/#token=a%2Bb"},
      {"slash", "a/b", "http://127.0.0.1:28789/#token=a%2Fb"},
      {"equals", "a=b", "http://127.0.0.1:28789/#token=a%3Db"},
      {"space", "a b", "http://127.0.0.1:28789/#token=a%20b"},
      {"e acute as its UTF-8 bytes", "é", "http://127.0.0.1:28789/#token=%C3%A9"},
      {"hash and percent", "#%", "http://127.0.0.1:28789/#token=%23%25"},
  };
  for (const auto& c : cases) {
    // The string_view points into the case's own string, which lives until the end of the loop
    // body.
    const auto token = c.token ? std::optional<std::string_view>(*c.token) : std::nullopt;
    EXPECT_EQ(build_dashboard_url("127.0.0.1", 28789, token), c.expected) << c.name;
  }
  EXPECT_EQ(build_dashboard_url("localhost", 80, std::nullopt), "http://localhost:80/");
}

TEST(NavigationScript, CarriesTheUrlOnlyAsAJsonStringLiteral) {
  EXPECT_EQ(navigation_script("http://127.0.0.1:1/#token=ab").value(),
            "window.location.href = \"http://127.0.0.1:1/#token=ab\";");
  // Nothing can close the literal or break the line.
  EXPECT_EQ(navigation_script("a\";alert(1)//\n\xe2\x80\xa8").value(),
            "window.location.href = \"a\\\";alert(1)//\\n\\u2028\";");
}

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    // make returns both the handle that the code under test uses and the shell that records what
    // it did.
    auto [app, shell] = sandbox::FakeShell::make();
    app_ = std::make_unique<shell::AppHandle>(app);
    shell_ = shell;
    manager_ = std::make_shared<GatewayManager>(Timing::for_testing(40000, 1));
    app.manage(manager_);
  }

  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<sandbox::FakeShell> shell_;
  std::shared_ptr<GatewayManager> manager_;
};

// The event payload and the script carry the full token, and the same URL is stored as the last
// navigation. Any later call with that URL is skipped, and no log line may hold the token.
TEST_F(Navigation, SendsTheRealUrlOnceAndLogsItMasked) {
  log::CaptureForTesting logs;
  const std::string token = utils::session_gateway_token();
  const std::string url = fmt::format("http://127.0.0.1:28790/#token={}", token);

  navigate_webview_to_gateway(*app_, 28790);
  const auto ready = shell_->events_named("gateway-ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload, url);
  EXPECT_EQ(shell_->scripts(), std::vector<std::string>{fmt::format("window.location.href = \"{}\";", url)});
  EXPECT_EQ(manager_->get_last_nav_url(), url);
  EXPECT_TRUE(logs.contains("[Gateway] navigate_webview_to_gateway: JS 导航已执行"));

  // The same URL again: only the debounce line.
  navigate_webview_to_gateway(*app_, 28790);
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  EXPECT_EQ(shell_->scripts().size(), 1u);
  EXPECT_TRUE(logs.contains_fragment("[Gateway] navigate_webview_to_gateway: 防抖跳过 (url="));

  for (const auto& message : logs.messages()) {
    EXPECT_EQ(message.find(token), std::string::npos) << message;
  }
}

// A refused script still leaves the gateway-ready event, because the event is sent first. The last
// URL stays unset, so the next call is not debounced and emits again.
TEST_F(Navigation, ARefusedScriptKeepsTheDebounceKeyEmpty) {
  log::CaptureForTesting logs;
  shell_->fail_eval = true;
  navigate_webview_to_gateway(*app_, 28790);
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 1u);
  EXPECT_TRUE(logs.contains("[Gateway] navigate_webview_to_gateway: JS 导航失败: script refused"));
  EXPECT_EQ(manager_->get_last_nav_url(), std::nullopt);

  // So the next call navigates again.
  shell_->fail_eval = false;
  navigate_webview_to_gateway(*app_, 28790);
  EXPECT_EQ(shell_->events_named("gateway-ready").size(), 2u);
  EXPECT_TRUE(manager_->get_last_nav_url().has_value());
}

// A failing emit must neither throw nor disturb the events already sent. Only the first payload is
// checked.
TEST_F(Navigation, StatusTextsGoToEveryPageAndFailedEmitsAreIgnored) {
  send_gateway_status(*app_, "正在启动 Gateway...");
  shell_->fail_emit = true;
  send_gateway_status(*app_, "lost");
  const auto events = shell_->events_named("gateway-status");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].payload, "正在启动 Gateway...");
}

// Without a registered TrayMenuState, the update does nothing. Once the state is registered,
// running disables start and enables stop and restart, and stopped reverses all three. The status
// item is a disabled label.
TEST(TrayStatus, FollowsTheStateOnlyOnceTheMenuIsRegistered) {
  auto [app, shell] = sandbox::FakeShell::make();
  update_tray_status(app, true);
  EXPECT_TRUE(shell->tray_items().empty());

  app.manage(std::make_shared<TrayMenuState>());
  update_tray_status(app, true);
  auto items = shell->tray_items();
  EXPECT_EQ(items["status"].text, "Gateway: 运行中");
  EXPECT_FALSE(items["start"].enabled);
  EXPECT_TRUE(items["stop"].enabled);
  EXPECT_TRUE(items["restart"].enabled);

  update_tray_status(app, false);
  items = shell->tray_items();
  EXPECT_EQ(items["status"].text, "Gateway: 已停止");
  EXPECT_TRUE(items["start"].enabled);
  EXPECT_FALSE(items["stop"].enabled);
  EXPECT_FALSE(items["restart"].enabled);
  EXPECT_FALSE(items["status"].enabled);
}

// The notification title is the fixed application name, and the body is passed through unchanged.
TEST(Notifications, CarryTheApplicationName) {
  auto [app, shell] = sandbox::FakeShell::make();
  show_desktop_notification(app, "Gateway 已自动重启 (端口 1)");
  ASSERT_EQ(shell->notifications().size(), 1u);
  EXPECT_EQ(shell->notifications()[0].title, "Brimvale桌面版");
  EXPECT_EQ(shell->notifications()[0].body, "Gateway 已自动重启 (端口 1)");
}

// The command answers with localhost and the stored token, percent-encoded. Calling
// get_or_create_gateway_token afterwards returns that same stored token, which is what makes the
// comparison valid.
TEST(DashboardUrlCommand, AnswersLocalhostWithTheStoredTokenAndLogsItMasked) {
  log::CaptureForTesting logs;
  const auto url = config::get_dashboard_url(28790);
  ASSERT_TRUE(url.ok()) << url.error();
  const auto token = config::get_or_create_gateway_token();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(url.value(), "http://localhost:28790/#token=" + config::percent_encode_token(token.value()));
  EXPECT_TRUE(logs.contains("[Dashboard URL] 获取 Dashboard URL..."));
  bool url_line = false;
  for (const auto& message : logs.messages()) {
    if (!message.starts_with("[Dashboard URL]")) continue;
    // Masking is checked by looking for the token's first 8 characters in any "[Dashboard URL]"
    // line.
    EXPECT_EQ(message.find(token.value().substr(0, 8)), std::string::npos) << message;
    url_line = url_line || message.starts_with("[Dashboard URL] ✓ URL: http://localhost:28790/#token=");
  }
  EXPECT_TRUE(url_line);
}

}  // namespace
}  // namespace brimvale::gateway

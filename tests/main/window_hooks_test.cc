#include "main/window_hooks.h"

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "support/log.h"

namespace brimvale::app {
namespace {

// The window stays on its own pages and the trusted gateway's origin; any
// other server on this machine (another user's, at another port) opens in
// the system browser instead of inside the window and its bridge.
TEST(NavigationGuard, KeepsTheWindowOnOwnPagesAndTheTrustedGatewayOnly) {
  using enum NavigationVerdict;
  constexpr std::uint16_t kGateway = 28789;
  struct Case {
    const char* url;
    std::uint16_t gateway_port;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"brimvale://localhost/splash.html", kGateway, kAllow},
      {"brimvale://localhost/index.html", 0, kAllow},
      {"http://127.0.0.1:28789/#token=abc", kGateway, kAllow},
      {"http://LOCALHOST:28789/x", kGateway, kAllow},
      {"http://2130706433:28789/", kGateway, kAllow},  // 127.0.0.1 written as one number
      {"http://0x7f.0.0.1:28789/", kGateway, kAllow},
      // Another port, or no gateway trusted now (a stop, an exit).
      {"http://127.0.0.1:41390/", kGateway, kOpenInBrowser},
      {"http://127.0.0.1:28789/#token=abc", 0, kOpenInBrowser},
      {"http://127.0.0.1/", kGateway, kOpenInBrowser},
      {"https://127.0.0.1:28789/", kGateway, kOpenInBrowser},
      {"http://127.0.0.2:28789/", kGateway, kOpenInBrowser},
      {"http://[::1]:28789/", kGateway, kOpenInBrowser},
      {"http://brimvale.localhost:28789/", kGateway, kOpenInBrowser},
      {"http://asset.localhost/", kGateway, kOpenInBrowser},
      {"http://evil.localhost/", kGateway, kOpenInBrowser},
      // Not this machine, or not a web page.
      {"ws://localhost:28789/", kGateway, kRefuse},
      {"http://127.0.0.1.evil.com:28789/", kGateway, kRefuse},
      {"http://localhost.evil.com:28789/", kGateway, kRefuse},
      {"https://example.com/", kGateway, kRefuse},
      {"about:blank", kGateway, kRefuse},
      {"data:text/html,hi", kGateway, kRefuse},
      {"file:///etc/passwd", kGateway, kRefuse},
      {"file://localhost/etc/passwd", kGateway, kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.url, c.gateway_port), c.verdict) << c.url << " with " << c.gateway_port;
  }
}

// Only the user's click on a link hands another local page to the browser;
// a script's or a frame's navigation, or a reload, is only refused.
TEST(NavigationGuard, OpensOtherLoopbackPagesInTheBrowserOnlyForALinkClickAndLogsWithTheTokenMasked) {
  auto [app, fake] = testing::FakeShell::make();
  log::CaptureForTesting capture("info");
  EXPECT_TRUE(allow_navigation(app, "http://127.0.0.1:28789/#token=secret", 28789, false));
  EXPECT_FALSE(allow_navigation(app, "http://127.0.0.1:41390/clicked", 28789, true));
  EXPECT_FALSE(allow_navigation(app, "http://127.0.0.1:41390/scripted", 28789, false));
  EXPECT_FALSE(allow_navigation(app, "http://127.0.0.1:28789/#token=secret", 0, false));
  EXPECT_FALSE(allow_navigation(app, "HTTPS://Example.com/a#token=secret", 28789, true));
  EXPECT_EQ(fake->opened_paths(), std::vector<std::string>{"http://127.0.0.1:41390/clicked"});
  EXPECT_TRUE(capture.contains("[Navigation] 在系统浏览器中打开: http://127.0.0.1:41390/clicked"));
  EXPECT_TRUE(capture.contains("[Navigation] 阻止导航到: http://127.0.0.1:41390/scripted"));
  EXPECT_TRUE(capture.contains("[Navigation] 阻止导航到: http://127.0.0.1:28789/#token=***"));
  EXPECT_TRUE(capture.contains("[Navigation] 阻止导航到: https://example.com/a#token=***"));
  for (const auto& line : capture.messages()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(ShowMainWindow, UnminimisesShowsAndFocusesInOrder) {
  auto [app, fake] = testing::FakeShell::make();
  on_second_instance(app, "");
  EXPECT_EQ(fake->window_calls(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

// A second start's launch id reaches the window with the focus request, both
// at once and when the request was kept during start-up.
TEST(SecondStartRelay, HandsTheLaunchIdToTheWindow) {
  using Calls = std::vector<std::string>;
  const Calls shown = {"unminimize main", "show main", "focus main launch-id host-42_TIME7"};
  struct Case {
    const char* name;
    std::vector<std::string> early_ids;  // requests before set-up is done
    std::string later_id;                // one request after, when set
    Calls expected;
  };
  const Case cases[] = {
      {"after set-up", {}, "host-42_TIME7", shown},
      {"kept during start-up", {"host-42_TIME7"}, "", shown},
      {"the latest early id wins", {"host-41_TIME6", "host-42_TIME7"}, "", shown},
      {"an early start without an id keeps the other's", {"host-42_TIME7", ""}, "", shown},
  };
  for (const auto& c : cases) {
    auto [app, fake] = testing::FakeShell::make();
    SecondStartRelay relay;
    for (const auto& id : c.early_ids) relay.on_request(id);
    relay.on_setup_done(app);
    if (!c.later_id.empty()) relay.on_request(c.later_id);
    EXPECT_EQ(fake->window_calls(), c.expected) << c.name;
  }
}

// A second start that arrives before set-up is done (no window yet, or a
// start at log-in still to hide it) is shown after set-up's hide; one that
// arrives later is shown at once.
TEST(SecondStartRelay, KeepsAnEarlyRequestUntilSetUpIsDone) {
  auto [app, fake] = testing::FakeShell::make();
  SecondStartRelay relay;
  relay.on_request("");
  relay.on_request("");  // two early starts still show the window once
  EXPECT_TRUE(fake->window_calls().empty());
  (void)app.hide_window(shell::kMainWindow);  // set-up's --minimized hide
  relay.on_setup_done(app);
  EXPECT_EQ(fake->window_calls(),
            (std::vector<std::string>{"hide main", "unminimize main", "show main", "focus main"}));

  relay.on_request("");
  EXPECT_EQ(fake->window_calls().size(), 7u);
}

TEST(SecondStartRelay, ShowsNothingWithoutARequest) {
  auto [app, fake] = testing::FakeShell::make();
  SecondStartRelay relay;
  relay.on_setup_done(app);
  EXPECT_TRUE(fake->window_calls().empty());
}

}  // namespace
}  // namespace brimvale::app

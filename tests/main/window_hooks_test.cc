#include "main/window_hooks.h"

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "support/log.h"

namespace brimvale::app {
namespace {

TEST(NavigationGuard, AllowsOwnPagesAndTheLoopbackGatewayOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"brimvale://localhost/splash.html", true},
      {"http://127.0.0.1:28789/#token=abc", true},
      {"https://127.0.0.1/", true},
      {"ws://localhost:28789/", true},
      {"http://LOCALHOST:1/x", true},
      {"http://2130706433:5/", true},  // 127.0.0.1 written as one number
      {"http://0x7f.0.0.1/", true},
      {"http://asset.localhost/", true},
      {"http://ipc.localhost/", true},
      {"http://brimvale.localhost/", true},
      {"http://127.0.0.1.evil.com/", false},
      {"http://evil.localhost/", false},
      {"http://localhost.evil.com/", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]:28789/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"file:///etc/passwd", false},
      {"file://localhost/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allow_navigation(c.url), c.allowed) << c.url;
}

TEST(NavigationGuard, LogsRefusalsWithTheTokenMasked) {
  log::CaptureForTesting capture("warn");
  EXPECT_FALSE(allow_navigation("HTTPS://Example.com/a#token=secret"));
  EXPECT_TRUE(capture.contains("[Navigation] 阻止导航到: https://example.com/a#token=***"));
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

// Once the gateway ends, its port is anyone's to bind. A program that binds
// it (as another user where the test may switch users) and records every
// request and WebSocket frame it receives must get nothing that holds the
// session token from the client's window: not after a crash, not after the
// tray's stop. The window's page retries on its own schedule (800 ms, then
// 1.7 times longer each time); the squatter listens through its first steps.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "client_session.h"
#include "other_user.h"
#include "stand_in_gateway.h"
#include "test_environment.h"

namespace brimvale::e2e {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr std::string_view kPageLoaded = "[Navigation] 加载完成: http://127.0.0.1:";
constexpr std::string_view kSpawned = "[Gateway] gateway 进程已启动, PID: ";
// The page's first three retries after a hello (800 + 1360 + 2312 ms), with
// room for a slow machine.
constexpr milliseconds kRetrySchedule{9000};

// The squatter of tests/e2e/port_squatter.mjs and what it printed so far.
class Squatter {
 public:
  Squatter(std::uint16_t port, bool other_user) {
    posix::SpawnOptions options;
    options.program = testing::use_stand_in_bundle().real_node.string();
    options.args = {BRIMVALE_PORT_SQUATTER_SCRIPT, std::to_string(port), "127.0.0.1"};
    if (other_user) testing::run_as_other_user(options);
    options.working_dir = "/";
    options.stderr_target = posix::OutputTarget::null();
    auto spawned = posix::spawn(std::move(options));
    EXPECT_TRUE(spawned.ok()) << spawned.error();
    if (spawned.ok()) process_ = std::move(*spawned);
  }
  ~Squatter() {
    if (!process_.owns_pid()) return;
    (void)process_.signal(SIGKILL);
    (void)process_.wait();
  }

  // Reads what it printed within `wait`; answers its records so far.
  const std::string& read(milliseconds wait) {
    if (!process_.owns_pid()) return said_;
    pollfd entry{process_.stdout_fd(), POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(process_.stdout_fd(), buffer, sizeof buffer);
      if (got <= 0) break;
      said_.append(buffer, static_cast<std::size_t>(got));
      wait = milliseconds(0);
    }
    return said_;
  }

  bool listening() {
    const auto until = std::chrono::steady_clock::now() + milliseconds(20000);
    while (read(milliseconds(200)).find(R"({"listening":true})") == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return true;
  }

 private:
  posix::ChildProcess process_;
  std::string said_;
};

enum class Ending { kCrash, kTrayStop };

class TokenSquatter : public SessionTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(TokenSquatter, GetsNoFrameHoldingTheToken) {
  Launch launch;
  launch.command = {client_executable().string()};
  // SIGUSR2 clicks the tray's stop item.
  launch.environment = {{"BRIMVALE_TEST_SIGNAL_ITEM", "stop"}};
  auto client = ClientSession::launch(*ports_, launch);
  ASSERT_NE(client, nullptr);
  const auto spawned = client->wait_for_line(kSpawned);
  ASSERT_TRUE(spawned);
  const std::string pid_text = spawned->substr(spawned->find(kSpawned) + kSpawned.size());
  const pid_t gateway = std::stoi(pid_text);
  const std::string port = pid_text.substr(pid_text.rfind("端口: ") + std::string_view("端口: ").size());
  ASSERT_TRUE(client->wait_for_line(std::string(kPageLoaded) + port + "/"));
  const json config = json::parse(testing::read_text_file(testing::state_dir() / "brimvale.json"), nullptr, false);
  const std::string token = config["gateway"]["auth"]["token"].get<std::string>();
  ASSERT_GE(token.size(), 16u);

  // Connected or still connecting, the page retries to the port either way.
  ASSERT_TRUE(client->wait_for_line("[Tray] status = Gateway: 运行中"));

  const std::size_t before_end = client->lines().size();
  if (GetParam() == Ending::kCrash) {
    ASSERT_EQ(::kill(gateway, SIGKILL), 0);
  } else {
    ASSERT_TRUE(client->signal_client(SIGUSR2));
    ASSERT_TRUE(client->wait_for_line("[Gateway] gateway 进程已停止", kStartTimeout, before_end));
  }
  const bool other_user = testing::can_switch_users();
  Squatter squatter(static_cast<std::uint16_t>(std::stoi(port)), other_user);
  ASSERT_TRUE(squatter.listening()) << squatter.read(milliseconds(0));

  // Through the page's first retries, or until the token shows up.
  const auto until = std::chrono::steady_clock::now() + kRetrySchedule;
  while (std::chrono::steady_clock::now() < until && squatter.read(milliseconds(200)).find(token) == std::string::npos) {
  }
  const std::string& received = squatter.read(milliseconds(0));
  EXPECT_EQ(received.find(token), std::string::npos) << "the squatter (" << (other_user ? "another user" : "this user")
                                                     << ") received the token:\n" << received;
  EXPECT_EQ(received.find("\"connect\""), std::string::npos) << received;

  // After a crash the client starts a gateway of its own on another port and
  // the window follows it there, never to the squatter's.
  if (GetParam() == Ending::kCrash) {
    const auto moved = client->wait_for_line(kPageLoaded, kStartTimeout, before_end);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->find(std::string(kPageLoaded) + port + "/"), std::string::npos) << *moved;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, TokenSquatter, ::testing::Values(Ending::kCrash, Ending::kTrayStop),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param == Ending::kCrash ? "AfterACrash" : "AfterTheTraysStop";
                         });

}  // namespace
}  // namespace brimvale::e2e

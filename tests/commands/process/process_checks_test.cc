// The process checks: version, port and installation, against the stand-in
// gateway's command-line mode and real loopback sockets.
#include "commands/process/process_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::process_commands {
namespace {

// The scenarios file tells the gateway command line what to print for matching arguments. The
// version comes back trimmed, and a nonzero exit gives nullopt plus a logged reason.
TEST(ProcessChecks, VersionIsTrimmedAndNullOnFailure) {
  testing::use_stand_in_bundle();
  testing::write_scenarios(R"({"cli": [{"match": ["--version"], "stdout": "  9.8.7 \n", "exitCode": 0}]})");
  EXPECT_EQ(get_brimvale_version(), "9.8.7");
  testing::write_scenarios(R"({"cli": [{"match": ["--version"], "stderr": "broken", "exitCode": 3}]})");
  log::CaptureForTesting logs;
  EXPECT_EQ(get_brimvale_version(), std::nullopt);
  EXPECT_TRUE(logs.contains_fragment("[进程检查] 获取版本失败: "));
}

// The manager is given free_port as the gateway's port. For any other port, check_port_in_use
// answers by trying a connection.
TEST(ProcessChecks, OtherPortsAreCheckedByConnecting) {
  auto [app, shell] = testing::FakeShell::make();
  const auto free_port = testing::free_loopback_port();
  app.manage(std::make_shared<gateway::GatewayManager>(gateway::Timing::for_testing(free_port, 1)));

  // A port nobody listens on (not the gateway's own) is free.
  const auto other = testing::free_loopback_port();
  // Two calls may hand out the same port, and the check below needs one that is not the gateway's.
  ASSERT_NE(other, free_port);
  EXPECT_FALSE(check_port_in_use(app, other));

  // A real listener makes it taken.
  posix::SpawnOptions options;
  options.program = "python3";
  // Binding port 0 lets the kernel pick a free port. The script prints it, then keeps the socket
  // listening while blocked on stdin and then asleep.
  options.args = {"-c",
                  "import socket,sys\n"
                  "s=socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
                  "print(s.getsockname()[1], flush=True); sys.stdin.read(); import time; time.sleep(60)\n"};
  auto listener = posix::spawn(options);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::string digits;
  char c = 0;
  while (::read(listener->stdout_fd(), &c, 1) == 1 && c != '\n') digits += c;
  const auto port = static_cast<std::uint16_t>(std::stoi(digits));
  EXPECT_TRUE(check_port_in_use(app, port));
  // The listener would otherwise live up to a minute. Killing its group ends it, and wait reaps
  // it.
  listener->signal_group(SIGKILL);
  listener->wait();
}

// For the gateway's own port, the answer comes from the command line's health command, not a
// socket. No listener exists, yet exit 0 gives true and exit 1 false.
TEST(ProcessChecks, GatewayPortIsCheckedByTheHealthCommand) {
  testing::use_stand_in_bundle();
  auto [app, shell] = testing::FakeShell::make();
  const auto port = testing::free_loopback_port();
  app.manage(std::make_shared<gateway::GatewayManager>(gateway::Timing::for_testing(port, 1)));
  testing::write_scenarios(R"({"cli": [{"match": ["health"], "stdout": "ok", "exitCode": 0}]})");
  EXPECT_TRUE(check_port_in_use(app, port));
  testing::write_scenarios(R"({"cli": [{"match": ["health"], "stderr": "down", "exitCode": 1}]})");
  EXPECT_FALSE(check_port_in_use(app, port));
}

// Installed needs both the bundle's entry script and the runtime beside it. Without the variable,
// both are logged as false.
TEST(ProcessChecks, InstalledNeedsTheEntryAndTheRuntime) {
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  log::CaptureForTesting logs;
  EXPECT_FALSE(check_brimvale_installed());
  EXPECT_TRUE(logs.contains("[进程检查] 生产模式下 bundle 不可用 (bundle_ok=false, node_ok=false)"));

  const auto bundle = testing::use_stand_in_bundle();
  EXPECT_TRUE(check_brimvale_installed());
  EXPECT_TRUE(logs.contains("[进程检查] Brimvale 可用 (bundle 模式)"));

  // A package directory without an entry script is not installed.
  const auto empty_bundle = testing::sandbox_dir() / "other" / "gateway-bundle";
  std::filesystem::create_directories(empty_bundle);
  testing::set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", empty_bundle.string());
  EXPECT_FALSE(check_brimvale_installed());
}

}  // namespace
}  // namespace brimvale::process_commands

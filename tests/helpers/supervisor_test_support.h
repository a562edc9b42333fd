// Helpers for the supervisor's tests: a port range of this test process's
// own (never the real 28700-28789), a tiny TCP server that answers one
// connection with given bytes, and a fixture that runs the stand-in gateway.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "gateway/gateway_manager.h"
#include "platform/posix/process.h"
#include "platform/posix/sockets.h"

namespace brimvale::gateway::testing {

// Short timings over `count` consecutive ports that were all free a moment
// ago, below the ephemeral range and away from the real gateway ports.
Timing timing_with_own_ports(std::uint16_t count = 6);

// Accepts connections on 127.0.0.1 (any port) and answers each with `reply`
// in one write, then closes it, or keeps it open (`hang`) until the server
// ends. Remembers the last request it read.
class TinyServer {
 public:
  TinyServer(std::string reply, bool hang = false);
  ~TinyServer();
  std::uint16_t port() const { return port_; }
  std::string last_request() const;

 private:
  void serve();
  std::string reply_;
  bool hang_;
  posix::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// A FakeShell application with a GatewayManager over this test's own port
// and a TrayMenuState, from an empty state directory (also when several
// cases share one process); the gateway is stopped after each case.
class SupervisedAppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<brimvale::testing::FakeShell> shell_;
  std::shared_ptr<GatewayManager> manager_;
  std::uint16_t port_ = 0;
};

// The sandbox's stand-in bundle with a configuration file (so discovery
// scans), and a manager over this test's own ports.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a stand-in gateway that the manager does not know of, on `port`.
  posix::ChildProcess start_foreign_gateway(std::uint16_t port);
  // Waits (bounded) until `port` answers "/ready".
  bool wait_ready(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  std::filesystem::path state_dir() const;
  std::filesystem::path foreign_log(std::uint16_t port) const;

  Timing timing;
  std::unique_ptr<GatewayManager> manager;
  std::vector<posix::ChildProcess> foreign;
};

// Starts a stand-in gateway that no manager knows of (with the command line
// a client builds, as another client instance would), on `port`, in the
// sandbox's state directory; its output goes to foreign_gateway_log(port).
posix::ChildProcess spawn_foreign_gateway(std::uint16_t port);
std::filesystem::path foreign_gateway_log(std::uint16_t port);

// Polls `predicate` until it holds or `timeout` passes (for states of other
// processes, which give us no signal to wait on).
bool eventually(const std::function<bool()>& predicate,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace brimvale::gateway::testing

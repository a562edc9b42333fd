#include "supervisor_test_support.h"

#include <signal.h>
#include <unistd.h>


#include "gateway/probes.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "gateway/tray_status.h"
#include "port_range.h"
#include "stand_in_gateway.h"
#include "test_environment.h"
#include "utils/shell/paths.h"

namespace brimvale::gateway::testing {

namespace fs = std::filesystem;

// Each call reserves a new block, held until the process ends, so two managers in one process also
// get disjoint ports.
Timing timing_with_own_ports(std::uint16_t count) {
  const auto& ports = brimvale::testing::reserve_ports_for_process(count);
  return Timing::for_testing(ports.low(), count);
}

// Listening on port 0 lets the kernel pick the port, and port_ is read back before the thread
// starts, so port() is ready when the constructor returns.
TinyServer::TinyServer(std::string reply, bool hang) : reply_(std::move(reply)), hang_(hang) {
  auto listener = posix::listen_tcp("127.0.0.1", 0);
  EXPECT_TRUE(listener.ok()) << listener.error();
  listener_ = std::move(*listener);
  port_ = posix::local_port(listener_).value_or(0);
  // Started last, after every member that serve reads has been set.
  thread_ = std::thread([this] { serve(); });
}

TinyServer::~TinyServer() {
  // serve checks the flag between accept waits of 20 ms, so join returns soon after any request in
  // progress is done.
  stopping_ = true;
  thread_.join();
}

std::string TinyServer::last_request() const {
  // Copied under the lock because serve's thread writes request_.
  std::lock_guard lock(mutex_);
  return request_;
}

void TinyServer::serve() {
  // Held connections stay open until serve returns, which happens only when the server is
  // destroyed.
  std::vector<posix::Socket> held;
  while (!stopping_) {
    // The short accept wait lets the loop see stopping_ often.
    auto connection = posix::accept_connection(listener_, std::chrono::milliseconds(20));
    if (!connection) continue;
    (void)posix::set_receive_timeout(*connection, std::chrono::milliseconds(500));
    std::string request;
    // Reads up to the blank line that ends HTTP headers; no body is read. A closed or timed-out
    // connection ends the read with whatever has arrived.
    while (request.find("\r\n\r\n") == std::string::npos) {
      auto chunk = posix::receive_once(*connection, 512);
      if (!chunk || chunk->empty()) break;
      request += *chunk;
    }
    {
      std::lock_guard lock(mutex_);
      request_ = request;
    }
    // An empty reply sends nothing, so the client gets no bytes back at all.
    if (!reply_.empty()) (void)posix::send_all(*connection, reply_);
    // Without hang, the connection's socket goes out of scope at the end of this pass.
    if (hang_) held.push_back(std::move(*connection));
  }
}

void SupervisorTest::SetUp() {
  brimvale::testing::use_stand_in_bundle();
  // The configuration file must exist before the manager is built, so that discovery scans.
  brimvale::testing::write_text_file(state_dir() / "brimvale.json", "{}");
  // Six ports by default, from a block of this process's own.
  timing = timing_with_own_ports();
  manager = std::make_unique<GatewayManager>(timing);
}

void SupervisorTest::TearDown() {
  if (manager) {
    // The child is read and killed under the manager's own mutex.
    std::lock_guard lock(manager->child_mutex);
    if (manager->child && !manager->child->reaped()) {
      // The whole process tree is killed, then wait reaps the child, so nothing it started
      // outlives the case.
      posix::signal_process_tree(manager->child->pid(), SIGKILL);
      manager->child->wait();
    }
  }
  // Gateways the test pushed into foreign are killed the same way.
  for (auto& child : foreign) {
    if (!child.reaped()) {
      posix::signal_process_tree(child.pid(), SIGKILL);
      child.wait();
    }
  }
}

fs::path SupervisorTest::state_dir() const { return brimvale::testing::state_dir(); }

posix::ChildProcess SupervisorTest::start_foreign_gateway(std::uint16_t port) { return spawn_foreign_gateway(port); }

posix::ChildProcess spawn_foreign_gateway(std::uint16_t port) {
  // Lays the bundle out again, which also sets BRIMVALE_GATEWAY_BUNDLE_DIR once more.
  auto bundle = brimvale::testing::use_stand_in_bundle();
  posix::SpawnOptions options;
  options.program = bundle.node_path.string();
  // The command line a client builds: only such a gateway may be adopted.
  options.args = gateway_arguments((bundle.bundle_dir / "brimvale.mjs").string(), port, "loopback");
  options.environment = {{"BRIMVALE_STATE_DIR", brimvale::testing::state_dir().string()}};
  // Its output is kept for the failure message of wait_ready.
  options.stdout_target = posix::OutputTarget::append_to(foreign_gateway_log(port));
  options.stderr_target = posix::OutputTarget::append_to(foreign_gateway_log(port));
  auto child = posix::spawn(std::move(options));
  EXPECT_TRUE(child.ok()) << child.error();
  return std::move(*child);
}

bool SupervisorTest::wait_ready(std::uint16_t port, std::chrono::milliseconds timeout) {
  bool ready = eventually([port] { return is_ready(port, "/ready", false, 200, 500); }, timeout);
  if (!ready) ADD_FAILURE() << "stand-in on " << port << ":\n" << brimvale::testing::read_text_file(foreign_log(port));
  return ready;
}

fs::path SupervisorTest::foreign_log(std::uint16_t port) const { return foreign_gateway_log(port); }

fs::path foreign_gateway_log(std::uint16_t port) {
  return brimvale::testing::sandbox_dir() / ("foreign-" + std::to_string(port) + ".log");
}

// Checks every 20 ms. The last check after the deadline means a predicate that turns true just at
// the end still counts, and a zero timeout still checks once.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

void SupervisedAppTest::SetUp() {
  // Cases of one process share the sandbox, so the state directory is wiped before each case.
  std::filesystem::remove_all(brimvale::testing::state_dir());
  auto [app, shell] = brimvale::testing::FakeShell::make();
  app_ = std::make_unique<shell::AppHandle>(app);
  shell_ = shell;
  // A single port, kept in port_ as the timing's default port for the cases to use.
  const Timing timing = timing_with_own_ports(1);
  port_ = timing.default_port;
  manager_ = std::make_shared<GatewayManager>(timing);
  // The app and manager_ share the manager, so TearDown can still reach it.
  app.manage(manager_);
  app.manage(std::make_shared<TrayMenuState>());
}

// Runs after every case, failed or not, and stops the gateway through the same manager the app
// used.
void SupervisedAppTest::TearDown() { stop_gateway_process(*manager_); }

}  // namespace brimvale::gateway::testing

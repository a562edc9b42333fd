// The probes against real loopback sockets: the HTTP/1.0 readiness verdicts,
// the connect test, the listener look-up, and the record's clock stamps.
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gateway/gateway_manager.h"
#include "gateway/probes.h"
#include "platform/posix/listeners.h"
#include "support/log.h"
#include "support/time_format.h"
#include "supervisor_test_support.h"

namespace brimvale::gateway {
namespace {

using testing::TinyServer;

// Tests the gateway probes against TinyServer loopback listeners, each of which replies with a
// fixed byte string or hangs, and checks both the verdicts and the debug lines they leave. Fixed
// text tables test the /proc/net/tcp and netstat parsers. A spawned gateway tests adoption of an
// external listener. An overridden wall clock tests the ready clock. Each ReadyCase holds a reply,
// whether the server hangs, the expected verdict, and a log fragment whose {} is filled with the
// port.
struct ReadyCase {
  const char* name;
  std::string reply;
  bool hang;
  bool expected;
  const char* log_fragment;  // a debug line the verdict leaves
};

// is_ready sends an HTTP/1.0 GET with a Host header and decides on the first 32 bytes. "200" at
// offset 22 of a 302 reply counts as ready. At offset 34 it is not seen. Replies of 11 or 0 bytes
// are too short, and a reply that does not start with HTTP is rejected.
TEST(IsReady, VerdictsOnTheFirst32Bytes) {
  const std::vector<ReadyCase> cases = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, true, "[Gateway] is_ready: /ready 返回 200"},
      {"503", "HTTP/1.1 503 Service Unavailable\r\n\r\n", false, false,
       "尚未就绪 (端口 {}): \"HTTP/1.1 503 Service\""},
      {"11 bytes", "HTTP/1.0 20", false, false, "响应太短 (端口 {}, 11 bytes)"},
      {"closed without data", "", false, false, "响应太短 (端口 {}, 0 bytes)"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2p1 Debian\r\n", false, false, "响应不是 HTTP (端口 {}): \"SSH-2.0"},
      {"200 later within 32 bytes", "HTTP/1.1 302 Found X: 200 yes\r\n\r\n", false, true, "返回 200"},
      {"200 beyond 32 bytes", "HTTP/1.1 302 Found\r\nLocation: /x  200 yes\r\n\r\n", false, false, "尚未就绪"},
      {"hang until the read time-out", "", true, false, "读取响应失败 (端口 {})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    log::CaptureForTesting capture("debug");
    TinyServer server(row.reply, row.hang);
    EXPECT_EQ(is_ready(server.port(), "/ready", true, 500, 300), row.expected);
    // fmt::runtime is needed because the fragment is a runtime string. Fragments without {} come
    // out unchanged.
    std::string fragment = fmt::format(fmt::runtime(row.log_fragment), server.port());
    EXPECT_TRUE(capture.contains_fragment(fragment)) << fragment;
    EXPECT_EQ(server.last_request(),
              fmt::format("GET /ready HTTP/1.0\r\nHost: 127.0.0.1:{}\r\n\r\n", server.port()));
  }
}

TEST(IsReady, ClosedPortFailsAndQuietWhenNotVerbose) {
  // A port reserved by timing_with_own_ports has nothing listening, so each connect is refused.
  auto port = testing::timing_with_own_ports(1).default_port;
  log::CaptureForTesting capture("debug");
  // With verbose false, the same failure leaves no "TCP connect failed" line, and the verbose call
  // that follows does log it.
  EXPECT_FALSE(is_ready(port, "/health", false, 200, 200));
  EXPECT_FALSE(capture.contains_fragment("TCP 连接失败"));
  EXPECT_FALSE(is_ready(port, "/health", true, 200, 200));
  EXPECT_TRUE(capture.contains_fragment(fmt::format("[Gateway] is_ready: TCP 连接失败 (端口 {}): ", port)));
  EXPECT_FALSE(is_port_open(port, Millis(150)));
}

TEST(IsReadyFast, ReportsAClosedPortAndProbesAnOpenOne) {
  Timing timing = testing::timing_with_own_ports(1);
  GatewayManager manager(timing);
  log::CaptureForTesting capture("debug");
  // With nothing listening, is_ready_fast logs "not listening" and returns false. Once
  // manager.port points at a live server, it probes /health.
  EXPECT_FALSE(is_ready_fast(manager));
  EXPECT_TRUE(capture.contains(fmt::format("[Gateway] is_ready_fast: 端口 {} 未监听", timing.default_port)));

  TinyServer server("HTTP/1.1 200 OK\r\n\r\n");
  manager.port = server.port();
  EXPECT_TRUE(is_ready_fast(manager));
  EXPECT_NE(server.last_request().find("GET /health HTTP/1.0"), std::string::npos);
}

TEST(ListeningPid, FindsThisProcessListeningAndNothingOnAFreePort) {
  TinyServer server("");
  // TinyServer listens inside this process, so the owning pid is getpid().
  EXPECT_EQ(listening_pid(server.port()), static_cast<std::uint32_t>(::getpid()));
  Timing timing = testing::timing_with_own_ports(1);
  timing.listener_attempts = 3;
  auto start = std::chrono::steady_clock::now();
  // With 3 attempts on a free port, the result is nullopt, and the time taken covers all 3 retry
  // pauses.
  EXPECT_EQ(wait_listening_pid(timing, timing.default_port), std::nullopt);
  // Every miss is followed by a pause, the last one too.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * timing.listener_retry);
}

TEST(ProcNetTcp, TakesOnlyListeningSocketsOfTheTable) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:7075 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1\n"
      "   1: 0100007F:7075 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4343 1\n"
      "   2: 00000000000000000000000000000000:7075 00000000000000000000000000000000:0000 0A 0:0 0:0 0 0 0 77 1\n"
      "   3: garbage\n";
  // Only state 0A (listening) rows are kept, which are rows 0 and 2. Row 1 (state 01) and the
  // unparsable row are dropped. Hex port 7075 is 28789, and the 32-digit IPv6 address is parsed
  // too.
  auto sockets = posix::parse_proc_net_tcp(table);
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_EQ(sockets[0].port, 28789);
  EXPECT_EQ(sockets[0].inode, 4242u);
  EXPECT_EQ(sockets[0].uid, 1000u);
  EXPECT_EQ(sockets[1].inode, 77u);
}

TEST(NetstatParser, TakesTheListeningLineOfThePort) {
  const std::string output =
      "\r\nActive Connections\r\n\r\n"
      "  Proto  Local Address          Foreign Address        State           PID\r\n"
      "  TCP    127.0.0.1:28789        127.0.0.1:50000        ESTABLISHED     999\r\n"
      "  TCP    127.0.0.1:28789        127.0.0.1:50001        CLOSE_WAIT      998\r\n"
      "  TCP    127.0.0.1:2878         0.0.0.0:0              LISTENING       555\r\n"
      "  TCP    127.0.0.1:28789        0.0.0.0:0              LISTENING       10412\r\n"
      "  TCP    [::1]:28788            [::]:0                 LISTENING       +77\r\n"
      "  TCP    0.0.0.0:28700          0.0.0.0:0              LISTENING       -5\r\n"
      "  TCP    0.0.0.0:28701          0.0.0.0:0              LISTENING       99999999999\r\n";
  struct Row {
    std::uint16_t port;
    std::optional<std::uint32_t> pid;
  };
  // A port must match exactly, so 2878 does not match 28789. Only LISTENING lines count. "+77" is
  // read as 77. A negative pid and one beyond 32 bits give nullopt, as does a port that is absent.
  for (const auto& row : std::vector<Row>{{28789, 10412}, {28788, 77}, {2878, 555}, {28700, std::nullopt},
                                          {28701, std::nullopt}, {28790, std::nullopt}}) {
    EXPECT_EQ(parse_netstat_listening_pid(output, row.port), row.pid) << row.port;
  }
}

TEST(ExternalGatewayAlive, FollowsTheAdoptedListener) {
  Timing timing = testing::timing_with_own_ports(1);
  GatewayManager manager(timing);
  TinyServer server("HTTP/1.1 200 OK\r\n\r\n");
  manager.port = server.port();
  // Not adopted: false, whatever listens.
  EXPECT_FALSE(external_gateway_alive(manager));
  // While not adopted, a listener on the port does not make the gateway alive and gives no pid.
  EXPECT_FALSE(gateway_alive(manager));
  EXPECT_EQ(gateway_pid(manager), std::nullopt);

  // Adopted without a pid: a healthy listener that is no gateway process is
  // not taken.
  manager.adopted = true;
  EXPECT_FALSE(external_gateway_alive(manager));
  EXPECT_EQ(manager.get_adopted_pid(), std::nullopt);
  EXPECT_EQ(gateway_pid(manager), std::nullopt);

  // A gateway as a client starts it is.
  const std::uint16_t port = timing.default_port;
  posix::ChildProcess gateway = testing::spawn_foreign_gateway(port);
  // eventually polls until the spawned gateway answers its health path, because it takes time to
  // start.
  EXPECT_TRUE(testing::eventually([&] { return is_ready(port, "/health", false, 200, 500); }));
  manager.port = port;
  EXPECT_TRUE(external_gateway_alive(manager));
  // A successful check records the listener's pid as the adopted pid, and gateway_pid then reports
  // it.
  EXPECT_EQ(manager.get_adopted_pid(), static_cast<std::uint32_t>(gateway.pid()));
  EXPECT_EQ(gateway_pid(manager), static_cast<std::uint32_t>(gateway.pid()));

  // Adopted with another pid: the listener is someone else.
  manager.set_adopted_pid(1);
  // A stored adopted pid that differs from the listener's pid makes the check fail. The kill and
  // wait that follow only clean up, and their results are ignored.
  EXPECT_FALSE(external_gateway_alive(manager));
  (void)posix::signal_process_tree(gateway.pid(), SIGKILL);
  (void)gateway.wait();
}

TEST(ReadyClock, NothingBeforeReadyThenElapsedAndNeverNegative) {
  GatewayManager manager;
  // A default-constructed manager uses port 28789.
  EXPECT_EQ(manager.port.load(), 28789);
  EXPECT_EQ(ms_since_ready(manager), std::nullopt);
  auto now = time_format::now();
  {
    time_format::ScopedWallClockForTesting clock([now] { return now; });
    mark_ready(manager);
  }
  {
    // Worked value: a clock 1500 ms after the ready stamp gives 1500.
    time_format::ScopedWallClockForTesting clock([now] { return now + std::chrono::milliseconds(1500); });
    EXPECT_EQ(ms_since_ready(manager), 1500);
  }
  {
    time_format::ScopedWallClockForTesting clock([now] { return now - std::chrono::hours(1); });
    EXPECT_EQ(ms_since_ready(manager), 0);  // the clock went back
  }
  {
    // A wall time one hour before the epoch is stored as 0 rather than as a negative number.
    time_format::ScopedWallClockForTesting clock([] { return time_format::WallTime{} - std::chrono::hours(1); });
    mark_ready(manager);
    EXPECT_EQ(manager.last_ready_ms.load(), 0);  // before 1970
  }
}

}  // namespace
}  // namespace brimvale::gateway

// What a start reads and writes outside the gateway's own process: state
// files that are not regular files never hold a start (nor the quit that
// waits for it), and the gateway's daily log goes to a private folder of
// ours, whatever another user planted in the shared temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <vector>

#include "gateway/ownership.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "stand_in_gateway.h"
#include "support/time_format.h"
#include "supervisor_test_support.h"
#include "test_environment.h"
#include "utils/shell/paths.h"

namespace brimvale::gateway {
namespace {

namespace fs = std::filesystem;
using brimvale::testing::read_recording;
using brimvale::testing::read_text_file;
using brimvale::testing::write_scenarios;
using brimvale::testing::write_text_file;
using testing::SupervisorTest;

constexpr auto kPrompt = std::chrono::seconds(20);

// Frees whoever waits on the FIFOs in either direction, so that a case that
// fails still ends.
void release_fifos(const std::vector<fs::path>& fifos) {
  for (const auto& fifo : fifos) {
    for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
      const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
}

// The issue seen: a FIFO at the env file and at desktop.json held the
// spawn inside the child lock, and the tray's quit (a stop on the main
// thread) waited for that lock for ever.
TEST_F(SupervisorTest, FifosInTheStateFolderNeitherHoldAStartNorTheStopThatQuits) {
  fs::create_directories(state_dir() / "logs");
  const std::vector<fs::path> fifos = {state_dir() / "env", state_dir() / "desktop.json",
                                       state_dir() / "logs" / "gateway.stdout.log",
                                       state_dir() / "logs" / "gateway.stderr.log"};
  for (const auto& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;

  auto spawned = std::async(std::launch::async, [this] { return spawn_gateway(*manager); });
  const bool spawn_returned = spawned.wait_for(kPrompt) == std::future_status::ready;
  std::optional<pid_t> started;
  if (spawn_returned) started = supervised_pid(*manager);
  auto stopped = std::async(std::launch::async, [this] { stop_gateway_process(*manager); });
  const bool stop_returned = stopped.wait_for(kPrompt) == std::future_status::ready;
  // A failing case waits on one FIFO after another: free them until it ends.
  for (int round = 0; round < 100 && stopped.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
       ++round) {
    release_fifos(fifos);
  }
  EXPECT_TRUE(spawn_returned) << "the start waited on a FIFO";
  EXPECT_TRUE(stop_returned) << "the stop waited for the start";
  stopped.get();

  // The start went ahead as if the files were absent; the stop ended it.
  const auto port = spawned.get();
  ASSERT_TRUE(port.ok()) << port.error();
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(posix::process_running(*started));
}

TEST_F(SupervisorTest, TheGatewaysDailyLogGoesToOurPrivateFolderNotTheSharedOne) {
  write_scenarios(R"({"record": true})");
  // What another user can do in the shared temporary folder: make the folder
  // (open to all) and link the day's log to a file of ours.
  const fs::path shared = fs::path(std::getenv("TMPDIR")) / "brimvale";
  const std::string date = time_format::local_date(time_format::now());
  const fs::path victim = brimvale::testing::home_dir() / ".bashrc";
  write_text_file(victim, "untouched\n");
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  fs::create_symlink(victim, shared / fmt::format("brimvale-{}.log", date));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  }

  auto port = spawn_gateway(*manager);
  ASSERT_TRUE(port.ok()) << port.error();
  WaitOutcome outcome = wait_until_ready(*manager, manager->generation.load());
  ASSERT_TRUE(outcome.is_ready()) << outcome.message;
  stop_gateway_process(*manager);

  const fs::path private_dir = utils::gateway_temp_dir().value();
  const auto env = nlohmann::json::parse(read_recording("gateway"))["env"];
  EXPECT_EQ(env["TMPDIR"], private_dir.string());
  EXPECT_EQ(read_text_file(victim), "untouched\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
  const std::string log = read_text_file(private_dir / "brimvale" / fmt::format("brimvale-{}.log", date));
  EXPECT_NE(log.find("listening on http://127.0.0.1:"), std::string::npos) << log;
}

}  // namespace
}  // namespace brimvale::gateway

// The shell harness (tests/platform/gtk/shell_harness.cc) started under
// `xvfb-run -a` on a display of its own, with both outputs read as they
// come: tests wait for a JSON line on its standard output by "kind", or for
// a fragment of its standard error (log lines and the bridge's own lines).
// The destructor ends the harness if it still runs, and its X server with it
// (see x_server.h: never killed outright while it can still end by itself).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/posix/process.h"
#include "x_server.h"

namespace brimvale::testing {

struct HarnessOptions {
  std::string program;             // empty: the shell harness
  std::string url;                 // empty: the window's own start page
  std::uint16_t gateway_port = 0;  // what the gateway_port hook answers
  std::chrono::milliseconds time_limit{150000};  // beyond every wait of a test
  std::string log_filter = "info";  // BRIMVALE_LOG of the harness
  // Runs the harness on a session bus of its own whose notification server
  // never answers.
  bool silent_notification_server = false;
  // Added to the harness's environment.
  posix::EnvironmentList environment;
};

class HarnessProcess {
 public:
  // Starts the harness; fails the calling test when it cannot.
  explicit HarnessProcess(const HarnessOptions& options);
  ~HarnessProcess();
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  // The first standard output line whose "kind" equals `kind`.
  std::optional<nlohmann::json> wait_for_output(std::string_view kind, std::chrono::milliseconds timeout);
  // The `occurrence`-th standard error line holding `fragment` (from 1).
  std::optional<std::string> wait_for_log(std::string_view fragment, std::chrono::milliseconds timeout,
                                          std::size_t occurrence = 1);
  // Every standard output line so far (JSON, or the raw text as a string).
  std::vector<nlohmann::json> output() const;
  // Standard error so far.
  std::string log_text() const;
  // What the harness handed to the system browser so far, one entry per
  // start of xdg-open (a recording stand-in on its PATH: tests never open a
  // real browser).
  std::vector<std::string> opened_in_browser() const;

  // Waits for the harness to end by itself (its display too) and answers its
  // exit code; none when it has not ended within `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

  // The X server of the harness's display as found while it ran; none before.
  std::optional<XServer> x_server();

  // Asks the harness to end (SIGTERM, as a log-out does) and answers its exit
  // code; a harness that does not end in time loses its display first, and
  // is killed only after that.
  std::optional<int> stop();

 private:
  struct Stream {
    std::string pending;                // bytes after the last line break
    std::vector<std::string> lines;
  };
  void read_stream(int fd, Stream& stream);
  std::optional<std::string> wait_for_line(Stream& stream, std::string_view fragment,
                                           std::chrono::milliseconds timeout, bool json_kind,
                                           std::size_t occurrence = 1);

  void remember_x_server();
  void end_display();

  std::filesystem::path opened_log_;
  posix::ChildProcess child_;
  std::optional<XServer> x_server_;
  int wake_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Stream stdout_;
  Stream stderr_;
  std::vector<std::thread> readers_;
  std::optional<int> exit_code_;
  bool stopped_ = false;
};

}  // namespace brimvale::testing

#include "harness_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "test_environment.h"

namespace brimvale::testing {
namespace {

using namespace std::chrono_literals;

// Parallel test processes each start an X server; starting the search for a
// free display at a number of our own keeps them from racing for the same
// one (xvfb-run -a still moves on when it is taken).
std::string first_display_number() { return std::to_string(100 + getpid() % 30000); }

std::string kind_of(const std::string& line) {
  const auto value = nlohmann::json::parse(line, nullptr, false);
  return value.is_object() && value.contains("kind") && value["kind"].is_string() ? value["kind"].get<std::string>()
                                                                                  : "";
}

// A folder holding an xdg-open that only appends its argument to `log`.
std::filesystem::path recording_xdg_open(const std::filesystem::path& log) {
  const auto folder = sandbox_dir() / "recording-xdg-open";
  write_text_file(folder / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  return folder;
}

}  // namespace

HarnessProcess::HarnessProcess(const HarnessOptions& options) {
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  posix::SpawnOptions spawn;
  spawn.program = "xvfb-run";
  spawn.args = {"-a", "-n", first_display_number(), "-s", "-screen 0 1280x1024x24 -nolisten tcp"};
  if (options.silent_notification_server) {
    spawn.args.insert(spawn.args.end(), {"dbus-run-session", "--", BRIMVALE_SILENT_NOTIFICATION_SERVER});
  }
  const std::string program = options.program.empty() ? BRIMVALE_SHELL_HARNESS : options.program;
  spawn.args.insert(spawn.args.end(), {program, "--timeout-ms", std::to_string(options.time_limit.count()),
                                       "--gateway-port", std::to_string(options.gateway_port)});
  if (!options.url.empty()) {
    spawn.args.push_back("--url");
    spawn.args.push_back(options.url);
  }
  // No accessibility bus in a test session: without this GTK waits for one.
  opened_log_ = sandbox_dir() / ("opened-in-browser-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  const char* path = std::getenv("PATH");
  const std::string search_path = recording_xdg_open(opened_log_).string() + ":" + (path ? path : "/usr/bin:/bin");
  spawn.environment = {{"NO_AT_BRIDGE", "1"}, {"BRIMVALE_LOG", options.log_filter}, {"PATH", search_path}};
  spawn.environment.insert(spawn.environment.end(), options.environment.begin(), options.environment.end());
  auto started = posix::spawn(std::move(spawn));
  if (!started) {
    ADD_FAILURE() << "cannot start xvfb-run: " << started.error();
    return;
  }
  child_ = std::move(*started);
  const int out = child_.release_stdout_fd();
  const int err = child_.release_stderr_fd();
  readers_.emplace_back([this, out] { read_stream(out, stdout_); });
  readers_.emplace_back([this, err] { read_stream(err, stderr_); });
}

HarnessProcess::~HarnessProcess() {
  stop();
  (void)!::write(wake_pipe_[1], "x", 1);
  for (auto& reader : readers_) reader.join();
  for (int fd : wake_pipe_) {
    if (fd >= 0) close(fd);
  }
}

void HarnessProcess::read_stream(int fd, Stream& stream) {
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents != 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stream.pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = stream.pending.find('\n'); end != std::string::npos; end = stream.pending.find('\n')) {
      stream.lines.push_back(stream.pending.substr(0, end));
      stream.pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  close(fd);
}

std::optional<std::string> HarnessProcess::wait_for_line(Stream& stream, std::string_view wanted,
                                                         std::chrono::milliseconds timeout, bool json_kind,
                                                         std::size_t occurrence) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& line : stream.lines) {
      if ((json_kind ? kind_of(line) == wanted : line.find(wanted) != std::string::npos) && ++seen == occurrence) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<nlohmann::json> HarnessProcess::wait_for_output(std::string_view kind,
                                                              std::chrono::milliseconds timeout) {
  auto line = wait_for_line(stdout_, kind, timeout, true);
  if (!line) return std::nullopt;
  return nlohmann::json::parse(*line);
}

std::optional<std::string> HarnessProcess::wait_for_log(std::string_view fragment, std::chrono::milliseconds timeout,
                                                       std::size_t occurrence) {
  return wait_for_line(stderr_, fragment, timeout, false, occurrence);
}

std::vector<nlohmann::json> HarnessProcess::output() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> lines;
  for (const auto& line : stdout_.lines) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    lines.push_back(value.is_discarded() ? nlohmann::json(line) : std::move(value));
  }
  return lines;
}

std::string HarnessProcess::log_text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& line : stderr_.lines) text += line + "\n";
  return text + stderr_.pending;
}

std::vector<std::string> HarnessProcess::opened_in_browser() const {
  std::vector<std::string> opened;
  std::ifstream in(opened_log_);
  for (std::string line; std::getline(in, line);) opened.push_back(line);
  return opened;
}

// Found while xvfb-run still runs: once it has ended, its X server is no
// descendant of it any more.
void HarnessProcess::remember_x_server() {
  if (!x_server_ && child_.owns_pid()) x_server_ = find_x_server(child_.pid());
}

// xvfb-run only signals its X server as it ends; the server removes its lock
// and socket on its way out.
void HarnessProcess::end_display() {
  if (x_server_) end_x_server(x_server_->pid, 10s);
}

std::optional<XServer> HarnessProcess::x_server() {
  remember_x_server();
  return x_server_;
}

std::optional<int> HarnessProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (stopped_ || child_.pid() <= 0) return exit_code_;
  remember_x_server();
  const auto status = child_.wait(timeout);
  if (!status) return std::nullopt;
  stopped_ = true;
  end_display();
  if (status->code) exit_code_ = *status->code;
  return exit_code_;
}

std::optional<int> HarnessProcess::stop() {
  if (stopped_ || child_.pid() <= 0) return exit_code_;
  stopped_ = true;
  remember_x_server();
  if (auto ended = child_.try_wait()) {
    end_display();
    if (ended->code) exit_code_ = *ended->code;
    return exit_code_;
  }
  // The harness itself gets the signal, so xvfb-run sees it end and takes
  // its X server down as usual.
  if (auto started = wait_for_output("harness-started", 0ms)) {
    const auto pid = started->value("pid", 0L);
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  } else {
    child_.signal_group(SIGTERM);
  }
  auto status = child_.wait(10s);
  if (!status) {
    // The display goes first, on a signal that lets it remove its lock and
    // socket; the harness loses it and ends, and so does xvfb-run.
    end_display();
    status = child_.wait(5s);
  }
  if (!status) {
    child_.signal_group(SIGKILL);
    status = child_.wait();
  }
  end_display();
  if (status && status->code) exit_code_ = *status->code;
  return exit_code_;
}

}  // namespace brimvale::testing

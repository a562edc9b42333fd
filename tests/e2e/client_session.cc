#include "client_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "test_environment.h"

namespace brimvale::e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace {

std::string read_proc_file(const fs::path& path) { return testing::read_text_file(path); }

bool environment_has(pid_t pid, const std::string& entry) {
  const auto environment = testing::process_environment(pid);
  return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

std::string environment_value(pid_t pid, const std::string& name) {
  const std::string prefix = name + "=";
  for (const auto& entry : testing::process_environment(pid)) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return {};
}

std::vector<pid_t> own_processes() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    if (!posix::process_running(pid)) continue;
    pids.push_back(pid);
  }
  return pids;
}

// `word` as one word of a POSIX shell command.
std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Kills what `list` names (SIGKILL), again until it names none or `timeout`
// passed.
template <typename List>
void kill_until_none(const List& list, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::vector<pid_t> left = list();
    if (left.empty() || Clock::now() > deadline) return;
    for (pid_t pid : left) kill(pid, SIGKILL);
    std::this_thread::sleep_for(milliseconds(20));  // let the parents reap them
  }
}

std::string command_line(pid_t pid) {
  std::string text = read_proc_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

}  // namespace

posix::EnvironmentList client_environment(const PortRange& ports) {
  return {
      {"BRIMVALE_LOG", "debug"},
      {"BRIMVALE_LOG_STYLE", "never"},
      {"BRIMVALE_TEST_GATEWAY_PORTS", ports.setting()},
      {"BRIMVALE_TEST_HEALTH_INTERVAL_MS", "200"},
      {"BRIMVALE_STAND_IN_RECORD", "1"},
      // No accessibility bus: nothing would use it, and it would outlive the client.
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
  };
}

std::vector<std::string> client_environment_removals() {
  return {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
}

std::optional<LogRecord> parse_record(std::string_view line) {
  static const std::regex kRecord(R"(^\[\S+ (ERROR|WARN|INFO|DEBUG|TRACE) +(\S+)\] (.*)$)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(line.begin(), line.end(), match, kRecord)) return std::nullopt;
  return LogRecord{match[1].str(), match[2].str(), match[3].str()};
}

std::unique_ptr<ClientSession> ClientSession::start(const PortRange& ports, const std::vector<std::string>& args) {
  Launch launch;
  launch.command = {client_executable().string()};
  launch.command.insert(launch.command.end(), args.begin(), args.end());
  return ClientSession::launch(ports, launch);
}

std::unique_ptr<ClientSession> ClientSession::launch(const PortRange& ports, const Launch& launch) {
  // What leaves the session's tree (a program that an installer started
  // again, in a session of its own) is adopted by this process: a test killed
  // on its time limit is killed with its descendants, those among them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::unique_ptr<ClientSession> session(new ClientSession());
  session->client_ = launch.client;
  session->end_timeout_ = launch.end_timeout;
  // The log's own channel: a FIFO the test holds open for reading and
  // writing, so it never sees an end while the client starts or restarts.
  session->fifo_ = testing::sandbox_dir() / "client-log.fifo";
  fs::remove(session->fifo_);
  if (mkfifo(session->fifo_.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo failed";
    return nullptr;
  }
  session->fifo_fd_ = open(session->fifo_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (session->fifo_fd_ < 0 || pipe2(session->stop_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot open the log FIFO";
    return nullptr;
  }
  session->reader_ = std::thread([raw = session.get()] { raw->read_log(); });

  // A started client inherits the command's output: the pipe to cat stays
  // open (and the display up) for as long as the client runs. A companion
  // starts first, and the shell waits for it after the command.
  std::string script = "log=$1; shift; ";
  if (!launch.companion.empty()) {
    session->companion_ = launch.companion;
    for (const auto& word : launch.companion) script += shell_quoted(word) + " ";
    script += ">>" + shell_quoted((testing::sandbox_dir() / "companion.log").string()) + " 2>&1 & ";
  }
  if (launch.command_starts_client) {
    script += "\"$@\" 2>\"$log\" | cat";
  } else {
    script += launch.companion.empty() ? "exec \"$@\" 2>\"$log\"" : "\"$@\" 2>\"$log\"";
  }
  if (!launch.companion.empty()) script += "; wait";
  posix::SpawnOptions options;
  options.program = "xvfb-run";
  // Parallel tests start their search for a free display at different numbers.
  options.args = {"-a", "-n", std::to_string(100 + ports.block_index()), "dbus-run-session", "--", "/bin/sh", "-c",
                  script, "sh", session->fifo_.string()};
  options.args.insert(options.args.end(), launch.command.begin(), launch.command.end());
  if (launch.private_network && private_network_available()) {
    options.args.insert(options.args.begin(), {"-rn", "/bin/sh", "-c", "ip link set lo up && exec \"$@\"", "sh",
                                               "xvfb-run"});
    options.program = "unshare";
  }
  options.working_dir = testing::home_dir();
  options.environment = client_environment(ports);
  options.environment.insert(options.environment.end(), launch.environment.begin(), launch.environment.end());
  options.remove_variables = client_environment_removals();
  const auto wrapper_log = testing::sandbox_dir() / "xvfb-run.log";
  options.stdout_target = posix::OutputTarget::append_to(wrapper_log);
  options.stderr_target = posix::OutputTarget::append_to(wrapper_log);
  auto child = posix::spawn(std::move(options));
  if (!child) {
    ADD_FAILURE() << "cannot start xvfb-run: " << child.error();
    return nullptr;
  }
  session->xvfb_run_ = std::move(*child);
  return session;
}

ClientSession::~ClientSession() {
  shut_down();
  if (reader_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    reader_.join();
  }
  for (int fd : {fifo_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  if (::testing::Test::HasFailure()) {
    std::string shown;
    for (const auto& line : lines()) shown += line + "\n";
    std::fprintf(stderr, "--- client log ---\n%s--- xvfb-run ---\n%s", shown.c_str(),
                 testing::read_text_file(testing::sandbox_dir() / "xvfb-run.log").c_str());
    if (!companion_.empty()) {
      std::fprintf(stderr, "--- companion ---\n%s",
                   testing::read_text_file(testing::sandbox_dir() / "companion.log").c_str());
    }
  }
}

void ClientSession::shut_down() {
  for (auto& [selection, owner] : selection_owners_) owner.signal(SIGTERM);
  remember_x_server();
  if (!exit_status_ && xvfb_run_.pid() > 0) {
    const auto pid = client_pid();
    if (pid && posix::process_running(*pid)) kill(*pid, SIGTERM);
    // The display stays while the companion runs: it ends once the client has.
    if (!companion_.empty()) {
      if (pid) posix::wait_for_process_end(*pid, end_timeout_);
      if (const auto companion = companion_pid()) kill(*companion, SIGTERM);
    }
    if (!wait_for_exit(end_timeout_)) {
      // The display goes first, on a signal that lets it remove its lock and
      // socket; what runs on it loses it and ends, and so does xvfb-run.
      if (x_server_) testing::end_x_server(x_server_->pid, milliseconds(5000));
      if (!wait_for_exit(milliseconds(5000))) {
        xvfb_run_.signal_tree(SIGKILL);
        exit_status_ = xvfb_run_.wait(milliseconds(5000));
      }
    }
  }
  if (x_server_) {
    testing::end_x_server(x_server_->pid, milliseconds(5000));
    const std::string authority = x_server_->authority_file;
    kill_until_none([&] { return testing::processes_on_display(authority); }, milliseconds(5000));
  }
  kill_processes_of_test_home(milliseconds(5000));
}

// Found while xvfb-run still runs: once it has ended, its X server is no
// descendant of it any more.
void ClientSession::remember_x_server() {
  if (!x_server_ && xvfb_run_.owns_pid()) x_server_ = testing::find_x_server(xvfb_run_.pid());
}

void ClientSession::read_log() {
  pollfd fds[2] = {{fifo_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t n = read(fifo_fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::lock_guard lock(mutex_);
    partial_.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, newline));
      partial_.erase(0, newline + 1);
    }
    line_arrived_.notify_all();
  }
}

std::optional<std::size_t> ClientSession::find_line(std::string_view needle, std::size_t from) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = from; i < lines_.size(); ++i) {
    if (lines_[i].find(needle) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ClientSession::wait_for_line(std::string_view needle, milliseconds timeout,
                                                        std::size_t from) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  line_arrived_.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].find(needle) != std::string::npos) {
        found = lines_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> ClientSession::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<pid_t> ClientSession::client_pid() {
  remember_x_server();
  if (client_pid_ && posix::process_running(*client_pid_)) return client_pid_;
  if (xvfb_run_.pid() <= 0 || exit_status_) return client_pid_;
  std::error_code missing;  // while an installer exchanges the files
  const fs::path wanted = fs::canonical(client_, missing);
  if (missing) return client_pid_;
  // A client that a program started may have left the tree of xvfb-run.
  auto candidates = posix::process_descendants(xvfb_run_.pid());
  for (pid_t pid : processes_of_test_home()) candidates.push_back(pid);
  for (pid_t pid : candidates) {
    std::error_code ec;
    if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == wanted) {
      client_pid_ = pid;
      break;
    }
  }
  return client_pid_;
}

std::optional<pid_t> ClientSession::companion_pid() {
  std::string wanted;
  for (const auto& word : companion_) wanted += word + '\0';
  for (pid_t pid : posix::process_descendants(xvfb_run_.pid())) {
    if (read_proc_file(fs::path("/proc") / std::to_string(pid) / "cmdline") == wanted) return pid;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ClientSession::client_arguments() {
  const auto pid = client_pid();
  if (!pid) return std::nullopt;
  const std::string raw = read_proc_file(fs::path("/proc") / std::to_string(*pid) / "cmdline");
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    argv.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (argv.empty()) return std::nullopt;
  argv.erase(argv.begin());
  return argv;
}

bool ClientSession::signal_client(int signal_number) {
  const auto pid = client_pid();
  return pid && kill(*pid, signal_number) == 0;
}

std::optional<pid_t> ClientSession::wait_for_client(milliseconds timeout) {
  // An exec announces itself to nobody but the parent: looked for again.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto pid = client_pid()) return pid;
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::optional<pid_t> ClientSession::x_server_pid() {
  const auto server = x_server();
  if (!server || !testing::is_x_server(server->pid)) return std::nullopt;
  return server->pid;
}

std::optional<testing::XServer> ClientSession::x_server() {
  remember_x_server();
  return x_server_;
}

std::optional<posix::ExitStatus> ClientSession::wait_for_exit(milliseconds timeout) {
  remember_x_server();
  if (!exit_status_) exit_status_ = xvfb_run_.wait(timeout);
  // xvfb-run only signals its X server as it ends; the server removes its
  // lock and socket on its way out.
  if (exit_status_ && x_server_) posix::wait_for_process_end(x_server_->pid, milliseconds(10000));
  return exit_status_;
}

posix::EnvironmentList ClientSession::display_environment() {
  const auto pid = client_pid();
  if (!pid) return {};
  return {{"DISPLAY", environment_value(*pid, "DISPLAY")}, {"XAUTHORITY", environment_value(*pid, "XAUTHORITY")}};
}

std::optional<std::string> ClientSession::main_window_id() {
  const auto display = display_environment();
  if (display.empty()) return std::nullopt;
  posix::SpawnOptions tree;
  tree.program = "xwininfo";
  tree.args = {"-root", "-tree"};
  tree.environment = display;
  auto listed = posix::run_and_capture(tree);
  if (!listed || !listed->status.success()) return std::nullopt;
  // The top-level window of the client's class with the window's size (the
  // others are GTK's and WebKit's 10x10 helpers and the tray's icon).
  static const std::regex kMainWindow(R"re(^\s*(0x[0-9a-f]+) .*\("[^"]*" "([^"]*)"\)\s+(\d+)x(\d+))re");
  std::istringstream stream(listed->stdout_bytes);
  std::string line;
  while (std::getline(stream, line)) {
    std::smatch match;
    if (std::regex_search(line, match, kMainWindow) && match[2].str() == kWindowClass && std::stoi(match[3]) >= 100) {
      return match[1].str();
    }
  }
  return std::nullopt;
}

std::optional<std::string> ClientSession::main_window_map_state() {
  const auto window = main_window_id();
  if (!window) return std::nullopt;
  posix::SpawnOptions info;
  info.program = "xwininfo";
  info.args = {"-id", *window};
  info.environment = display_environment();
  auto described = posix::run_and_capture(info);
  if (!described) return std::nullopt;
  static const std::regex kMapState(R"(Map State: (\w+))");
  std::smatch state;
  if (std::regex_search(described->stdout_bytes, state, kMapState)) return state[1].str();
  return std::nullopt;
}

// xdotool with `args` on the main window (its id stands for "%w");
// an error text on failure.
std::optional<std::string> ClientSession::xdotool_on_main_window(std::vector<std::string> args) {
  const auto window = main_window_id();
  if (!window) return "no main window";
  for (auto& arg : args) {
    if (arg == "%w") arg = *window;
  }
  posix::SpawnOptions running;
  running.program = "xdotool";
  running.args = std::move(args);
  running.environment = display_environment();
  auto ran = posix::run_and_capture(running);
  if (!ran) return ran.error();
  if (!ran->status.success()) return "xdotool failed: " + ran->stderr_bytes;
  return std::nullopt;
}

// There is no window manager under Xvfb: the window gets the keyboard focus
// straight from the X server, then xdotool types as a keyboard would (events
// sent to a window instead are ignored by GTK).
std::optional<std::string> ClientSession::type_into_main_window(std::string_view text, int delay_ms) {
  return xdotool_on_main_window(
      {"windowfocus", "--sync", "%w", "type", "--delay", std::to_string(delay_ms), "--", std::string(text)});
}

std::optional<std::string> ClientSession::press_keys_in_main_window(std::string_view keys) {
  return xdotool_on_main_window({"windowfocus", "--sync", "%w", "key", std::string(keys)});
}

std::optional<std::string> ClientSession::click_in_main_window(int x, int y, int button) {
  return xdotool_on_main_window(
      {"mousemove", "--sync", "--window", "%w", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

std::optional<std::string> ClientSession::offer_clipboard(const fs::path& file, const std::string& selection) {
  if (const auto held = selection_owners_.find(selection); held != selection_owners_.end()) {
    held->second.signal(SIGTERM);
    held->second.wait(milliseconds(5000));
    selection_owners_.erase(held);
  }
  const auto display = display_environment();
  if (display.empty()) return "no client process";
  posix::SpawnOptions serving;
  serving.program = "xclip";
  serving.args = {"-quiet", "-selection", selection, "-i", file.string()};
  serving.environment = display;
  serving.stdout_target = posix::OutputTarget::null();
  serving.stderr_target = posix::OutputTarget::null();
  auto owner = posix::spawn(serving);
  if (!owner) return "xclip: " + owner.error();
  auto& serving_owner = selection_owners_.insert_or_assign(selection, std::move(*owner)).first->second;
  // xclip owns the selection a moment after it starts; asking for the
  // selection's formats answers only then and takes nothing from it.
  posix::SpawnOptions asking;
  asking.program = "xclip";
  asking.args = {"-o", "-selection", selection, "-t", "TARGETS"};
  asking.environment = display;
  const auto deadline = Clock::now() + milliseconds(10000);
  for (;;) {
    const auto asked = posix::run_and_capture(asking);
    if (asked && asked->status.success()) return std::nullopt;
    if (serving_owner.try_wait()) return "xclip ended before it owned the " + selection;
    if (Clock::now() > deadline) return "the " + selection + " was not taken within 10 s";
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::optional<std::string> ClientSession::map_main_window(bool shown) {
  return xdotool_on_main_window({shown ? "windowmap" : "windowunmap", "--sync", "%w"});
}

bool ClientSession::wait_for_map_state(std::string_view state, milliseconds timeout) {
  // X has no event a separate process could wait on here; the window's state
  // follows the logged request within a few main-loop turns.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (main_window_map_state() == state) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

std::optional<std::string> ClientSession::save_painted_screenshot(const fs::path& png, int min_colours,
                                                                  milliseconds timeout) {
  const auto display = display_environment();
  if (display.empty()) return "no client process";
  // WebKit paints a moment after the load finished; nothing outside the
  // process tells when, so the picture is taken again until it shows more
  // than an empty window.
  const auto deadline = Clock::now() + timeout;
  int colours = 0;
  for (;;) {
    posix::SpawnOptions shot;
    shot.program = "import";
    shot.args = {"-window", "root", png.string()};
    shot.environment = display;
    auto taken = posix::run_and_capture(shot);
    if (!taken) return taken.error();
    if (!taken->status.success()) return "import failed: " + taken->stderr_bytes;
    posix::SpawnOptions count;
    count.program = "identify";
    count.args = {"-format", "%k", png.string()};
    auto counted = posix::run_and_capture(count);
    if (!counted || !counted->status.success()) return "identify failed";
    colours = std::atoi(counted->stdout_bytes.c_str());
    if (colours >= min_colours) return std::nullopt;
    if (Clock::now() > deadline) return "the window stayed empty (" + std::to_string(colours) + " colours)";
    std::this_thread::sleep_for(milliseconds(100));
  }
}

bool private_network_available() {
  static const bool available = [] {
    posix::SpawnOptions probe;
    probe.program = "unshare";
    probe.args = {"-rn", "/bin/sh", "-c", "ip link set lo up"};
    auto ran = posix::run_and_capture(probe);
    return ran && ran->status.success();
  }();
  return available;
}

std::vector<pid_t> processes_of_test_home() {
  const std::string entry = "HOME=" + testing::home_dir().string();
  std::vector<pid_t> found;
  for (pid_t pid : own_processes()) {
    if (environment_has(pid, entry)) found.push_back(pid);
  }
  return found;
}

void kill_processes_of_test_home(milliseconds timeout) {
  for (pid_t pid : processes_of_test_home()) {
    if (testing::is_x_server(pid)) testing::end_x_server(pid, milliseconds(5000));
  }
  kill_until_none(processes_of_test_home, timeout);
}

std::vector<std::string> running_gateways_of_test_home() {
  std::vector<std::string> found;
  for (pid_t pid : processes_of_test_home()) {
    const std::string line = command_line(pid);
    if (line.find("brimvale.mjs gateway") != std::string::npos) found.push_back(line);
  }
  return found;
}

bool ask_first_instance_to_show(milliseconds timeout) {
  // The guard binds its socket right after taking the lock; nothing else
  // tells a process outside when that happened.
  const fs::path socket_path = testing::sandbox_dir() / "run" / "com.brimvale.desktop.sock";
  const auto deadline = Clock::now() + timeout;
  while (!fs::exists(socket_path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  char answer[8] = {};
  timeval wait_limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit);
  const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        send(fd, "show\n", 5, MSG_NOSIGNAL) == 5 && recv(fd, answer, sizeof answer, 0) > 0;
  close(fd);
  return answered && std::string_view(answer) == "ok\n";
}

std::optional<FinishedRun> run_client_to_end(const PortRange& ports, const std::vector<std::string>& args,
                                             milliseconds timeout, const posix::EnvironmentList& environment) {
  const auto log_file = testing::sandbox_dir() / "second-start.log";
  fs::remove(log_file);
  posix::SpawnOptions options;
  options.program = client_executable().string();
  options.args = args;
  options.working_dir = testing::home_dir();
  options.environment = client_environment(ports);
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.remove_variables = client_environment_removals();
  options.stdout_target = posix::OutputTarget::null();
  options.stderr_target = posix::OutputTarget::append_to(log_file);
  auto child = posix::spawn(std::move(options));
  if (!child) {
    ADD_FAILURE() << "cannot start the client: " << child.error();
    return std::nullopt;
  }
  auto status = child->wait(timeout);
  if (!status) {
    child->signal_tree(SIGKILL);
    child->wait();
    return std::nullopt;
  }
  return FinishedRun{*status, testing::read_text_file(log_file)};
}

}  // namespace brimvale::e2e

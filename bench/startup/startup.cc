// Start-up benchmark of the built client (build/src/main/brimvale-desktop, or
// its test build with --test-ports) against the stand-in gateway beside it,
// and of a bare WebKitGTK window (bench_bare_webview) showing the same page,
// in one sitting. Each client run starts in a throwaway HOME (after one
// unmeasured run that makes it an installed client) and reads its log as it
// arrives:
//
//   ready     process start to "gateway-ready" (the line "navigate_webview_to_
//             gateway: 导航到", logged where the event is emitted)
//   stand-in  the stand-in's own time from spawn (the line "启动 gateway 进程:",
//             logged just before the spawn) to ready (its start-up state file
//             turning "ready", seen through inotify)
//   overhead  ready minus stand-in: the client's own share
//   loaded    process start to the gateway's page loaded in the window
//
// The runs go twice: pinned to cores 0 and 1 (as `taskset -c 0,1`), then on
// every core. After each run on every core, once the page has loaded and the
// memory has settled, the proportional memory (Pss) of the client's
// processes (the client, its web and network processes) is read; then the
// same gateway is started again as the client started it and the bare window
// loads the same page with the same token, and its processes are read the
// same way. The difference of the two is the client's own memory cost; the
// last run's difference is broken down by mapping (/proc/PID/smaps).
//
// Usage: bench_startup [--runs N] [--test-ports LOW:COUNT]
//   The shipped client with production timings and ports (28700-28789, which
//   must be free), unless --test-ports is given: then the test build
//   (brimvale-desktop-test), which moves the ports and shortens its waits.
//   Without a display it runs itself again under xvfb-run and dbus-run-session.
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_launch.h"
#include "platform/posix/process.h"
#include "process_memory.h"

namespace fs = std::filesystem;
using namespace brimvale;
using namespace brimvale::bench;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(30);
constexpr double kMib = 1024.0;
constexpr double kOverheadTargetMs = 300;
constexpr double kMemoryTargetMib = 25e6 / (1024.0 * 1024.0);  // 25 MB

struct Options {
  int runs = 7;
  std::optional<std::string> test_ports;
};

struct RunFigures {
  double ready_ms = 0;
  double stand_in_ms = 0;
  double loaded_ms = 0;
  double spawn_ms = 0;   // process start to the gateway's spawn
  double notice_ms = 0;  // the stand-in ready to the client's "gateway-ready"
  TreeMemory memory;
  GatewayLaunch gateway;
  double overhead_ms() const { return ready_ms - stand_in_ms; }
};

struct BareFigures {
  double window_ms = 0;  // process start to its window made and its first page asked for
  TreeMemory memory;
};

double since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Every process still running with this HOME in its environment.
std::vector<pid_t> processes_of_home(const fs::path& home) {
  const std::string entry = "HOME=" + home.string();
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid() || !posix::process_running(pid)) continue;
    const std::string environ = read_file(dir.path() / "environ");
    if (environ.find(entry + '\0') == 0 || environ.find('\0' + entry + '\0') != std::string::npos) found.push_back(pid);
  }
  return found;
}

bool port_range_free(int low, int high) {
  for (int port = low; port <= high; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // As a listener binds: connections of earlier runs in TIME_WAIT do not count.
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!bound) return false;
  }
  return true;
}

// The children started after this inherit the cores: the client, its web
// processes and its gateway all run on them.
void pin_to_cores(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int core : cores) CPU_SET(core, &set);
  sched_setaffinity(0, sizeof set, &set);
}

std::vector<int> all_cores() {
  std::vector<int> cores;
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  for (int core = 0; core < count; ++core) cores.push_back(core);
  return cores;
}

// Reads the lines a child writes to `fd` until `on_line` answers true, the
// pipe closes or the time runs out; false unless `on_line` ended it. When
// `other_fd` is readable, `on_other` runs first.
bool read_lines_until(int fd, Clock::time_point deadline, const std::function<bool(const std::string&)>& on_line,
                      int other_fd = -1, const std::function<void()>& on_other = {}) {
  std::string pending;
  while (Clock::now() < deadline) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {other_fd, POLLIN, 0}};
    if (poll(fds, other_fd < 0 ? 1 : 2, 1000) < 0 && errno != EINTR) return false;
    if (other_fd >= 0 && (fds[1].revents & POLLIN)) on_other();
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1)) {
      if (on_line(pending.substr(0, newline))) return true;
    }
  }
  return false;
}

class Bench {
 public:
  Bench(fs::path sandbox, Options options) : sandbox_(std::move(sandbox)), options_(std::move(options)) {
    for (const char* dir : {"home", "tmp", "config", "data", "cache", "state", "run", "bare"}) {
      fs::create_directories(sandbox_ / dir);
      fs::permissions(sandbox_ / dir, fs::perms::owner_all);
    }
  }

  fs::path home() const { return sandbox_ / "home"; }
  fs::path state_dir() const { return home() / ".brimvalecn"; }
  const char* client_executable() const {
    return options_.test_ports ? BRIMVALE_TEST_CLIENT_EXECUTABLE : BRIMVALE_CLIENT_EXECUTABLE;
  }

  // One start of the client; none (with a message) when it failed.
  std::optional<RunFigures> run_client() {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    fs::create_directories(state_dir());
    inotify_add_watch(watch, state_dir().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

    posix::SpawnOptions spawn;
    spawn.program = client_executable();
    spawn.working_dir = home();
    spawn.environment = sandbox_environment();
    spawn.environment.emplace_back("BRIMVALE_LOG", "debug");
    spawn.environment.emplace_back("BRIMVALE_LOG_STYLE", "never");
    if (options_.test_ports) spawn.environment.emplace_back("BRIMVALE_TEST_GATEWAY_PORTS", *options_.test_ports);
    spawn.stdout_target = posix::OutputTarget::null();
    const auto start = Clock::now();
    auto child = posix::spawn(std::move(spawn));
    if (!child) {
      fmt::print(stderr, "cannot start the client: {}\n", child.error());
      close(watch);
      return std::nullopt;
    }

    std::optional<Clock::time_point> spawned, stand_in_ready, gateway_ready, loaded;
    std::optional<pid_t> gateway_pid;
    std::string log;
    // Only a new write of the state file counts: the previous run's file
    // still says "ready".
    const auto check_state_file = [&] {
      alignas(inotify_event) char events[4096];
      bool state_written = false;
      for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && std::strcmp(event->name, "gateway-startup-state.json") == 0) state_written = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (state_written && spawned && !stand_in_ready &&
          read_file(state_dir() / "gateway-startup-state.json").find("\"ready\"") != std::string::npos) {
        stand_in_ready = Clock::now();
      }
    };
    read_lines_until(
        child->stderr_fd(), start + kRunTimeout,
        [&](const std::string& line) {
          const auto now = Clock::now();
          log += line + "\n";
          if (!spawned && line.find("[Shell] 启动 gateway 进程:") != std::string::npos) spawned = now;
          if (const auto at = line.find("[Shell] Gateway 进程已启动, PID: "); at != std::string::npos) {
            gateway_pid = static_cast<pid_t>(std::atoi(line.c_str() + at + std::strlen("[Shell] Gateway 进程已启动, PID: ")));
          }
          if (!gateway_ready && line.find("navigate_webview_to_gateway: 导航到") != std::string::npos) gateway_ready = now;
          if (!loaded && line.find("[Navigation] 加载完成: http://127.0.0.1:") != std::string::npos) loaded = now;
          return loaded.has_value();
        },
        watch, check_state_file);
    check_state_file();
    close(watch);

    RunFigures figures;
    std::optional<GatewayLaunch> gateway;
    if (loaded) {
      figures.memory = settled_memory(child->pid());
      if (gateway_pid) gateway = gateway_launch_of(*gateway_pid);
    }
    child->signal(SIGTERM);
    const auto ended = child->wait(milliseconds(15000));
    if (!ended) child->signal_tree(SIGKILL);
    end_leftovers();
    if (!spawned || !stand_in_ready || !gateway_ready || !loaded || !gateway) {
      fmt::print(stderr,
                 "run incomplete (spawn {}, stand-in ready {}, gateway-ready {}, loaded {}, gateway seen {}); client "
                 "log:\n{}\n",
                 spawned.has_value(), stand_in_ready.has_value(), gateway_ready.has_value(), loaded.has_value(),
                 gateway.has_value(), log);
      return std::nullopt;
    }
    if (!ended || ended->code != 0) fmt::print(stderr, "warning: the client did not exit 0 on SIGTERM\n");

    figures.ready_ms = since(start, *gateway_ready);
    figures.stand_in_ms = since(*spawned, *stand_in_ready);
    figures.loaded_ms = since(start, *loaded);
    figures.spawn_ms = since(start, *spawned);
    figures.notice_ms = since(*stand_in_ready, *gateway_ready);
    figures.gateway = std::move(*gateway);
    return figures;
  }

  // The bare window on the page the client showed: the same gateway started
  // again as the client started it, the same token. None when it failed.
  std::optional<BareFigures> run_bare(const GatewayLaunch& launch) {
    std::error_code ec;
    fs::remove(state_dir() / "gateway-startup-state.json", ec);
    posix::SpawnOptions gateway_spawn;
    gateway_spawn.program = launch.argv.front();
    gateway_spawn.args.assign(launch.argv.begin() + 1, launch.argv.end());
    gateway_spawn.environment = launch.environment;
    gateway_spawn.clear_environment = true;
    gateway_spawn.working_dir = home();
    gateway_spawn.stdout_target = posix::OutputTarget::null();
    gateway_spawn.stderr_target = posix::OutputTarget::null();
    auto gateway = posix::spawn(std::move(gateway_spawn));
    if (!gateway) {
      fmt::print(stderr, "cannot start the gateway again: {}\n", gateway.error());
      return std::nullopt;
    }
    const auto deadline = Clock::now() + kRunTimeout;
    while (read_file(state_dir() / "gateway-startup-state.json").find("\"ready\"") == std::string::npos) {
      if (Clock::now() > deadline || gateway->try_wait()) {
        fmt::print(stderr, "the gateway started again did not get ready\n");
        gateway->signal_tree(SIGKILL);
        end_leftovers();
        return std::nullopt;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }

    posix::SpawnOptions spawn;
    spawn.program = BRIMVALE_BARE_WEBVIEW_EXECUTABLE;
    spawn.args = {(sandbox_ / "bare").string(), fmt::format("http://127.0.0.1:{}/#token={}", launch.port, token())};
    spawn.working_dir = home();
    spawn.environment = sandbox_environment();
    spawn.stderr_target = posix::OutputTarget::null();
    const auto start = Clock::now();
    auto bare = posix::spawn(std::move(spawn));
    std::optional<BareFigures> figures;
    if (!bare) {
      fmt::print(stderr, "cannot start the bare window: {}\n", bare.error());
    } else if (std::optional<Clock::time_point> window;
               read_lines_until(bare->stdout_fd(), deadline, [&](const std::string& line) {
                 if (!window && line == "window") window = Clock::now();
                 return line.starts_with("loaded http://");
               }) && window) {
      figures.emplace();
      figures->window_ms = since(start, *window);
      figures->memory = settled_memory(bare->pid());
    } else {
      fmt::print(stderr, "the bare window did not load the gateway's page\n");
    }
    if (bare) {
      bare->signal(SIGTERM);
      if (!bare->wait(milliseconds(15000))) bare->signal_tree(SIGKILL);
    }
    gateway->signal(SIGTERM);
    if (!gateway->wait(milliseconds(15000))) gateway->signal_tree(SIGKILL);
    end_leftovers();
    return figures;
  }

 private:
  posix::EnvironmentList sandbox_environment() const {
    return {{"HOME", home().string()},
            {"TMPDIR", (sandbox_ / "tmp").string()},
            {"XDG_CONFIG_HOME", (sandbox_ / "config").string()},
            {"XDG_DATA_HOME", (sandbox_ / "data").string()},
            {"XDG_CACHE_HOME", (sandbox_ / "cache").string()},
            {"XDG_STATE_HOME", (sandbox_ / "state").string()},
            {"XDG_RUNTIME_DIR", (sandbox_ / "run").string()},
            {"NO_AT_BRIDGE", "1"}};
  }

  std::string token() const {
    const auto config = nlohmann::json::parse(read_file(state_dir() / "brimvale.json"), nullptr, false);
    const auto token = config.is_object() ? config.value("/gateway/auth/token"_json_pointer, nlohmann::json())
                                          : nlohmann::json();
    return token.is_string() ? token.get<std::string>() : "";
  }

  void end_leftovers() const {
    for (int round = 0; round < 100 && !processes_of_home(home()).empty(); ++round) {
      for (pid_t pid : processes_of_home(home())) kill(pid, SIGKILL);
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  fs::path sandbox_;
  Options options_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <typename Row, typename Field>
double median_of(const std::vector<Row>& rows, Field field) {
  std::vector<double> values;
  for (const auto& row : rows) values.push_back(field(row));
  return median(values);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--test-ports" && i + 1 < argc) {
      options.test_ports = argv[++i];
    } else {
      fmt::print(stderr, "usage: {} [--runs N] [--test-ports LOW:COUNT]\n", argv[0]);
      return std::nullopt;
    }
  }
  return options;
}

// Runs this program again under a virtual display and a session bus.
int rerun_under_xvfb(int argc, char** argv) {
  fmt::print(stderr, "bench_startup: no display; running under xvfb-run and dbus-run-session\n");
  std::vector<std::string> words = {"xvfb-run", "-a", "dbus-run-session", "--", "/proc/self/exe"};
  std::error_code ec;
  words.back() = fs::read_symlink("/proc/self/exe", ec).string();
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  execvp(args[0], args.data());
  fmt::print(stderr, "cannot run xvfb-run: {}\n", std::strerror(errno));
  return 1;
}

void print_time_header() {
  // spawn + stand-in + notice = ready; overhead = spawn + notice.
  fmt::print("{:>4} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9}\n", "run", "ready", "stand-in", "overhead", "spawn", "notice",
             "loaded");
  fmt::print("{:>4} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9}\n", "", "ms", "ms", "ms", "ms", "ms", "ms");
}

void print_time_row(int run, const RunFigures& f) {
  fmt::print("{:>4} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f}\n", run, f.ready_ms, f.stand_in_ms,
             f.overhead_ms(), f.spawn_ms, f.notice_ms, f.loaded_ms);
}

// One row of memory figures in MiB: window, web, network, their sum.
void print_memory_row(std::string_view label, const TreeMemory& m) {
  fmt::print("  {:<8} {:>8.1f} {:>8.1f} {:>8.1f} {:>8.1f} {:>10}\n", label, m.pss_kib[kWindow] / kMib,
             m.pss_kib[kWeb] / kMib, m.pss_kib[kNetwork] / kMib, m.window_kib() / kMib, m.web_processes);
}

// The mappings that differ most between the client's process of a role and
// the bare window's, largest first.
void print_mapping_difference(Role role, const TreeMemory& client, const TreeMemory& bare) {
  MappingPss difference = client.by_mapping[role];
  for (const auto& [mapping, kib] : bare.by_mapping[role]) difference[mapping] -= kib;
  std::vector<std::pair<std::string, double>> rows(difference.begin(), difference.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
  fmt::print("  {} ({:+.1f} MiB):", kRoleNames[role], (client.pss_kib[role] - bare.pss_kib[role]) / kMib);
  for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 6); ++i) {
    if (std::abs(rows[i].second) < 256) break;
    fmt::print(" {} {:+.1f};", fs::path(rows[i].first).filename().string().empty() ? rows[i].first
                                                                                     : fs::path(rows[i].first).filename().string(),
               rows[i].second / kMib);
  }
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) return 2;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return rerun_under_xvfb(argc, argv);
  posix::ignore_broken_pipe_signal();
  if (!options->test_ports && !port_range_free(28700, 28789)) {
    fmt::print(stderr, "the client's ports 28700-28789 are in use; pass --test-ports LOW:COUNT\n");
    return 1;
  }

  std::string pattern = (fs::temp_directory_path() / "brimvale-bench-startup-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path sandbox = pattern;
  Bench bench(sandbox, *options);

  fmt::print("start-up of {} against the stand-in gateway, {} runs on 2 cores and {} on all, {}\n",
             bench.client_executable(), options->runs, options->runs,
             options->test_ports ? "test-build timings, ports " + *options->test_ports
                                 : std::string("production timings, ports 28700-28789"));
  // The first start is a fresh installation (token, configuration, cleared
  // browsing data); the measured runs start an installed client.
  if (!bench.run_client()) return 1;

  fmt::print("\non cores 0 and 1 (as taskset -c 0,1):\n");
  pin_to_cores({0, 1});
  std::vector<RunFigures> two_core_runs;
  print_time_header();
  for (int i = 0; i < options->runs; ++i) {
    const auto figures = bench.run_client();
    if (!figures) return 1;
    two_core_runs.push_back(*figures);
    print_time_row(i + 1, *figures);
  }

  const std::vector<int> cores = all_cores();
  fmt::print("\non all {} cores, each run followed by the bare window on the same page:\n", cores.size());
  pin_to_cores(cores);
  std::vector<RunFigures> runs;
  std::vector<BareFigures> bare_runs;
  print_time_header();
  for (int i = 0; i < options->runs; ++i) {
    const auto figures = bench.run_client();
    if (!figures) return 1;
    const auto bare = bench.run_bare(figures->gateway);
    if (!bare) return 1;
    runs.push_back(*figures);
    bare_runs.push_back(*bare);
    print_time_row(i + 1, *figures);
  }
  fmt::print("\nPSS once the page has loaded, MiB:\n  {:<8} {:>8} {:>8} {:>8} {:>8} {:>10}\n", "run", "window", "web",
             "network", "sum", "web procs");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    print_memory_row(fmt::format("{} client", i + 1), runs[i].memory);
    print_memory_row(fmt::format("{} bare", i + 1), bare_runs[i].memory);
  }

  const auto overhead = [](const RunFigures& r) { return r.overhead_ms(); };
  const double overhead_two = median_of(two_core_runs, overhead);
  const double overhead_all = median_of(runs, overhead);
  const auto difference_of = [&](Role role) {
    std::vector<double> values;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      values.push_back((runs[i].memory.pss_kib[role] - bare_runs[i].memory.pss_kib[role]) / kMib);
    }
    return median(values);
  };
  std::vector<double> differences;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    differences.push_back((runs[i].memory.window_kib() - bare_runs[i].memory.window_kib()) / kMib);
  }
  const double difference = median(differences);

  fmt::print("\nmedians:\n");
  for (const auto* set : {&two_core_runs, &runs}) {
    fmt::print("  {}: ready {:.1f} ms, stand-in {:.1f} ms, overhead {:.1f} ms (spawn {:.1f}, notice {:.1f}), page "
               "loaded {:.1f} ms\n",
               set == &runs ? "all cores" : "2 cores  ", median_of(*set, [](const RunFigures& r) { return r.ready_ms; }),
               median_of(*set, [](const RunFigures& r) { return r.stand_in_ms; }), median_of(*set, overhead),
               median_of(*set, [](const RunFigures& r) { return r.spawn_ms; }),
               median_of(*set, [](const RunFigures& r) { return r.notice_ms; }),
               median_of(*set, [](const RunFigures& r) { return r.loaded_ms; }));
  }
  fmt::print("  a bare window's own start (process start to its window made and its first page asked for): {:.1f} "
             "ms on all cores\n",
             median_of(bare_runs, [](const BareFigures& b) { return b.window_ms; }));
  fmt::print("  PSS client {:.1f} MiB, bare {:.1f} MiB; gateway {:.1f} MiB (not counted)\n",
             median_of(runs, [](const RunFigures& r) { return r.memory.window_kib() / kMib; }),
             median_of(bare_runs, [](const BareFigures& b) { return b.memory.window_kib() / kMib; }),
             median_of(runs, [](const RunFigures& r) { return r.memory.pss_kib[kGateway] / kMib; }));

  fmt::print("\nwhere the difference lies (last run, PSS by mapping, client minus bare, MiB):\n");
  for (Role role : {kWindow, kWeb, kNetwork}) print_mapping_difference(role, runs.back().memory, bare_runs.back().memory);

  fmt::print("\ngoal: start-to-ready overhead {:.1f} ms on 2 cores (all cores {:.1f} ms); target at most {:.0f} ms on 2 "
             "cores: {}\n",
             overhead_two, overhead_all, kOverheadTargetMs, overhead_two <= kOverheadTargetMs ? "met" : "NOT met");
  fmt::print("goal: PSS over a bare window {:+.1f} MiB (window {:+.1f}, web {:+.1f}, network {:+.1f}); target at most "
             "25 MB ({:.1f} MiB): {}\n",
             difference, difference_of(kWindow), difference_of(kWeb), difference_of(kNetwork), kMemoryTargetMib,
             difference <= kMemoryTargetMib ? "met" : "NOT met");

  std::error_code ec;
  fs::remove_all(sandbox, ec);
  return 0;
}

// Start-up benchmark of the built client (build/src/main/brimvale-desktop, or
// its test build with --test-ports) against the stand-in gateway beside it. Each run starts the client in a
// throwaway HOME (after one unmeasured run that makes it an installed client)
// and reads its log as it arrives:
//
//   ready     process start to "gateway-ready" (the line "navigate_webview_to_
//             gateway: 导航到", logged where the event is emitted)
//   stand-in  the stand-in's own time from spawn (the line "启动 gateway 进程:",
//             logged just before the spawn) to ready (its start-up state file
//             turning "ready", seen through inotify)
//   overhead  ready minus stand-in: the client's own share; target < 300 ms
//   loaded    process start to the gateway's page loaded in the window
//
// and, once the page has loaded and the memory has settled, the client's
// resident memory (VmRSS) and the proportional memory (Pss of
// /proc/PID/smaps_rollup) of its whole process tree: the client, the web
// processes and the gateway. Medians are printed at the end.
//
// Usage: bench_startup [--runs N] [--test-ports LOW:COUNT]
//   The shipped client with production timings and ports (28700-28789, which
//   must be free), unless --test-ports is given: then the test build
//   (brimvale-desktop-test), which moves the ports and shortens its waits.
//   Without a display it runs itself again under xvfb-run and dbus-run-session.
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/process.h"

namespace fs = std::filesystem;
using namespace brimvale;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(30);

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
  double client_rss_mib = 0;
  double client_pss_mib = 0;
  double web_pss_mib = 0;
  double gateway_pss_mib = 0;
  double tree_pss_mib = 0;
  int web_processes = 0;
};

double since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The number of kB after `key` in a /proc file ("Pss:", "VmRSS:"), none when absent.
std::optional<double> proc_kib(const fs::path& file, std::string_view key) {
  const std::string text = read_file(file);
  const auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::string command_line(pid_t pid) {
  std::string text = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

struct TreeMemory {
  double client_rss_kib = 0, client_pss_kib = 0, web_pss_kib = 0, gateway_pss_kib = 0, other_pss_kib = 0;
  int web_processes = 0;
  double tree_kib() const { return client_pss_kib + web_pss_kib + gateway_pss_kib + other_pss_kib; }
};

TreeMemory measure_tree(pid_t client) {
  TreeMemory memory;
  const fs::path proc = fs::path("/proc") / std::to_string(client);
  memory.client_rss_kib = proc_kib(proc / "status", "VmRSS:").value_or(0);
  memory.client_pss_kib = proc_kib(proc / "smaps_rollup", "Pss:").value_or(0);
  for (pid_t pid : posix::process_descendants(client)) {
    const double pss = proc_kib(fs::path("/proc") / std::to_string(pid) / "smaps_rollup", "Pss:").value_or(0);
    const std::string line = command_line(pid);
    if (line.find("brimvale.mjs") != std::string::npos) {
      memory.gateway_pss_kib += pss;
    } else if (line.find("WebKit") != std::string::npos) {
      memory.web_pss_kib += pss;
      ++memory.web_processes;
    } else {
      memory.other_pss_kib += pss;
    }
  }
  return memory;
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

class Bench {
 public:
  Bench(fs::path sandbox, Options options) : sandbox_(std::move(sandbox)), options_(std::move(options)) {
    for (const char* dir : {"home", "tmp", "config", "data", "cache", "state", "run"}) {
      fs::create_directories(sandbox_ / dir);
      fs::permissions(sandbox_ / dir, fs::perms::owner_all);
    }
  }

  fs::path home() const { return sandbox_ / "home"; }
  const char* client_executable() const {
    return options_.test_ports ? BRIMVALE_TEST_CLIENT_EXECUTABLE : BRIMVALE_CLIENT_EXECUTABLE;
  }

  // One start of the client; none (with a message) when it failed.
  std::optional<RunFigures> run_once() {
    const fs::path state_dir = home() / ".brimvalecn";
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    fs::create_directories(state_dir);
    inotify_add_watch(watch, state_dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

    posix::SpawnOptions spawn;
    spawn.program = client_executable();
    spawn.working_dir = home();
    spawn.environment = {{"HOME", home().string()},
                         {"TMPDIR", (sandbox_ / "tmp").string()},
                         {"XDG_CONFIG_HOME", (sandbox_ / "config").string()},
                         {"XDG_DATA_HOME", (sandbox_ / "data").string()},
                         {"XDG_CACHE_HOME", (sandbox_ / "cache").string()},
                         {"XDG_STATE_HOME", (sandbox_ / "state").string()},
                         {"XDG_RUNTIME_DIR", (sandbox_ / "run").string()},
                         {"BRIMVALE_LOG", "debug"},
                         {"BRIMVALE_LOG_STYLE", "never"},
                         {"NO_AT_BRIDGE", "1"}};
    if (options_.test_ports) spawn.environment.emplace_back("BRIMVALE_TEST_GATEWAY_PORTS", *options_.test_ports);
    spawn.stdout_target = posix::OutputTarget::null();
    const auto start = Clock::now();
    auto child = posix::spawn(std::move(spawn));
    if (!child) {
      fmt::print(stderr, "cannot start the client: {}\n", child.error());
      close(watch);
      return std::nullopt;
    }

    std::optional<Clock::time_point> spawned, stand_in_ready, gateway_ready, loaded, settled;
    std::optional<TreeMemory> memory;
    std::string pending;
    std::string log;
    const auto deadline = start + kRunTimeout;
    while (!settled && Clock::now() < deadline) {
      pollfd fds[2] = {{child->stderr_fd(), POLLIN, 0}, {watch, POLLIN, 0}};
      const int timeout_ms = loaded ? 100 : 1000;
      if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) break;
      const auto now = Clock::now();
      if (fds[1].revents & POLLIN) {
        // Only a new write of the state file counts: the previous run's file
        // still says "ready".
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
            read_file(state_dir / "gateway-startup-state.json").find("\"ready\"") != std::string::npos) {
          stand_in_ready = now;
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        char buffer[8192];
        const ssize_t n = read(child->stderr_fd(), buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1)) {
          const std::string line = pending.substr(0, newline);
          log += line + "\n";
          if (!spawned && line.find("[Shell] 启动 gateway 进程:") != std::string::npos) spawned = now;
          if (!gateway_ready && line.find("navigate_webview_to_gateway: 导航到") != std::string::npos) gateway_ready = now;
          if (!loaded && line.find("[Navigation] 加载完成: http://127.0.0.1:") != std::string::npos) loaded = now;
        }
      }
      // Once the page has loaded, sample until the tree's memory settles
      // (two samples 100 ms apart within 1 %), at most 3 s.
      if (loaded && now - *loaded >= milliseconds(100)) {
        const TreeMemory sample = measure_tree(child->pid());
        if (memory && std::abs(sample.tree_kib() - memory->tree_kib()) < 0.01 * memory->tree_kib()) settled = now;
        if (now - *loaded > std::chrono::seconds(3)) settled = now;
        memory = sample;
      }
    }
    close(watch);

    child->signal(SIGTERM);
    const auto ended = child->wait(milliseconds(15000));
    if (!ended) child->signal_tree(SIGKILL);
    for (int round = 0; round < 100 && !processes_of_home(home()).empty(); ++round) {
      for (pid_t pid : processes_of_home(home())) kill(pid, SIGKILL);
      std::this_thread::sleep_for(milliseconds(20));
    }
    if (!spawned || !stand_in_ready || !gateway_ready || !loaded || !memory) {
      fmt::print(stderr, "run incomplete (spawn {}, stand-in ready {}, gateway-ready {}, loaded {}); client log:\n{}\n",
                 spawned.has_value(), stand_in_ready.has_value(), gateway_ready.has_value(), loaded.has_value(), log);
      return std::nullopt;
    }
    if (!ended || ended->code != 0) fmt::print(stderr, "warning: the client did not exit 0 on SIGTERM\n");

    constexpr double kMib = 1024.0;
    RunFigures figures;
    figures.ready_ms = since(start, *gateway_ready);
    figures.stand_in_ms = since(*spawned, *stand_in_ready);
    figures.loaded_ms = since(start, *loaded);
    figures.spawn_ms = since(start, *spawned);
    figures.notice_ms = since(*stand_in_ready, *gateway_ready);
    figures.client_rss_mib = memory->client_rss_kib / kMib;
    figures.client_pss_mib = memory->client_pss_kib / kMib;
    figures.web_pss_mib = memory->web_pss_kib / kMib;
    figures.gateway_pss_mib = memory->gateway_pss_kib / kMib;
    figures.tree_pss_mib = memory->tree_kib() / kMib;
    figures.web_processes = memory->web_processes;
    return figures;
  }

 private:
  fs::path sandbox_;
  Options options_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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

  fmt::print("start-up of {} against the stand-in gateway, {} runs, {}\n", bench.client_executable(), options->runs,
             options->test_ports ? "test-build timings, ports " + *options->test_ports
                                 : std::string("production timings, ports 28700-28789"));
  // The first start is a fresh installation (token, configuration, cleared
  // browsing data); the measured runs start an installed client.
  if (!bench.run_once()) return 1;

  std::vector<RunFigures> runs;
  // spawn + stand-in + notice = ready; overhead = spawn + notice.
  fmt::print("{:>4} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9} {:>10} {:>10} {:>9} {:>9} {:>9}\n", "run", "ready", "stand-in",
             "overhead", "spawn", "notice", "loaded", "client RSS", "client PSS", "web PSS", "gw PSS", "tree PSS");
  fmt::print("{:>4} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9} {:>10} {:>10} {:>9} {:>9} {:>9}\n", "", "ms", "ms", "ms", "ms",
             "ms", "ms", "MiB", "MiB", "MiB", "MiB", "MiB");
  for (int i = 0; i < options->runs; ++i) {
    const auto figures = bench.run_once();
    if (!figures) return 1;
    runs.push_back(*figures);
    fmt::print("{:>4} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>9.1f} {:>10.1f} {:>10.1f} {:>9.1f} {:>9.1f} {:>9.1f}\n",
               i + 1, figures->ready_ms, figures->stand_in_ms, figures->ready_ms - figures->stand_in_ms,
               figures->spawn_ms, figures->notice_ms, figures->loaded_ms,
               figures->client_rss_mib, figures->client_pss_mib, figures->web_pss_mib, figures->gateway_pss_mib,
               figures->tree_pss_mib);
  }
  const auto pick = [&](auto field) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(field(run));
    return median(values);
  };
  const double overhead = pick([](const RunFigures& r) { return r.ready_ms - r.stand_in_ms; });
  fmt::print(
      "median: ready {:.1f} ms, stand-in {:.1f} ms, overhead {:.1f} ms (spawn {:.1f}, notice {:.1f}), page loaded "
      "{:.1f} ms\n",
      pick([](const RunFigures& r) { return r.ready_ms; }), pick([](const RunFigures& r) { return r.stand_in_ms; }),
      overhead, pick([](const RunFigures& r) { return r.spawn_ms; }),
      pick([](const RunFigures& r) { return r.notice_ms; }), pick([](const RunFigures& r) { return r.loaded_ms; }));
  fmt::print("client's own start-up share: {:.1f} ms (target < 300 ms: {})\n", overhead,
             overhead < 300 ? "met" : "NOT met");
  fmt::print("memory once the page has loaded (median): client RSS {:.1f} MiB; PSS client {:.1f} + web {:.1f} ({} "
             "processes) + gateway {:.1f} = tree {:.1f} MiB\n",
             pick([](const RunFigures& r) { return r.client_rss_mib; }),
             pick([](const RunFigures& r) { return r.client_pss_mib; }),
             pick([](const RunFigures& r) { return r.web_pss_mib; }), runs.back().web_processes,
             pick([](const RunFigures& r) { return r.gateway_pss_mib; }),
             pick([](const RunFigures& r) { return r.tree_pss_mib; }));

  std::error_code ec;
  fs::remove_all(sandbox, ec);
  return 0;
}

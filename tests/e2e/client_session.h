// The built client as a test sees it from outside: started under
// `xvfb-run -a` and `dbus-run-session` with the test's throwaway HOME and its
// own gateway port range, its standard error (the log) read line by line
// through a FIFO of its own (dbus-daemon and Xvfb write elsewhere), its
// window looked at with xwininfo, signals sent to the client process itself.
// An installed client can be followed too, also when a program (the update
// package) starts it and ends before it.
//
// Ending a session (or destroying it) leaves nothing running and no trace of
// its display: the client is asked to stop with SIGTERM, and xvfb-run then
// stops its X server, which removes its lock file and socket as it ends. A
// client that does not end in time loses its display (SIGTERM to the X
// server) before anything is killed outright. Then whatever still runs on
// the display (started there, it may have left the tree and the test's
// HOME: a client that its installer started again, and its gateway) and
// every process whose environment holds the test's HOME is killed. The test
// process adopts what leaves the tree, so that a test killed on its time
// limit takes those along.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/posix/process.h"
#include "port_range.h"
#include "x_server.h"

namespace brimvale::e2e {

using std::chrono::milliseconds;
using brimvale::testing::PortRange;
// A bound for liveness, not a speed goal: on a busy machine (a load of 40
// on 8 cores) Xvfb, GTK, WebKit and the gateway start many times slower.
inline constexpr milliseconds kStartTimeout{90000};
// The class of the client's windows (the application identifier), which a
// desktop entry's StartupWMClass names.
inline constexpr std::string_view kWindowClass = "com.brimvale.desktop";

// The client executable a test or bench drives (BRIMVALE_CLIENT_EXECUTABLE
// of its target: the test build, brimvale-desktop-test, unless it names
// another); defined in client_executable.cc, which each target compiles.
std::filesystem::path client_executable();

// The environment every client start of a test gets: debug log without
// colour, the test's gateway ports and a short health interval, the stand-in
// recording on, no accessibility bus, no outside display or session bus.
posix::EnvironmentList client_environment(const PortRange& ports);
std::vector<std::string> client_environment_removals();

// One log record: "[stamp LEVEL target] message".
struct LogRecord {
  std::string level;
  std::string target;
  std::string message;
};
std::optional<LogRecord> parse_record(std::string_view line);

// What a session runs under its display.
struct Launch {
  // The client executable whose process the session follows.
  std::filesystem::path client = client_executable();
  // The command: the client with its arguments, or a program that starts it.
  std::vector<std::string> command;
  // The command starts the client and ends before it: the display then stays
  // until the client (and whatever it started) closed its standard output.
  bool command_starts_client = false;
  // Added to client_environment.
  posix::EnvironmentList environment;
  // A network namespace of its own (unshare, when the machine allows it):
  // for an installed client, whose gateway ports are the real ones that a
  // client of another test run on this machine may use at the same moment.
  bool private_network = false;
  // A program run beside the command, under its display and in its network
  // namespace (a server the client must reach there), from before the
  // command starts until the session ends. While it runs the display stays
  // up: a client that its installer started again keeps it.
  std::vector<std::string> companion;
  // How long the session's end waits for the client to end on SIGTERM
  // before it takes the display away.
  milliseconds end_timeout{15000};
};

class ClientSession {
 public:
  // Starts the client with `args`; none (with a test failure) when xvfb-run
  // cannot be started.
  static std::unique_ptr<ClientSession> start(const PortRange& ports, const std::vector<std::string>& args = {});
  static std::unique_ptr<ClientSession> launch(const PortRange& ports, const Launch& launch);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // The first log line (from line `from` on) that contains `needle`, waiting
  // up to `timeout` for it; none on time-out.
  std::optional<std::string> wait_for_line(std::string_view needle, milliseconds timeout = kStartTimeout,
                                           std::size_t from = 0);
  // Index of the first line containing `needle`; none when absent so far.
  std::optional<std::size_t> find_line(std::string_view needle, std::size_t from = 0) const;
  std::vector<std::string> lines() const;

  // The client process (a descendant of xvfb-run, or a process of the test's
  // HOME running the launch's client); found once it logged, and found anew
  // once that one has ended (a client that an installer started again).
  std::optional<pid_t> client_pid();
  // The client's arguments after its program path (/proc/PID/cmdline).
  std::optional<std::vector<std::string>> client_arguments();
  bool signal_client(int signal_number);
  // The client process once it runs the launch's client, waiting up to
  // `timeout`: a command that becomes the client by exec shows another
  // program until then, though it may have logged before.
  std::optional<pid_t> wait_for_client(milliseconds timeout);
  // The Xvfb that xvfb-run started for this client, while it runs.
  std::optional<pid_t> x_server_pid();
  // That X server as the session found it (also after it ended); none when
  // the session never saw it run.
  std::optional<testing::XServer> x_server();
  // Waits for the whole xvfb-run tree to end (its X server too) and answers
  // the client's exit status as xvfb-run passes it on; none on time-out.
  std::optional<posix::ExitStatus> wait_for_exit(milliseconds timeout);

  // DISPLAY and XAUTHORITY of the client, for X tools.
  posix::EnvironmentList display_environment();
  // The X id ("0x...") of the client's main window; none when it cannot be found.
  std::optional<std::string> main_window_id();
  // "IsViewable", "IsUnMapped", ... of the client's main window; none when
  // the window cannot be found.
  std::optional<std::string> main_window_map_state();
  // Gives the main window the keyboard focus and types `text` into it as key
  // presses `delay_ms` apart (a line feed is the Return key); an error text on
  // failure.
  std::optional<std::string> type_into_main_window(std::string_view text, int delay_ms = 40);
  // Gives the main window the keyboard focus and presses `keys` in it (in
  // xdotool's names: "ctrl+c", "q"); an error text on failure.
  std::optional<std::string> press_keys_in_main_window(std::string_view keys);
  // Makes the text of `file` the content of the client display's clipboard
  // (or of another X selection: "primary", what a middle click pastes),
  // served by an xclip until the next offer of that selection or the
  // session's end; an error text on failure.
  std::optional<std::string> offer_clipboard(const std::filesystem::path& file,
                                             const std::string& selection = "clipboard");
  // Clicks `button` (1 left, 2 middle) at `x`, `y` of the main window; an
  // error text on failure.
  std::optional<std::string> click_in_main_window(int x, int y, int button);
  // Hides the main window as closing it to the tray does (unmapped), or
  // shows it again; an error text on failure.
  std::optional<std::string> map_main_window(bool shown);
  // Waits until the main window's map state is `state`.
  bool wait_for_map_state(std::string_view state, milliseconds timeout);
  // Writes a PNG of the whole screen once the page is painted (the picture
  // holds at least `min_colours` colours: an empty window has three), taking
  // it again until then or until `timeout`; an error text on failure.
  std::optional<std::string> save_painted_screenshot(const std::filesystem::path& png, int min_colours,
                                                     milliseconds timeout);

 private:
  ClientSession() = default;
  std::optional<std::string> xdotool_on_main_window(std::vector<std::string> args);
  void read_log();
  void shut_down();
  void remember_x_server();
  std::optional<pid_t> companion_pid();

  std::filesystem::path client_;
  std::vector<std::string> companion_;
  milliseconds end_timeout_{15000};
  std::optional<testing::XServer> x_server_;
  posix::ChildProcess xvfb_run_;
  std::map<std::string, posix::ChildProcess> selection_owners_;
  std::optional<posix::ExitStatus> exit_status_;
  std::optional<pid_t> client_pid_;
  std::filesystem::path fifo_;
  int fifo_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable line_arrived_;
  std::vector<std::string> lines_;
  std::string partial_;
};

// A test that starts sessions, with a block of gateway ports of its own.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = PortRange::reserve(8);
    ASSERT_NE(ports_, nullptr) << "no free block of loopback ports";
  }

  std::unique_ptr<PortRange> ports_;
};

// Whether this machine lets a test give a client a network namespace of its
// own (checked once).
bool private_network_available();

// Processes of this user, other than the test itself, whose environment
// holds HOME=<the test's home>.
std::vector<pid_t> processes_of_test_home();
// Kills them (SIGKILL), again until none is left or `timeout` passed; an X
// server among them is ended with SIGTERM first, so that it removes its lock
// and socket.
void kill_processes_of_test_home(milliseconds timeout);

// The command lines of processes of the test's HOME that run the stand-in
// gateway (brimvale.mjs gateway).
std::vector<std::string> running_gateways_of_test_home();

// Waits until a client of the test's HOME holds the single-instance lock and
// listens for second starts (its socket exists in the test's runtime folder),
// then asks it to show its window as a second start does, without the
// start-up of a second process, so the request lands while the first client
// still sets up. False when no client listened within `timeout` or it did not
// answer.
bool ask_first_instance_to_show(milliseconds timeout);

// Runs a second client start directly (it needs no display), with
// `environment` added to client_environment, and answers its exit status and
// standard error; none when it did not end within `timeout`
// (it is killed then).
struct FinishedRun {
  posix::ExitStatus status;
  std::string stderr_text;
};
std::optional<FinishedRun> run_client_to_end(const PortRange& ports, const std::vector<std::string>& args,
                                             milliseconds timeout, const posix::EnvironmentList& environment = {});

}  // namespace brimvale::e2e

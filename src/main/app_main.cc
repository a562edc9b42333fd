// The client's entry: the logger and the start-up line, the single-instance
// guard, the compiled-in application context (built on a thread with an
// 8 MiB stack), then the shell's run loop with the client's hooks.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/terminal/terminal.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "main/tray.h"
#include "main/window_hooks.h"
#include "pages/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/posix/single_instance.h"
#include "support/log.h"
#include "utils/shell/runtime.h"

namespace brimvale::app {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  const std::string line = message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

struct ContextJob {
  std::optional<Result<pages::AppContext>> result;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(pages::build_app_context());
  return nullptr;
}

pages::AppContext build_context() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  ContextJob job;
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context_on_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    fatal("生成的应用上下文在创建时失败: " + (job.result ? job.result->error() : std::string("unknown")));
  }
  return std::move(*job.result).value();
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> working_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

// A test build lets end-to-end tests move the gateway's ports and shorten
// the health loop, so parallel runs never meet on the real ports.
void apply_test_settings(SetupOptions& options) {
#ifdef BRIMVALE_TEST_BUILD
  if (const char* ports = std::getenv("BRIMVALE_TEST_GATEWAY_PORTS")) {
    // "LOW:COUNT"
    const std::string text(ports);
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
      const int low = std::atoi(text.substr(0, colon).c_str());
      const int count = std::atoi(text.substr(colon + 1).c_str());
      if (low > 0 && count > 0 && low + count <= 65536) {
        options.gateway_timing = gateway::Timing::for_testing(static_cast<std::uint16_t>(low),
                                                               static_cast<std::uint16_t>(count));
      }
    }
  }
  if (const char* interval = std::getenv("BRIMVALE_TEST_HEALTH_INTERVAL_MS")) {
    gateway::HealthLoopTiming timing;
    timing.check_interval = gateway::Millis(std::atoi(interval));
    options.health_timing = timing;
  }
#else
  (void)options;
#endif
}

int app_main(int argc, char** argv) {
  // A closed pipe to a child must never end the client.
  std::signal(SIGPIPE, SIG_IGN);
  log::install_from_environment();
  log::info(log::target::kMain, "Brimvale桌面版 启动");

  const pages::AppContext context = build_context();

  // The single-instance guard initialises first: a second start shows the
  // running window and ends here, before any window opens.
  auto instance_dir = posix::instance_directory();
  if (!instance_dir) fatal("构建应用失败: " + instance_dir.error());
  auto guard = posix::SingleInstance::acquire(*instance_dir, context.config.identifier,
                                              [] { gtk::show_main_window_from_any_thread(); });
  if (!guard) fatal("构建应用失败: " + guard.error());
  if ((*guard)->role() == posix::SingleInstance::Role::kSecondary) return 0;

  SetupOptions options;
  options.args.assign(argv, argv + argc);
  options.executable_dir = executable_dir();
  options.working_dir = working_dir();
  apply_test_settings(options);

  gtk::ShellHooks hooks;
  hooks.setup = [&options](const shell::AppHandle& app) { return setup_app(app, options); };
  hooks.allow_navigation = allow_navigation;
  hooks.dispatch = [](const shell::AppHandle& app, shell::Invocation& call) { return dispatch_command(app, call); };
  hooks.on_tray_item = handle_tray_menu_event;
  hooks.on_exit = handle_exit_event;
  // A direct end (an installed update) raises no exit event: the terminals'
  // shells must still not outlive the client.
  hooks.on_clean_up = [](const shell::AppHandle& app) { terminal::terminate_all_sessions(app); };
  hooks.gateway_port = [] { return utils::current_gateway_port(); };
#ifdef BRIMVALE_TEST_BUILD
  // End-to-end tests reach the quit item without a tray host: SIGUSR2
  // (JavaScriptCore keeps SIGUSR1 for its garbage collector).
  gtk::route_signal_to_tray_item(SIGUSR2, "quit");
#endif
  return gtk::run_application(context, hooks, argc, argv);
}

}  // namespace
}  // namespace brimvale::app

// The clean-up ran with the exit event; the process ends without static
// destructors, which would pull the logger from under detached threads (the
// health loop, a terminal's reader) that may still log.
int main(int argc, char** argv) {
  const int code = brimvale::app::app_main(argc, argv);
  std::fflush(nullptr);
  ::_exit(code);
}

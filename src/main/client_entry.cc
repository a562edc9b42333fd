#include "main/client_entry.h"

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
#include "main/tray.h"
#include "main/window_hooks.h"
#include "pages/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/posix/files.h"
#include "platform/posix/single_instance.h"
#include "support/log.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::app {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The clean-up ran with the exit event; the process ends without static
// destructors, which would pull the logger from under detached threads (the
// health loop, a terminal's reader) that may still log.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  ::_exit(code);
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

}  // namespace

void fatal(const std::string& message) {
  const std::string line = message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

void run_client(int argc, char** argv, const AdjustSetup& adjust_setup) {
  // A closed pipe to a child must never end the client.
  std::signal(SIGPIPE, SIG_IGN);
  log::install_from_environment();
  log::info(log::target::kMain, "Brimvale桌面版 启动");

  const pages::AppContext context = build_context();

  // The single-instance guard initialises first: a second start shows the
  // running window (handing on its launch id) and ends here, before any
  // window opens. A request that
  // arrives while this instance still sets up is kept until set-up is done.
  auto second_starts = std::make_shared<SecondStartRelay>();
  auto instance_dir = posix::instance_directory(context.config.identifier);
  if (!instance_dir) fatal("构建应用失败: " + instance_dir.error());
  auto guard = posix::SingleInstance::acquire(
      *instance_dir, context.config.identifier, posix::launch_id_from_environment(),
      [second_starts](const std::string& launch_id) { second_starts->on_request(launch_id); });
  if (!guard) fatal("构建应用失败: " + guard.error());
  if ((*guard)->role() == posix::SingleInstance::Role::kSecondary) end_process(0);

  // A write that a crash cut short leaves a hidden copy of its document (the
  // configuration's secrets included) beside it; writes sweep their own
  // folder, and the state directory is swept before anything uses it.
  posix::remove_stale_temporary_files(utils::state_dir());
  // A state folder made by an earlier version with the umask's mode holds the
  // token: close it to others before anything is written into it.
  (void)posix::tighten_private_directory(utils::state_dir());

  SetupOptions options;
  options.args.assign(argv, argv + argc);
  if (adjust_setup) adjust_setup(options);

  gtk::ShellHooks hooks;
  // Before GTK and WebKit start threads that read the environment: setenv
  // must not race with their getenv. Set-up logs the search at its step.
  hooks.before_start = [&options](const shell::AppHandle& app) {
    options.gateway_bundle = find_gateway_bundle_dir(app.resource_dir(), executable_dir(), working_dir());
    publish_gateway_bundle_dir(options.gateway_bundle);
  };
  hooks.setup = [&options, second_starts](const shell::AppHandle& app) {
    Status ready = setup_app(app, options);
    if (ready) second_starts->on_setup_done(app);
    return ready;
  };
  hooks.allow_navigation = allow_navigation;
  hooks.dispatch = [](const shell::AppHandle& app, shell::Invocation& call) { return dispatch_command(app, call); };
  hooks.on_tray_item = handle_tray_menu_event;
  hooks.on_exit = handle_exit_event;
  // A direct end (an installed update) raises no exit event: the terminals'
  // shells must still not outlive the client.
  hooks.on_clean_up = [](const shell::AppHandle& app) { terminal::terminate_all_sessions(app); };
  hooks.gateway_port = page_bridge_gateway_port;
  hooks.page_to_restore = page_to_restore;
  const int code = gtk::run_application(context, hooks, argc, argv);
  // The process ends without destructors: the guard's socket file is removed here.
  guard->reset();
  end_process(code);
}

}  // namespace brimvale::app

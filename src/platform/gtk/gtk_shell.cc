// The run loop: GTK started with the application identifier as program name
// and class, the window built and the client set up, SIGTERM, SIGINT and
// SIGHUP ending the loop as the quit item does, the exit event, and the
// restart in place. The shell's parts are in the gtk_shell_*.cc files.
#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/gtk/display_loss.h"
#include "support/log.h"
#include "platform/gtk/gtk_shell_class.h"
#include "platform/gtk/main_loop.h"
#include "platform/posix/process.h"

namespace brimvale::gtk {
namespace {

using detail::GtkShell;

// How long a restart waits for the web engine's helper processes to end
// once their window is gone; they take a few milliseconds when idle.
constexpr std::chrono::milliseconds kHelpersEndBound{5000};

std::shared_ptr<GtkShell> current_shell;
std::mutex current_shell_mutex;

std::shared_ptr<GtkShell> shell_instance() {
  std::lock_guard lock(current_shell_mutex);
  return current_shell;
}

}  // namespace

int run_application(const pages::AppContext& context, const ShellHooks& hooks, int argc, char** argv) {
  mark_main_thread();
  // Children of an earlier image of this program (a restart in place) are
  // ours to reap now: their parent's bookkeeping went with that image.
  posix::adopt_inherited_children();
  if (sodium_init() < 0) {
    const std::string line = "Failed to setup app: random generator unavailable\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 101;
  }
  auto shell = std::make_shared<GtkShell>(context, hooks);
  shell::AppHandle app(shell);
  shell->attach(app);
  if (hooks.before_start) hooks.before_start(app);
  // The program's name and class (X11 WM_CLASS, the Wayland application id)
  // are the application identifier, as the menu entry's StartupWMClass and
  // icon name: the desktop matches the window to its launcher by them.
  // gtk_init sets a capitalised class of its own, so the class comes after.
  g_set_prgname(context.config.identifier.c_str());
  gtk_init(&argc, &argv);
  gdk_set_program_class(context.config.identifier.c_str());
  {
    std::lock_guard lock(current_shell_mutex);
    current_shell = shell;
  }
  // The exit event also runs when the display goes away under the client.
  run_before_display_loss_exit([&hooks, app] {
    if (hooks.on_exit) hooks.on_exit(app);
  });
  if (Status built = shell->build_window(); !built) {
    const std::string line = "Failed to setup app: " + built.error() + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 101;
  }
  if (hooks.setup) {
    if (Status ready = hooks.setup(app); !ready) {
      const std::string line = "Failed to setup app: " + ready.error() + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
      return 101;
    }
  }
  // A log-out, a service manager or Ctrl-C ends the loop as the quit item
  // does, so the exit event still stops the gateway.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<GtkShell*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        shell.get());
  }
  gtk_main();
  // The exit event: the client's own clean-up runs while the loop's sources
  // can still be dispatched for its waits on the main thread.
  if (hooks.on_exit) hooks.on_exit(app);
  mark_loop_ended();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  const int code = shell->exit_code();
  if (shell->restart_requested()) {
    // The web engine's network and web processes are children of this
    // process: they end with their window and context, and are reaped here,
    // as the new image would not know them (they would stay <defunct>).
    shell->release_window();
    const auto running = posix::reap_children(posix::own_children(), kHelpersEndBound);
    for (const pid_t helper : running) {
      log::warn(log::target::kMain, "[Main] 重启前子进程 {} 仍在运行", helper);
    }
    // Re-execute in place: the single-instance lock is released by exec
    // (close-on-exec) and taken again by the new image.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      execv(exe, argv);
    }
  }
  return code;
}

void request_exit_from_any_thread(int code) {
  if (auto shell = shell_instance()) shell->request_exit(code);
}

void route_signal_to_tray_item(int signal_number, std::string item_id) {
  // Kept for the life of the process, as the signal source is.
  auto* id = new std::string(std::move(item_id));
  g_unix_signal_add(
      signal_number,
      [](gpointer data) -> gboolean {
        if (auto shell = shell_instance()) shell->activate_tray_item(*static_cast<const std::string*>(data));
        return G_SOURCE_CONTINUE;
      },
      id);
}

}  // namespace brimvale::gtk

// terminal_create: number the session, build its shell and environment, start
// the shell on a new pseudo terminal, start the reader, record the session,
// start the exit watcher, answer the id.
#include <fmt/format.h>

#include <thread>

#include "commands/terminal/terminal.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/shell.h"

namespace brimvale::terminal {
namespace fs = std::filesystem;

namespace {

// The package directory when BRIMVALE_GATEWAY_BUNDLE_DIR holds valid,
// non-empty UTF-8.
std::optional<std::string> bundle_dir_variable() {
  const char* value = std::getenv("BRIMVALE_GATEWAY_BUNDLE_DIR");
  if (value == nullptr || *value == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

TerminalEnvironmentInputs gather_inputs(std::uint16_t cols, std::uint16_t rows,
                                        const std::optional<fs::path>& shim_dir) {
  TerminalEnvironmentInputs in;
  in.cols = cols;
  in.rows = rows;
  in.bundle_dir = bundle_dir_variable();
  if (in.bundle_dir) {
    // get_node_path logs what it finds on every creation with a package dir.
    in.node_path = utils::get_node_path();
    if (in.node_path) {
      if (auto entry = utils::bundle_entry()) in.entry_script = entry->entry_script;
    }
  }
  if (shim_dir) in.shim_dir = shim_dir->string();
  in.npm_global_dir = utils::npm_global_dir_text();
  in.npm_global_bin_dir = utils::npm_global_bin_dir_text();
  if (auto home = posix::home_directory()) in.home = home->string();
  in.client_path = utils::path_env();
  in.token = utils::session_gateway_token();
  in.port = utils::current_gateway_port();
  in.state_dir = utils::state_dir();
  return in;
}

std::string path_value_of(const TerminalEnvironmentPlan& plan) {
  for (const auto& [name, value] : plan.variables) {
    if (name == "PATH") return value;
  }
  return {};
}

// Starts a detached thread counted in `threads`; false when none could start.
template <typename Body>
bool start_counted_thread(const std::shared_ptr<ThreadCount>& threads, Body body) {
  threads->add();
  try {
    std::thread([threads, body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        // Nothing may escape a thread body; the session ends through its
        // other paths.
      }
      threads->remove();
    }).detach();
    return true;
  } catch (...) {
    threads->remove();
    return false;
  }
}

}  // namespace

Result<std::string> terminal_create(const shell::AppHandle& app, std::optional<std::uint16_t> cols_argument,
                                    std::optional<std::uint16_t> rows_argument) {
  const auto state = app.state<TerminalState>();
  if (!state) return make_error("启动终端失败: terminal state is not registered");
  // 1. The number is taken first: a creation that fails later uses it up.
  const std::string id = state->take_id();
  // 2. The size.
  const std::uint16_t cols = cols_argument.value_or(80);
  const std::uint16_t rows = rows_argument.value_or(24);

  // The shim folder (created on every creation, used or not), the rc file,
  // the environment and the shell.
  const std::optional<fs::path> shim_dir = shim_directory();
  const std::optional<std::string> rc_file = shim_dir ? write_bash_rc(*shim_dir) : std::nullopt;
  const TerminalEnvironmentInputs inputs = gather_inputs(cols, rows, shim_dir);
  const TerminalEnvironmentPlan plan = plan_terminal_environment(inputs);
  posix::PtyCommand command;
  command.environment = apply_plan(process_environment(), plan);
  if (plan.working_dir) command.working_dir = *plan.working_dir;
  const ShellCommand shell_command =
      state->options().shell.value_or(choose_shell(path_value_of(plan), rc_file));
  command.program = shell_command.program;
  command.args = shell_command.args;

  // 3.
  log::info(log::target::kTerminal, "[Terminal] 创建终端会话 {}: {} {} ({}x{})", id, command.program,
            utils::format_argument_list(command.args), cols, rows);

  // 4. The pseudo terminal.
  Result<posix::OpenedPty> opened = posix::open_pty(posix::PtySize{cols, rows});
  if (!opened.ok()) return make_error(fmt::format("打开 PTY 失败: {}", opened.error()));

  // Files the session's PATH names (failures passed over).
  if (plan.write_shim && shim_dir) write_command_shim(*shim_dir);
  if (const auto npm_dir = utils::npm_global_dir()) {
    [[maybe_unused]] const Status created = posix::create_private_directories(*npm_dir);
  }

  // 12. Start the shell; then only the controlling end stays with us.
  Result<posix::PtyProcess> started = posix::spawn_in_pty(opened->child_side, command);
  opened->child_side.reset();
  if (!started.ok()) return make_error(fmt::format("启动终端失败: {}", started.error()));

  // 13-14. Reader and writer share the master's descriptor; the reader
  //        needs a wake-up for the page's answers.
  Result<std::shared_ptr<OutputBacklog>> backlog = OutputBacklog::make(state->options().output);
  if (!backlog.ok()) {
    started->kill_session();
    return make_error(fmt::format("获取 PTY reader 失败: {}", backlog.error()));
  }
  posix::PtyMaster master = std::move(opened->master);
  posix::PtyReader reader = master.reader();
  posix::PtyWriter writer = master.writer();
  posix::UniqueFd closing_notifier = master.closing_notifier();
  posix::UniqueFd exit_notifier = started->exit_notifier();
  auto finished = std::make_shared<ReaderFinished>();
  auto session = std::make_shared<TerminalSession>(std::move(writer), std::move(master), std::move(*started), finished);
  // The exec has succeeded: the pid runs the shell's own file now (links and
  // a script's interpreter resolved as the kernel did).
  session->shell_executable = posix::process_executable(session->child.pid());

  // 15. The reader starts before the session is recorded, so output can reach
  //     the pages before the id does; the events carry that id.
  const bool reader_started =
      start_counted_thread(state->threads(), [id, app, reader = std::move(reader), backlog = std::move(*backlog),
                                              finished]() mutable {
        terminal_reader_thread(id, app, std::move(reader), std::move(backlog), finished);
      });
  if (!reader_started) {
    session->end(state->options().timing.reap_limit);
    return make_error("启动终端失败: no thread could be started");
  }

  // 16. Record it.
  state->insert(id, session);

  // 17. The exit watcher.
  const bool watcher_started = start_counted_thread(
      state->threads(), [id, app, weak = std::weak_ptr<TerminalState>(state),
                         exit_fd = std::move(exit_notifier), closing_fd = std::move(closing_notifier)]() mutable {
        terminal_exit_watcher(id, app, weak, std::move(exit_fd), std::move(closing_fd));
      });
  if (!watcher_started) {
    if (auto removed = state->remove(id)) removed->end(state->options().timing.reap_limit);
    return make_error("启动终端失败: no thread could be started");
  }

  // 18.
  log::info(log::target::kTerminal, "[Terminal] 终端会话 {} 已创建", id);
  return id;
}

}  // namespace brimvale::terminal

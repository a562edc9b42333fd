#include "commands/desktop_updater/install_location.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <thread>
#include <utility>

#include "linux_package/package_install.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "utils/shell/runtime.h"

namespace brimvale::desktop_updater {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 16> kSharedFolderNames = {
    "bin", "sbin", "lib", "lib32", "lib64", "libexec", "share", "include",
    "usr", "local", ".local", "opt", "etc", "var", "tmp", "games"};

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

bool lies_within(const fs::path& file, const fs::path& dir) {
  const auto relative = file.lexically_relative(dir);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// The installation as the sweep compares processes with it, resolved once.
struct Installation {
  fs::path executable;
  std::optional<fs::path> dir;           // as given: the supervisor names scripts through it
  std::optional<fs::path> resolved_dir;
  std::optional<fs::path> runtime;       // the private runtime link's target, when it is a link
};

Installation installation_of(const InstallEnvironment& environment) {
  Installation installation{resolved(environment.executable), environment.install_dir, std::nullopt, std::nullopt};
  if (!environment.install_dir) return installation;
  installation.resolved_dir = resolved(*environment.install_dir);
  const auto link = utils::node_path_for_bundle_dir((*environment.install_dir / "gateway-bundle").string());
  std::error_code ec;
  if (link && fs::is_symlink(*link, ec)) installation.runtime = resolved(*link);
  return installation;
}

enum class Verdict { kOurs, kNotOurs, kNotYetKnown };

// Whether process `pid` runs from the installation; its arguments are read
// only for the runtime, which runs other programs too. A runtime whose
// arguments are not in place yet (it is still being started) is not known
// yet: judged as not ours, it would run the installation's script while the
// installer replaces it.
Verdict runs_from(const Installation& installation, pid_t pid) {
  const auto executable = posix::process_executable(pid);
  if (!executable) return Verdict::kNotOurs;
  if (*executable == installation.executable) return Verdict::kOurs;
  if (!installation.resolved_dir) return Verdict::kNotOurs;
  if (lies_within(*executable, *installation.resolved_dir)) return Verdict::kOurs;
  if (!installation.runtime || *executable != *installation.runtime) return Verdict::kNotOurs;
  const auto arguments = posix::settled_process_arguments(pid);
  if (!arguments) return posix::process_running(pid) ? Verdict::kNotYetKnown : Verdict::kNotOurs;
  for (const std::string& argument : *arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    // The script counts as written (the supervisor names it inside the
    // folder) or resolved.
    const fs::path script(argument);
    return script.is_absolute() && (lies_within(script.lexically_normal(), installation.dir->lexically_normal()) ||
                                    lies_within(resolved(script), *installation.resolved_dir))
               ? Verdict::kOurs
               : Verdict::kNotOurs;
  }
  return Verdict::kNotOurs;
}

}  // namespace

Result<InstallEnvironment> current_install_environment(const shell::AppHandle& app) {
  InstallEnvironment environment;
  environment.own_pid = ::getpid();
  const auto executable = posix::process_executable(environment.own_pid);
  if (!executable) return make_error(fmt::format("解析当前安装目录失败: {}", posix::os_error_text(ENOENT)));
  if (!executable->has_parent_path()) return make_error("解析当前安装目录失败: 缺少父目录");
  environment.executable = *executable;
  environment.install_dir = app.resource_dir();
  environment.prefix = install_prefix_of(*executable);
  environment.client_args = posix::own_arguments();
  return environment;
}

std::optional<fs::path> install_prefix_of(const fs::path& executable) {
  if (executable.filename() != "brimvale-desktop" || executable.parent_path().filename() != "bin") return std::nullopt;
  return executable.parent_path().parent_path();
}

bool is_shared_program_directory(const fs::path& dir) {
  const fs::path path = resolved(dir);
  if (path == path.root_path() || path.filename().empty()) return true;
  if (const auto home = posix::home_directory()) {
    const fs::path home_path = resolved(*home);
    if (path == home_path || lies_within(home_path, path)) return true;
  }
  const std::string name = path.filename().string();
  for (const auto shared : kSharedFolderNames) {
    if (name == shared) return true;
  }
  return false;
}

Status check_prefix_writable(const InstallEnvironment& environment) {
  fs::path prefix;
  if (environment.prefix) {
    prefix = *environment.prefix;
  } else if (const auto home = posix::home_directory()) {
    prefix = *home / ".local";
  } else {
    return {};  // the installer names that failure itself
  }
  return linux_package::check_prefix_writable(prefix);
}

Status stop_leftover_processes(const InstallEnvironment& environment) {
  if (environment.install_dir && is_shared_program_directory(*environment.install_dir)) {
    return make_error(fmt::format("升级前清理残留进程失败: 安装目录 {} 与其他程序共用，拒绝结束其中的进程",
                                  environment.install_dir->string()));
  }
  const Installation installation = installation_of(environment);
  std::vector<pid_t> ended;
  std::vector<pid_t> not_yet_known;
  const auto end_if_ours = [&](pid_t pid) -> Status {
    switch (runs_from(installation, pid)) {
      case Verdict::kNotOurs:
        return {};
      case Verdict::kNotYetKnown:
        not_yet_known.push_back(pid);
        return {};
      case Verdict::kOurs:
        break;
    }
    if (Status killed = posix::signal_own_process(pid, SIGKILL); !killed) {
      return make_error(fmt::format("升级前结束残留进程失败 (PID {}): {}", pid, killed.error()));
    }
    ended.push_back(pid);
    return {};
  };
  for (const pid_t pid : posix::own_user_processes()) {
    if (pid == environment.own_pid) continue;
    if (Status status = end_if_ours(pid); !status) return status;
  }
  // A runtime still being started shows its script a moment later; nothing
  // announces it, so it is looked at again.
  const auto known_by = std::chrono::steady_clock::now() + environment.leftover_wait;
  while (!not_yet_known.empty() && std::chrono::steady_clock::now() < known_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<pid_t> looking = std::exchange(not_yet_known, {});
    for (const pid_t pid : looking) {
      if (Status status = end_if_ours(pid); !status) return status;
    }
  }
  // The installer may replace their files: give them the time to go.
  const auto deadline = std::chrono::steady_clock::now() + environment.leftover_wait;
  for (const pid_t pid : ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    posix::wait_for_process_end(pid, std::max(left, std::chrono::milliseconds(0)));
  }
  return {};
}

}  // namespace brimvale::desktop_updater

#include "commands/desktop_updater/install_update.h"

#include <fmt/format.h>

#include <chrono>

#include "commands/desktop_updater/install_plan.h"
#include "commands/desktop_updater/update_state.h"
#include "commands/desktop_updater/zip_unpack.h"
#include "commands/service/service_commands.h"
#include "gateway/probes.h"
#include "gateway/stop.h"
#include "pages/app_config.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "support/log.h"

namespace brimvale::desktop_updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = log::target::kDesktopUpdater;
constexpr std::string_view kInstallerLog = "brimvale-update-installer.log";
// The installer titles its own failures so too.
constexpr std::string_view kInstallFailedTitle = "更新安装失败";

struct Installer {
  fs::path file;
  PackageKind kind;
};

// On disk, not in the runtime folder: the packages stay behind after the
// installation, and a folder in memory would hold them until log-out.
Result<fs::path> working_directory() {
  auto temp = posix::private_cache_directory();
  if (!temp) return make_error(fmt::format("创建更新临时目录失败: {}", temp.error()));
  const fs::path dir = *temp / pages::kUpdaterFolderName;
  if (Status created = posix::create_private_directories(dir); !created) {
    return make_error(fmt::format("创建更新临时目录失败: {}", created.error()));
  }
  return dir;
}

// An EXE, MSI or native package is the installer itself.
Result<Installer> write_installer(const fs::path& dir, const updater::UpdateRecord& update, const std::string& bytes,
                                  PackageKind kind) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return make_error("生成更新临时文件名失败: the clock is before 1970");
  const auto unix_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const fs::path file = join_path_text(dir, installer_file_name(update.version, unix_ms, kind));
  if (Status written = posix::write_file_atomically(file, bytes, false, 0700); !written) {
    return make_error(fmt::format("写入更新安装器失败: {}", written.error()));
  }
  return Installer{file, kind};
}

// A ZIP package: unpacked into its own folder, which a new installation of
// the same version replaces; the installer is found inside.
Result<Installer> unpack_installer(const fs::path& dir, const updater::UpdateRecord& update, const std::string& bytes) {
  const fs::path archive = join_path_text(dir, zip_file_name(update.version));
  if (Status written = posix::write_file_atomically(archive, bytes, false); !written) {
    return make_error(fmt::format("写入更新压缩包失败: {}", written.error()));
  }
  const fs::path unpacked = join_path_text(dir, unzipped_dir_name(update.version));
  std::error_code ec;
  if (fs::symlink_status(unpacked, ec).type() != fs::file_type::not_found) {
    fs::remove_all(unpacked, ec);
    if (ec) return make_error(fmt::format("清理旧更新目录失败: {}", ec.message()));
  }
  if (Status created = posix::create_private_directories(unpacked); !created) {
    return make_error(fmt::format("创建更新解压目录失败: {}", created.error()));
  }
  if (Status unzipped = unpack_zip(archive, unpacked); !unzipped) return make_error(unzipped.error());
  auto candidates = collect_installer_candidates(unpacked);
  if (!candidates) return make_error(candidates.error());
  if (auto exe = find_exe_installer(*candidates)) return Installer{*exe, PackageKind::kExe};
  if (auto msi = find_msi_installer(*candidates)) return Installer{*msi, PackageKind::kMsi};
  return make_error(fmt::format("ZIP 更新包中未找到可执行安装器: {}", archive.string()));
}

Result<posix::ChildProcess> start_installer(const Installer& installer, const fs::path& dir,
                                            const InstallSettings& settings, const InstallEnvironment& environment) {
  if (installer.kind == PackageKind::kMsi) {
    return make_error(fmt::format("无法安装 MSI 更新包: Windows Installer 在此平台不可用: {}", installer.file.string()));
  }
  std::error_code ec;
  fs::permissions(installer.file, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return make_error(fmt::format("启动安装器失败: {}", ec.message()));
  posix::SpawnOptions options;
  options.program = installer.file.string();
  options.args = native_installer_arguments(settings, environment.client_args);
  options.working_dir = dir;
  options.new_session = true;
  options.stdout_target = posix::OutputTarget::append_to(dir / kInstallerLog);
  options.stderr_target = posix::OutputTarget::append_to(dir / kInstallerLog);
  if (environment.prefix) {
    options.environment.emplace_back("BRIMVALE_INSTALL_PREFIX", environment.prefix->string());
  } else {
    options.remove_variables.push_back("BRIMVALE_INSTALL_PREFIX");
  }
  // The package unpacks itself under TMPDIR: our private folder, not a
  // guessable name in the shared /tmp. The client it starts again gets the
  // user's own TMPDIR back (empty: none was set).
  const char* user_tmpdir = std::getenv("TMPDIR");
  options.environment.emplace_back("BRIMVALE_CLIENT_TMPDIR", user_tmpdir ? user_tmpdir : "");
  options.environment.emplace_back("TMPDIR", dir.string());
  auto started = posix::spawn(std::move(options));
  if (!started) return make_error(fmt::format("启动安装器失败: {}", started.error()));
  return started;
}

// The install once the gateway has stopped: an error text, or no return.
std::string install_without_gateway(const shell::AppHandle& app, const updater::UpdateRecord& update,
                                    const std::string& bytes, const InstallEnvironment& environment) {
  // 1, continued: whatever else runs from the installation ends.
  if (Status stopped = stop_leftover_processes(environment); !stopped) return stopped.error();

  // 2. The settings and the package's kind.
  const InstallSettings settings = read_install_settings(updater::registered_updater_settings(app));
  auto kind = decide_package_kind(update.package_url, bytes);
  if (!kind) return kind.error();

  // 3. The installer file, in the private working directory.
  auto dir = working_directory();
  if (!dir) return dir.error();
  auto installer = *kind == PackageKind::kZip ? unpack_installer(*dir, update, bytes)
                                              : write_installer(*dir, update, bytes, *kind);
  if (!installer) return installer.error();

  // 4. Started in a session of its own, so it outlives the client.
  auto child = start_installer(*installer, *dir, settings, environment);
  if (!child) return child.error();
  log::info(kTarget, "[Updater] Windows 安装器已启动，PID={}，路径={}", child->pid(), installer->file.string());
  app.clean_up_before_exit();
  posix::exit_now(0);
}

// The supervised gateway as the install found it.
struct GatewayBefore {
  bool running = false;
  bool restarts_suppressed = false;
};

// A failure after the gateway stopped is seen nowhere else: the page that
// asked lost its gateway, and with it the update card that would show the
// answer. So it is logged and shown as a desktop notification, and a gateway
// that ran runs again (as the start command starts it, the window sent back
// to it); one that did not run is left as the user left it.
void report_failed_install(const shell::AppHandle& app, const std::optional<GatewayBefore>& gateway_before,
                           const std::string& error) {
  log::error(kTarget, "[Updater] 安装更新失败: {}", error);
  (void)app.notify(kInstallFailedTitle, error);
  if (!gateway_before) return;
  if (!gateway_before->running) {
    app.state<gateway::GatewayManager>()->suppress_restart.store(gateway_before->restarts_suppressed);
    return;
  }
  if (auto started = service::start_service(app); !started) {
    log::error(kTarget, "[Updater] 安装失败后重新启动 Gateway 失败: {}", started.error());
  }
}

}  // namespace

shell::CommandOutcome desktop_install_update(const shell::AppHandle& app) {
  std::optional<updater::UpdateRecord> update;
  std::optional<std::string> bytes;
  {
    auto guard = lock_updater_state(*app.state<DesktopUpdateState>());
    if (!guard) return shell::CommandOutcome::failure(guard.error());
    if (!guard->pending_update()) return shell::CommandOutcome::failure("更新信息缺失，请重新检查更新");
    if (!guard->downloaded_bytes()) return shell::CommandOutcome::failure("更新包尚未下载完成，请先下载更新");
    update = guard->pending_update();
    bytes = guard->downloaded_bytes();
  }
  Result<InstallEnvironment> environment = make_error("");
  if (const auto registered = app.try_state<InstallEnvironment>()) environment = *registered;
  else environment = current_install_environment(app);
  if (!environment) return shell::CommandOutcome::failure(environment.error());
  return shell::CommandOutcome::failure(install_downloaded_update(app, *update, *bytes, *environment));
}

std::string install_downloaded_update(const shell::AppHandle& app, const updater::UpdateRecord& update,
                                      const std::string& bytes, const InstallEnvironment& environment) {
  // 0. An installer that cannot write the prefix would fail after the client
  // ended, leaving nothing running: refuse while the client still runs.
  if (Status writable = check_prefix_writable(environment); !writable) return writable.error();

  // 1. Nothing of the installation may still run while its files are
  // replaced: the gateway stops as it does when the client quits, with the
  // health loop's restarts suppressed, then whatever else runs from the
  // installation ends.
  std::optional<GatewayBefore> gateway_before;
  if (const auto manager = app.try_state<gateway::GatewayManager>()) {
    gateway_before = GatewayBefore{gateway::gateway_alive(*manager), manager->suppress_restart.load()};
    manager->suppress_restart.store(true);
    gateway::stop_gateway_process(*manager);
  }
  const std::string error = install_without_gateway(app, update, bytes, environment);
  report_failed_install(app, gateway_before, error);
  return error;
}

}  // namespace brimvale::desktop_updater

// The Linux update package's installer, run by the package (a makeself
// archive) from the folder it unpacked, beside the client's files in "tree":
//   brimvale-desktop-installer [/S|/P] [/R] [/UPDATE] [/ARGS client arguments...]
// 1. checks that it can write the prefix the client came from
//    (BRIMVALE_INSTALL_PREFIX, else ~/.local), before anyone waits;
// 2. waits until the running client has ended (its single-instance lock is
//    free) and holds that lock, so no client starts from half-replaced files;
// 3. installs the tree into that prefix;
// 4. releases the lock and, after an update or with "/R", starts the
//    installed client with the client's arguments.
// It never asks anything; quiet mode prints nothing but errors. An install
// that fails leaves the old version whole (see install_package_tree); after
// an update the installer shows the error as a desktop notification, and
// after an update or with "/R" it starts the client that is in place again
// once no client runs (the updater ended it; a client the user still runs
// is left alone).
//
// Started by the client's updater, the installer starts the client with its
// own log in the updater's working folder (the previous one kept as ".1"),
// not the installer's, and with the user's TMPDIR back, which the updater
// handed over in BRIMVALE_CLIENT_TMPDIR (empty: none) while the package
// unpacked itself in the updater's private folder. Run by hand, the client
// shares the installer's output and environment.
//
// `brimvale-desktop-installer --write-menu-entry FILE EXECUTABLE` writes the
// menu entry alone (for `cmake --install`).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "linux_package/desktop_notice.h"
#include "linux_package/installer_arguments.h"
#include "linux_package/package_install.h"
#include "pages/app_config.h"
#include "platform/posix/desktop_integration.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/single_instance.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The updater ends the client right after starting the installer; a client
// still running after this long was started again by the user.
constexpr milliseconds kClientEndTimeout{60000};
constexpr milliseconds kLockPollInterval{100};

constexpr std::string_view kClientLog = "brimvale-desktop.log";

int fail(const std::string& text) {
  fmt::print(stderr, "安装失败: {}\n", text);
  return 1;
}

// The started client's output after an update: a log of its own, the
// previous run's kept beside it.
posix::OutputTarget client_log() {
  auto cache = posix::private_cache_directory();
  if (!cache) return posix::OutputTarget::inherit();
  const fs::path dir = *cache / pages::kUpdaterFolderName;
  if (!posix::create_private_directories(dir)) return posix::OutputTarget::inherit();
  const fs::path log = dir / kClientLog;
  std::error_code ec;
  fs::rename(log, log.string() + ".1", ec);
  return posix::OutputTarget::append_to(log);
}

// The client's lock, once the running client has ended: at once, or within
// `patience` (nothing printed when there is none to give).
Result<std::unique_ptr<posix::InstanceLock>> wait_for_client_end(const InstallRequest& request,
                                                                 const std::string& app_id,
                                                                 milliseconds patience = kClientEndTimeout) {
  auto dir = posix::instance_directory(app_id);
  if (!dir) return make_error(dir.error());
  auto lock = posix::InstanceLock::wait_and_take(*dir, app_id, milliseconds(0), kLockPollInterval);
  if (lock || patience == milliseconds(0)) return lock;
  if (request.reports_progress()) {
    fmt::print("正在等待 Brimvale桌面版 退出...\n");
    std::fflush(stdout);
  }
  return posix::InstanceLock::wait_and_take(*dir, app_id, patience, kLockPollInterval);
}

// The client outlives the installer (and the package's unpacked folder): it
// starts in the home folder and writes where the installer writes.
Status start_client(const InstallLayout& installed, const InstallRequest& request) {
  posix::SpawnOptions options;
  options.program = installed.executable().string();
  options.args = request.client_args;
  options.working_dir = posix::home_directory().value_or(fs::path("/"));
  options.remove_variables = {"BRIMVALE_INSTALL_PREFIX", "USER_PWD", "ARCHIVE_DIR", "BRIMVALE_CLIENT_TMPDIR"};
  options.stdout_target = posix::OutputTarget::inherit();
  // Started by the client's updater (which hands the user's TMPDIR over):
  // whatever the installer's own output goes to is no place for the client's.
  if (const char* user_tmpdir = std::getenv("BRIMVALE_CLIENT_TMPDIR")) {
    if (*user_tmpdir == '\0') options.remove_variables.push_back("TMPDIR");
    else options.environment.emplace_back("TMPDIR", user_tmpdir);
    options.stdout_target = client_log();
  }
  options.stderr_target = options.stdout_target;
  auto child = posix::spawn(std::move(options));
  if (!child) return make_error(fmt::format("启动 Brimvale桌面版 失败: {}", child.error()));
  return {};
}

// The old version is still whole. After an update the user learns why as a
// desktop notification. When the client was to be started (/R, /UPDATE), the
// one in place starts again once no client runs: at once when `lock` is
// held (the installer waited for the client); else after the wait for the
// client's end that an update ends, while a client the user runs is left
// running.
int fail_install(const InstallRequest& request, const InstallLayout& target, const std::string& error,
                 std::unique_ptr<posix::InstanceLock> lock = nullptr) {
  const int code = fail(error);
  if (request.update) send_desktop_notice(std::string(pages::kAppDisplayName), "更新安装失败", error);
  if (!request.start_client()) return code;
  if (!lock) {
    auto ended = wait_for_client_end(request, target.app_id, request.update ? kClientEndTimeout : milliseconds(0));
    if (!ended) return code;
    lock = std::move(*ended);
  }
  lock.reset();  // the client takes it
  std::error_code ec;
  if (fs::exists(target.executable(), ec)) {
    if (Status started = start_client(target, request); !started) (void)fail(started.error());
  }
  return code;
}

int install(const std::vector<std::string>& args) {
  const std::string app_id(pages::kAppIdentifier);
  const InstallRequest request = parse_installer_arguments(args);
  const auto say = [&](const std::string& line) {
    if (!request.reports_progress()) return;
    fmt::print("{}\n", line);
    std::fflush(stdout);
  };
  for (const auto& unknown : request.unknown) say(fmt::format("忽略未知参数: {}", unknown));

  auto prefix = choose_install_prefix(std::getenv("BRIMVALE_INSTALL_PREFIX"), posix::home_directory());
  if (!prefix) return fail(prefix.error());
  auto self = posix::current_executable_path();
  if (!self) return fail(self.error());
  const InstallLayout tree{fs::path(*self).parent_path() / "tree", app_id};
  const InstallLayout target{*prefix, app_id};

  // A prefix that cannot be written fails now, not after the user was made
  // to end the client.
  if (Status writable = check_prefix_writable(target.prefix); !writable) {
    return fail_install(request, target, writable.error());
  }
  auto lock = wait_for_client_end(request, app_id);
  if (!lock) return fail(lock.error());
  say(fmt::format("正在安装到 {} ...", target.prefix.string()));
  if (Status installed = install_package_tree(tree, target); !installed) {
    return fail_install(request, target, installed.error(), std::move(*lock));
  }
  say("安装完成");
  lock->reset();

  if (request.start_client()) {
    if (Status started = start_client(target, request); !started) return fail(started.error());
    say(fmt::format("已启动 {}", target.executable().string()));
  }
  return 0;
}

}  // namespace
}  // namespace brimvale::linux_package

int main(int argc, char** argv) {
  using namespace brimvale::linux_package;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--write-menu-entry") {
      if (args.size() != 3) return fail("用法: --write-menu-entry FILE EXECUTABLE");
      const brimvale::Status written = write_menu_entry(args[1], args[2], brimvale::pages::kAppIdentifier);
      return written ? 0 : fail(written.error());
    }
    return install(args);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

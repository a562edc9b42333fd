// The Linux update package's installer, run by the package (a makeself
// archive) from the folder it unpacked, beside the client's files in "tree":
//   brimvale-desktop-installer [/S|/P] [/R] [/UPDATE] [/ARGS client arguments...]
// 1. waits until the running client has ended (its single-instance lock is
//    free) and holds that lock, so no client starts from half-replaced files;
// 2. installs the tree into the prefix the client came from
//    (BRIMVALE_INSTALL_PREFIX, else ~/.local);
// 3. releases the lock and, after an update or with "/R", starts the
//    installed client with the client's arguments.
// It never asks anything; quiet mode prints nothing but errors.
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

int fail(const std::string& text) {
  fmt::print(stderr, "安装失败: {}\n", text);
  return 1;
}

Result<std::unique_ptr<posix::InstanceLock>> wait_for_client_end(const InstallRequest& request,
                                                                 const std::string& app_id) {
  auto dir = posix::instance_directory(app_id);
  if (!dir) return make_error(dir.error());
  auto lock = posix::InstanceLock::wait_and_take(*dir, app_id, milliseconds(0), kLockPollInterval);
  if (lock) return lock;
  if (request.reports_progress()) {
    fmt::print("正在等待 Brimvale桌面版 退出...\n");
    std::fflush(stdout);
  }
  return posix::InstanceLock::wait_and_take(*dir, app_id, kClientEndTimeout, kLockPollInterval);
}

// The client outlives the installer (and the package's unpacked folder): it
// starts in the home folder and writes where the installer writes.
Status start_client(const InstallLayout& installed, const InstallRequest& request) {
  posix::SpawnOptions options;
  options.program = installed.executable().string();
  options.args = request.client_args;
  options.working_dir = posix::home_directory().value_or(fs::path("/"));
  options.remove_variables = {"BRIMVALE_INSTALL_PREFIX", "USER_PWD", "ARCHIVE_DIR"};
  options.stdout_target = posix::OutputTarget::inherit();
  options.stderr_target = posix::OutputTarget::inherit();
  auto child = posix::spawn(std::move(options));
  if (!child) return make_error(fmt::format("启动 Brimvale桌面版 失败: {}", child.error()));
  return {};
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

  auto lock = wait_for_client_end(request, app_id);
  if (!lock) return fail(lock.error());
  say(fmt::format("正在安装到 {} ...", target.prefix.string()));
  if (Status installed = install_package_tree(tree, target); !installed) return fail(installed.error());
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

// The update package's installer when the installation fails, run as the
// updater runs it (an update, the client's arguments after "/ARGS"): the old
// version stays whole, the error is shown as a desktop notification (seen by
// a notification server of the test's own session bus), and the client that
// is in place starts again with its arguments, the user's TMPDIR and its own
// log (the previous run's kept as ".1").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "linux_package/package_install.h"
#include "package_tree.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/single_instance.h"
#include "test_environment.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

TEST(InstallerFailure, NotifiesAndStartsTheClientInPlaceAgain) {
  // The package as makeself unpacks it: the installer beside its tree.
  const fs::path package = testing::sandbox_dir() / "package";
  fs::create_directories(package);
  fs::copy_file(BRIMVALE_INSTALLER_PATH, package / "brimvale-desktop-installer");
  make_package_tree(package / "tree");

  // The installed client records how it was started; the icons' folder is
  // taken by a file, so the installation fails.
  const InstallLayout target{testing::sandbox_dir() / "prefix", kAppId};
  const fs::path fifo = testing::sandbox_dir() / "client-ran.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string old_client =
      "#!/bin/sh\necho \"client started: $* tmpdir=${TMPDIR-unset} client tmpdir=${BRIMVALE_CLIENT_TMPDIR-unset}\"\n"
      "echo ran > '" + fifo.string() + "'\n";
  write_text_file(target.executable(), old_client);
  fs::permissions(target.executable(), fs::perms(0755));
  write_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs", "old gateway");
  write_text_file(target.icons_dir() / "hicolor" / "32x32", "not a folder");

  const fs::path log = fs::path(getenv("XDG_CACHE_HOME")) / "brimvale-desktop" / "brimvale-desktop-updater" /
                       "brimvale-desktop.log";
  write_text_file(log, "previous run\n");

  posix::SpawnOptions options;
  options.program = "dbus-run-session";
  options.args = {"--", BRIMVALE_SILENT_NOTIFICATION_SERVER, "--await", "Notify",
                  (package / "brimvale-desktop-installer").string(),
                  "/S", "/R", "/UPDATE", "/ARGS", "--minimized"};
  options.environment = {{"BRIMVALE_INSTALL_PREFIX", target.prefix.string()},
                         {"TMPDIR", package.string()},
                         {"BRIMVALE_CLIENT_TMPDIR", "/users/own/tmp"}};
  const int client_ran = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // keeps the client's open from blocking
  auto ran = posix::run_and_capture(options);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->status.code, 1) << ran->stderr_bytes;
  const std::string error = "创建目录失败 (" + (target.icons_dir() / "hicolor" / "32x32" / "apps").string();
  EXPECT_NE(ran->stderr_bytes.find("安装失败: " + error), std::string::npos) << ran->stderr_bytes;
  // The notification: its title and the error as its body.
  const std::size_t notified = ran->stderr_bytes.find("silent notification server: dropped Notify (");
  ASSERT_NE(notified, std::string::npos) << ran->stderr_bytes;
  const std::string call = ran->stderr_bytes.substr(notified, ran->stderr_bytes.find('\n', notified) - notified);
  EXPECT_NE(call.find("'更新安装失败', '" + error), std::string::npos) << call;

  EXPECT_EQ(read_text_file(target.executable()), old_client);
  EXPECT_EQ(read_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs"), "old gateway");
  pollfd entry{client_ran, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 30000), 1) << "the client in place was not started again";
  ::close(client_ran);
  EXPECT_EQ(read_text_file(log), "client started: --minimized tmpdir=/users/own/tmp client tmpdir=unset\n");
  EXPECT_EQ(read_text_file(log.string() + ".1"), "previous run\n");
}

// Run by hand with "/S /R": a prefix that cannot be written fails at once,
// while the user's client still runs (it is not waited for, so the user is
// not made to quit it for nothing); and an install that fails once the
// client has ended starts the client in place again, as an update does.
TEST(InstallerFailure, ByHandAnUnwritablePrefixFailsAtOnceAndRStartsTheClientInPlace) {
  struct Row {
    const char* name;
    bool client_running;
    const char* taken_folder;  // a file where the installer needs a folder
    std::string error;
    bool client_started;
  };
  const fs::path root = testing::sandbox_dir();
  const Row rows[] = {
      {"the client runs, lib is no folder", true, "lib",
       "无法写入安装目录 " + (root / "prefix-0" / "lib").string() + ": " + posix::os_error_text(ENOTDIR), false},
      {"no client runs, an icons folder is a file", false, "share/icons/hicolor/32x32",
       "创建目录失败 (" + (root / "prefix-1" / "share/icons/hicolor/32x32/apps").string(), true},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const fs::path package = root / ("package-" + std::to_string(i));
    fs::create_directories(package);
    fs::copy_file(BRIMVALE_INSTALLER_PATH, package / "brimvale-desktop-installer");
    make_package_tree(package / "tree");
    const InstallLayout target{root / ("prefix-" + std::to_string(i)), kAppId};
    const fs::path fifo = root / ("client-ran-" + std::to_string(i) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_text_file(target.executable(), "#!/bin/sh\necho ran > '" + fifo.string() + "'\n");
    fs::permissions(target.executable(), fs::perms(0755));
    write_text_file(target.prefix / row.taken_folder, "not a folder");

    // The running client holds its single-instance lock.
    auto instance_dir = posix::instance_directory(kAppId);
    ASSERT_TRUE(instance_dir.ok()) << instance_dir.error();
    const int client = ::open(posix::instance_lock_path(*instance_dir, kAppId).c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(client, 0);
    if (row.client_running) {
      ASSERT_EQ(::flock(client, LOCK_EX | LOCK_NB), 0);
    }

    posix::SpawnOptions options;
    options.program = (package / "brimvale-desktop-installer").string();
    options.args = {"/S", "/R"};
    options.environment = {{"BRIMVALE_INSTALL_PREFIX", target.prefix.string()}};
    const int client_ran = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    auto ran = posix::run_and_capture(options);
    ::close(client);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran->status.code, 1) << ran->stderr_bytes;
    EXPECT_EQ(ran->stderr_bytes.rfind("安装失败: " + row.error, 0), 0u) << ran->stderr_bytes;
    EXPECT_EQ(read_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs"), "");
    if (row.client_started) {
      pollfd entry{client_ran, POLLIN, 0};
      EXPECT_EQ(::poll(&entry, 1, 30000), 1) << "the client in place was not started again";
    }
    ::close(client_ran);
  }
}

}  // namespace
}  // namespace brimvale::linux_package

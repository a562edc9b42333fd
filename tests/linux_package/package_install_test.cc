// Installing a package's tree over an earlier installation with real files:
// the resource directory is swapped whole (a file the old gateway package
// had is gone), links stay links, program files keep their modes, a client
// still running from the old executable keeps reading the old file, and the
// menu entry names the installed executable and passes desktop-file-validate.
// Around it: where the installer installs, its wait for the running client,
// and the path an autostart entry is written with after an update.
#include "linux_package/package_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "package_tree.h"
#include "platform/posix/desktop_integration.h"
#include "platform/posix/process.h"
#include "platform/posix/single_instance.h"
#include "test_environment.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::file_mode;
using testing::read_text_file;
using testing::write_text_file;

TEST(PackageInstall, ReplacesAnEarlierInstallationWhole) {
  const InstallLayout tree = make_package_tree(testing::sandbox_dir() / "package" / "tree");
  const InstallLayout target{testing::sandbox_dir() / "my apps", kAppId};
  write_text_file(target.executable(), "#!/bin/sh\necho old client\n");
  write_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs", "// old gateway\n");
  write_text_file(target.resource_dir() / "gateway-bundle" / "dropped-by-the-new-version.mjs", "// old\n");
  // The old client is still running from its file.
  const int running = ::open(target.executable().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);

  const Status installed = install_package_tree(tree, target);
  ASSERT_TRUE(installed.ok()) << installed.error();

  EXPECT_EQ(read_text_file(target.executable()), "#!/bin/sh\necho new client\n");
  EXPECT_EQ(file_mode(target.executable()), 0755u);
  char old_bytes[64] = {};
  EXPECT_GT(::pread(running, old_bytes, sizeof old_bytes - 1, 0), 0);
  EXPECT_STREQ(old_bytes, "#!/bin/sh\necho old client\n");
  ::close(running);

  EXPECT_EQ(read_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs"), "// new gateway\n");
  EXPECT_FALSE(fs::exists(target.resource_dir() / "gateway-bundle" / "dropped-by-the-new-version.mjs"));
  const fs::path node = target.resource_dir() / "node-runtime" / "linux-x64" / "bin" / "node";
  ASSERT_TRUE(fs::is_symlink(node));
  EXPECT_EQ(fs::read_symlink(node), "/usr/bin/node");
  EXPECT_EQ(read_text_file(target.icons_dir() / "hicolor" / "256x256" / "apps" / "com.brimvale.desktop.png"),
            "png 256");

  // The menu entry starts the installed client (the prefix holds a space).
  const std::string entry = read_text_file(target.menu_entry());
  EXPECT_NE(entry.find("\nExec=\"" + target.executable().string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=com.brimvale.desktop\n"), std::string::npos) << entry;
  EXPECT_EQ(file_mode(target.menu_entry()), 0644u);
  posix::SpawnOptions validate;
  validate.program = "desktop-file-validate";
  validate.args = {target.menu_entry().string()};
  auto validated = posix::run_and_capture(validate);
  ASSERT_TRUE(validated.ok()) << validated.error();
  EXPECT_TRUE(validated->status.success()) << validated->stdout_bytes << validated->stderr_bytes;

  for (const fs::path& dir : {target.prefix / "bin", target.prefix / "lib", target.menu_entry().parent_path()}) {
    EXPECT_EQ(hidden_leftovers(dir), std::vector<std::string>()) << dir;
  }
}

TEST(PackageInstall, APackageWithoutItsResourceDirectoryLeavesTheInstallationAlone) {
  const InstallLayout tree{testing::sandbox_dir() / "broken" / "tree", kAppId};
  write_text_file(tree.executable(), "new");
  const InstallLayout target{testing::sandbox_dir() / "prefix", kAppId};
  write_text_file(target.executable(), "old");
  write_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs", "old gateway");

  const Status installed = install_package_tree(tree, target);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("安装资源目录失败"), std::string::npos) << installed.error();
  EXPECT_EQ(read_text_file(target.executable()), "old");
  EXPECT_EQ(read_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs"), "old gateway");
  EXPECT_EQ(hidden_leftovers(target.prefix / "lib"), std::vector<std::string>());
}

// Every piece is copied beside its place before any is switched: a piece
// that cannot be placed (an icon, the menu entry) leaves the old version
// whole, and no copy behind.
TEST(PackageInstall, APieceThatCannotBePlacedLeavesTheOldVersionWhole) {
  const InstallLayout tree = make_package_tree(testing::sandbox_dir() / "package" / "tree");
  struct Row {
    const char* name;
    fs::path blocked;  // relative to the prefix: taken by a file
    fs::path failed;   // the folder the error names
  };
  const fs::path applications = fs::path("share") / "applications";
  const Row rows[] = {
      {"an icon", fs::path("share") / "icons" / "hicolor" / "256x256",
       fs::path("share") / "icons" / "hicolor" / "256x256" / "apps"},
      {"the menu entry", applications, applications},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstallLayout target{testing::sandbox_dir() / "blocked" / row.name, kAppId};
    write_text_file(target.executable(), "old");
    write_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs", "old gateway");
    const fs::path old_icon = target.icons_dir() / "hicolor" / "32x32" / "apps" / (std::string(kAppId) + ".png");
    write_text_file(old_icon, "old png 32");
    write_text_file(target.prefix / row.blocked, "not a folder");

    const Status installed = install_package_tree(tree, target);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("创建目录失败 (" + (target.prefix / row.failed).string()), std::string::npos)
        << installed.error();
    EXPECT_EQ(read_text_file(target.executable()), "old");
    EXPECT_EQ(read_text_file(target.resource_dir() / "gateway-bundle" / "brimvale.mjs"), "old gateway");
    EXPECT_EQ(read_text_file(old_icon), "old png 32");
    for (const fs::path& dir : {target.prefix / "bin", target.prefix / "lib", old_icon.parent_path()}) {
      EXPECT_EQ(hidden_leftovers(dir), std::vector<std::string>()) << dir;
    }
  }
}

TEST(PackageInstall, ChoosesThePrefixTheUpdaterNames) {
  const fs::path home = "/home/someone";
  struct Row {
    const char* variable;
    std::optional<fs::path> home;
    std::optional<fs::path> prefix;  // none: refused
  } rows[] = {
      {"/opt/brimvale", home, fs::path("/opt/brimvale")},
      {"/opt/brimvale/", home, fs::path("/opt/brimvale/")},
      {nullptr, home, home / ".local"},
      {"", home, home / ".local"},
      {"relative/prefix", home, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable ? row.variable : "(unset)");
    auto prefix = choose_install_prefix(row.variable, row.home);
    ASSERT_EQ(prefix.ok(), row.prefix.has_value()) << (prefix.ok() ? prefix->string() : prefix.error());
    if (row.prefix) {
      EXPECT_EQ(*prefix, *row.prefix);
    }
  }
}

// The installer's wait: the client's own lock file, by the client's rule.
TEST(PackageInstall, TheInstallerWaitsForTheClientsLockAndHoldsIt) {
  const fs::path dir = testing::sandbox_dir() / "run";
  fs::create_directories(dir);
  const int client = ::open(posix::instance_lock_path(dir, kAppId).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(client, 0);
  ASSERT_EQ(::flock(client, LOCK_EX | LOCK_NB), 0);

  auto refused = posix::InstanceLock::wait_and_take(dir, kAppId, milliseconds(200), milliseconds(10));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Brimvale桌面版 仍在运行");

  ::close(client);  // the client ended
  auto taken = posix::InstanceLock::wait_and_take(dir, kAppId, milliseconds(0), milliseconds(10));
  ASSERT_TRUE(taken.ok()) << taken.error();
  // A client starting meanwhile finds its lock taken.
  const int starting = ::open(posix::instance_lock_path(dir, kAppId).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(starting, 0);
  EXPECT_NE(::flock(starting, LOCK_EX | LOCK_NB), 0);
  taken->reset();
  EXPECT_EQ(::flock(starting, LOCK_EX | LOCK_NB), 0);
  ::close(starting);
}

// After an update replaced the running executable, /proc/self/exe reads
// "<path> (deleted)"; an autostart entry written then must name the path.
TEST(PackageInstall, AnAutostartEntryNamesTheInstalledPathAfterAnUpdate) {
  struct Row {
    const char* link;
    bool present;
    const char* path;
  } rows[] = {
      {"/home/a/.local/bin/brimvale-desktop", true, "/home/a/.local/bin/brimvale-desktop"},
      {"/home/a/.local/bin/brimvale-desktop (deleted)", false, "/home/a/.local/bin/brimvale-desktop"},
      {"/opt/odd name (deleted)", true, "/opt/odd name (deleted)"},  // a file really named so
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    const auto exists = row.present ? +[](const std::string&) { return true; }
                                    : +[](const std::string&) { return false; };
    EXPECT_EQ(posix::executable_path_from_link(row.link, exists), row.path);
  }
}

}  // namespace
}  // namespace brimvale::linux_package

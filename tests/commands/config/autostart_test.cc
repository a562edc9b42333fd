// Start at log-in: the commands over the shell facility, and the XDG
// autostart entry the Linux shell keeps for them.
#include "commands/config/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_shell.h"
#include "platform/posix/desktop_integration.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

TEST(AutostartCommands, SwitchAndReadThroughTheShellWithTheirOwnTexts) {
  log::CaptureForTesting logs("debug");
  auto [app, fake] = testing::FakeShell::make();
  ASSERT_TRUE(autostart_enable(app).ok());
  EXPECT_EQ(*autostart_is_enabled(app), true);
  ASSERT_TRUE(autostart_disable(app).ok());
  EXPECT_EQ(*autostart_is_enabled(app), false);
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"[Config] 已启用开机自启", "[Config] 已禁用开机自启"}));

  fake->fail_autostart = true;
  const auto enabled = autostart_enable_command(app, {});
  EXPECT_EQ(enabled.error, "启用自启失败: autostart failed");
  EXPECT_EQ(autostart_disable_command(app, {}).error, "禁用自启失败: autostart failed");
  const auto status = autostart_is_enabled_command(app, {});
  EXPECT_EQ(status.kind, shell::CommandOutcome::Kind::kError);
  EXPECT_EQ(status.error, "检查自启状态失败: autostart failed");
  EXPECT_EQ(logs.messages().size(), 2u);  // failures log nothing
}

TEST(AutostartEntry, ExecArgumentsAreQuotedByTheDesktopEntryRulesAndReadBack) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{"/opt/brimvale/brimvale-desktop", "--minimized"}, "/opt/brimvale/brimvale-desktop --minimized"},
      {{"/home/u/My Apps/brimvale", "--minimized"}, "\"/home/u/My Apps/brimvale\" --minimized"},
      {{"/a/$HOME`x`\"q\"", "--minimized"}, "\"/a/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\" --minimized"},
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},
      {{"/50%/app"}, "/50%%/app"},
      {{"/50% off/app"}, "\"/50%% off/app\""},
      {{"/apps/桌面/brimvale"}, "/apps/桌面/brimvale"},
      {{""}, "\"\""},
  };
  for (const auto& [argv, expected] : rows) {
    auto exec = posix::desktop_exec_value(argv);
    ASSERT_TRUE(exec.ok()) << argv[0];
    EXPECT_EQ(*exec, expected) << argv[0];
    auto read = posix::desktop_exec_arguments(*exec);
    ASSERT_TRUE(read.ok()) << *exec;
    EXPECT_EQ(*read, argv) << *exec;
  }
  EXPECT_FALSE(posix::desktop_exec_value({"/a\nExec=/bin/evil"}).ok());
  // Written by hand or by another tool: key file escapes, runs of blanks.
  EXPECT_EQ(*posix::desktop_exec_arguments("\"/opt/a\\sb\"  --minimized"), (std::vector<std::string>{"/opt/a b", "--minimized"}));
  EXPECT_FALSE(posix::desktop_exec_arguments("\"/opt/a --minimized").ok());
}

// Two clients on disk, as after an install into a prefix beside the build
// tree: `built` and `installed`, real executable files.
struct TwoClients {
  std::filesystem::path entry;
  std::string built;
  std::string installed;
};

TwoClients two_clients() {
  const auto config_home = testing::sandbox_dir() / "xdg-config";
  testing::set_env("XDG_CONFIG_HOME", config_home.string());
  TwoClients clients{config_home / "autostart" / "com.brimvale.desktop.desktop",
                     (testing::sandbox_dir() / "build tree" / "brimvale-desktop").string(),
                     (testing::sandbox_dir() / "prefix" / "bin" / "brimvale-desktop").string()};
  for (const auto& client : {clients.built, clients.installed}) {
    testing::write_text_file(client, "#!/bin/sh\n");
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
  }
  return clients;
}

TEST(AutostartEntry, EnableWritesTheEntryUnderXdgConfigHomeAndDisableRemovesIt) {
  const auto clients = two_clients();
  ASSERT_EQ(*posix::autostart_entry_path(), clients.entry);

  EXPECT_EQ(*posix::autostart_enabled(clients.installed), false);
  ASSERT_TRUE(posix::enable_autostart(clients.installed).ok());
  EXPECT_EQ(testing::read_text_file(clients.entry),
            "[Desktop Entry]\nType=Application\nName=Brimvale桌面版\n"
            "Exec=" + *posix::desktop_exec_value({clients.installed, "--minimized"}) +
            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(::stat(clients.entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), true);

  // A user who switched the entry off in the desktop's settings sees it off.
  const std::string exec = "Exec=" + *posix::desktop_exec_value({clients.installed});
  testing::write_text_file(clients.entry, "[Desktop Entry]\n" + exec + " --minimized\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), false);
  testing::write_text_file(clients.entry, "[Desktop Entry]\n" + exec + "\n[Other]\nHidden=true\n");
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), true);

  ASSERT_TRUE(posix::disable_autostart().ok());
  EXPECT_FALSE(std::filesystem::exists(clients.entry));
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), false);
  EXPECT_TRUE(posix::disable_autostart().ok());  // nothing left to remove
}

// The switch reads on only for an entry that would start the asking client:
// an entry another client wrote (the build tree's, or one whose file is
// gone) reads off, and switching on writes the asking client's path.
TEST(AutostartEntry, AnEntryThatStartsAnotherClientReadsOffUntilSwitchedOnAgain) {
  const auto clients = two_clients();
  ASSERT_TRUE(posix::enable_autostart(clients.built).ok());
  EXPECT_EQ(*posix::autostart_enabled(clients.built), true);
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), false);

  ASSERT_TRUE(posix::enable_autostart(clients.installed).ok());
  EXPECT_EQ(*posix::autostart_enabled(clients.installed), true);
  EXPECT_EQ(*posix::autostart_enabled(clients.built), false);
  EXPECT_NE(testing::read_text_file(clients.entry).find(*posix::desktop_exec_value({clients.installed})),
            std::string::npos);

  // The same file by another name: a link to it, or a bare name on PATH.
  const auto link = testing::sandbox_dir() / "bin" / "brimvale";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(clients.installed, link);
  const std::vector<std::pair<std::string, bool>> execs{
      {*posix::desktop_exec_value({link.string(), "--minimized"}), true},
      {"brimvale --minimized", true},
      {"brimvale-desktop --minimized", false},
      {"env " + *posix::desktop_exec_value({clients.installed}), false},
      {"", false},
  };
  testing::set_env("PATH", link.parent_path().string() + ":/usr/bin:/bin");
  for (const auto& [exec, starts] : execs) {
    testing::write_text_file(clients.entry, "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
    EXPECT_EQ(*posix::autostart_enabled(clients.installed), starts) << exec;
  }

  // The client it names was removed: nothing would start.
  ASSERT_TRUE(posix::enable_autostart(clients.built).ok());
  std::filesystem::remove(clients.built);
  EXPECT_EQ(*posix::autostart_enabled(clients.built), false);
}

TEST(AutostartEntry, WithoutXdgConfigHomeTheEntryLivesInHomeConfig) {
  testing::unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(*posix::autostart_entry_path(), testing::home_dir() / ".config" / "autostart" / "com.brimvale.desktop.desktop");
  testing::set_env("XDG_CONFIG_HOME", "relative/path");
  EXPECT_EQ(*posix::autostart_entry_path(), testing::home_dir() / ".config" / "autostart" / "com.brimvale.desktop.desktop");
}

}  // namespace
}  // namespace brimvale::config

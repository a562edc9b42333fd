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

TEST(AutostartEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{"/opt/brimvale/brimvale-desktop", "--minimized"}, "/opt/brimvale/brimvale-desktop --minimized"},
      {{"/home/u/My Apps/brimvale", "--minimized"}, "\"/home/u/My Apps/brimvale\" --minimized"},
      {{"/a/$HOME`x`\"q\"", "--minimized"}, "\"/a/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\" --minimized"},
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},
      {{"/50%/app"}, "/50%%/app"},
      {{"/apps/桌面/brimvale"}, "/apps/桌面/brimvale"},
      {{""}, "\"\""},
  };
  for (const auto& [argv, expected] : rows) {
    auto exec = posix::desktop_exec_value(argv);
    ASSERT_TRUE(exec.ok()) << argv[0];
    EXPECT_EQ(*exec, expected) << argv[0];
  }
  EXPECT_FALSE(posix::desktop_exec_value({"/a\nExec=/bin/evil"}).ok());
}

TEST(AutostartEntry, EnableWritesTheEntryUnderXdgConfigHomeAndDisableRemovesIt) {
  const auto config_home = testing::sandbox_dir() / "xdg-config";
  testing::set_env("XDG_CONFIG_HOME", config_home.string());
  const auto entry = config_home / "autostart" / "com.brimvale.desktop.desktop";
  ASSERT_EQ(*posix::autostart_entry_path(), entry);

  EXPECT_EQ(*posix::autostart_enabled(), false);
  ASSERT_TRUE(posix::enable_autostart("/opt/Brimvale Desktop/brimvale").ok());
  EXPECT_EQ(testing::read_text_file(entry),
            "[Desktop Entry]\nType=Application\nName=Brimvale桌面版\n"
            "Exec=\"/opt/Brimvale Desktop/brimvale\" --minimized\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*posix::autostart_enabled(), true);

  // A user who switched the entry off in the desktop's settings sees it off.
  testing::write_text_file(entry, "[Desktop Entry]\nExec=/x --minimized\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_EQ(*posix::autostart_enabled(), false);
  testing::write_text_file(entry, "[Desktop Entry]\nExec=/x\n[Other]\nHidden=true\n");
  EXPECT_EQ(*posix::autostart_enabled(), true);

  ASSERT_TRUE(posix::disable_autostart().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(*posix::autostart_enabled(), false);
  EXPECT_TRUE(posix::disable_autostart().ok());  // nothing left to remove
}

TEST(AutostartEntry, WithoutXdgConfigHomeTheEntryLivesInHomeConfig) {
  testing::unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(*posix::autostart_entry_path(), testing::home_dir() / ".config" / "autostart" / "com.brimvale.desktop.desktop");
  testing::set_env("XDG_CONFIG_HOME", "relative/path");
  EXPECT_EQ(*posix::autostart_entry_path(), testing::home_dir() / ".config" / "autostart" / "com.brimvale.desktop.desktop");
}

}  // namespace
}  // namespace brimvale::config

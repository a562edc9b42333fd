// The folder picker and opening the state directory: the commands over the
// shell, and the xdg-open launcher the Linux shell uses for them.
#include "commands/config/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_shell.h"
#include "platform/posix/desktop_integration.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

TEST(FolderCommands, PickFolderAnswersThePathOrNullAndLogsNothing) {
  log::CaptureForTesting logs("debug");
  auto [app, fake] = testing::FakeShell::make();
  // With nothing picked, the command answers null.
  EXPECT_TRUE(pick_folder_command(app, {}).value.is_null());
  // A path with a space and non-ASCII characters comes back unchanged.
  fake->folder_to_pick = "/home/u/项目 A";
  EXPECT_EQ(pick_folder_command(app, {}).value, "/home/u/项目 A");
  EXPECT_TRUE(logs.messages().empty());
}

TEST(FolderCommands, OpenConfigDirOpensTheStateDirectoryEvenWhenMissing) {
  log::CaptureForTesting logs("info");
  auto [app, fake] = testing::FakeShell::make();
  const auto outcome = open_config_dir_command(app, {});
  EXPECT_EQ(outcome.kind, shell::CommandOutcome::Kind::kValue);
  EXPECT_TRUE(outcome.value.is_null());
  const std::string state_dir = testing::state_dir().string();
  EXPECT_EQ(fake->opened_paths(), std::vector<std::string>{state_dir});
  // Opening does not create the state directory: its path is handed to the shell even though
  // nothing exists there.
  EXPECT_FALSE(std::filesystem::exists(state_dir));
  EXPECT_TRUE(logs.contains("[Config] 打开配置目录: " + state_dir));
}

// A recording xdg-open first on PATH: it writes its arguments, one a line.
class XdgOpenTest : public ::testing::Test {
 protected:
  // Installs a script named xdg-open in a private bin directory. The script records its argument
  // count, then each argument, one per line.
  void SetUp() override {
    const auto bin = testing::sandbox_dir() / "recording-bin";
    const auto script = bin / "xdg-open";
    testing::write_text_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record_.string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The private bin goes ahead of the existing PATH so the recording script is found first. A
    // default search path stands in when PATH is unset.
    testing::set_env("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  std::string opened_with(std::string_view target) {
    auto child = posix::open_with_default_handler(target);
    EXPECT_TRUE(child.ok()) << child.error();
    if (!child.ok()) return {};
    // Expects the child to finish within 20 seconds, so the record is complete before it is read
    // back.
    EXPECT_TRUE(child->wait(std::chrono::seconds(20)).has_value());
    return testing::read_text_file(record_);
  }

  std::filesystem::path record_ = testing::sandbox_dir() / "xdg-open-arguments";
};

TEST_F(XdgOpenTest, TheTargetIsOneArgumentWhateverItHolds) {
  EXPECT_EQ(opened_with("/home/u/.brimvalecn"), "1\n/home/u/.brimvalecn\n");
  // Spaces, a semicolon, a tilde and $(id) all arrive literally, and the count of 1 shows the
  // whole string stayed one argument.
  EXPECT_EQ(opened_with("/home/u/my dir; rm -rf ~ $(id)"), "1\n/home/u/my dir; rm -rf ~ $(id)\n");
  // A target beginning with "-" arrives prefixed with "./", so it cannot be read as an option.
  EXPECT_EQ(opened_with("--help"), "1\n./--help\n");
}

TEST(XdgOpenMissing, AStartFailureIsAnErrorText) {
  // PATH names only a directory without xdg-open, so starting the launcher fails with non-empty
  // error text.
  testing::set_env("PATH", (testing::sandbox_dir() / "empty-bin").string());
  auto child = posix::open_with_default_handler("/tmp");
  ASSERT_FALSE(child.ok());
  EXPECT_FALSE(child.error().empty());
}

}  // namespace
}  // namespace brimvale::config

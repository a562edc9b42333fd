/*
 * Tests the desktop settings file and the exec-approvals file, which both live in the state
 * directory and are read and saved as JSON. An absent file reads as an empty object. A file that
 * cannot be parsed fails the read, but a later save moves it aside as a ".broken-" copy and then
 * writes. A path that cannot be read at all, such as a directory, fails both the read and the save
 * and stays as it was. Desktop saves merge into the stored object, while exec-approvals saves
 * replace the whole document.
 */
#include "commands/config/desktop_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/config/exec_approvals.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

using testing::state_dir;

// Counts the entries in the state directory whose names contain ".broken-". These are the copies a
// save leaves behind when the file it replaces would not parse.
std::size_t broken_copies() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(state_dir())) {
    if (entry.path().filename().string().find(".broken-") != std::string::npos) ++count;
  }
  return count;
}

TEST(DesktopConfig, AbsentFileThenSaveCreatesIt) {
  EXPECT_EQ(desktop_config_path(), state_dir() / "desktop.json");
  EXPECT_EQ(*get_desktop_config(), Json::object());
  log::CaptureForTesting capture;
  // The saved text uses two-space indentation and ends without a trailing newline, as the exact
  // comparison on the next line requires.
  ASSERT_TRUE(save_desktop_config(Json::parse(R"({"lanAccess": true})")).ok());
  EXPECT_EQ(read_text_file(desktop_config_path()), "{\n  \"lanAccess\": true\n}");
  EXPECT_TRUE(capture.contains("[Config] 桌面配置已保存: " + desktop_config_path().string()));
}

// Saving a nested object merges it member by member, so identity.timezone "B" survives a save that
// names only botName. A null value is stored as null rather than deleting the key.
TEST(DesktopConfig, SavesMergeAndNullIsStored) {
  write_text_file(desktop_config_path(), R"({"lanAccess": true, "identity": {"botName": "A", "timezone": "B"}})");
  ASSERT_TRUE(save_desktop_config(Json::parse(R"({"identity": {"botName": "C"}})")).ok());
  EXPECT_EQ(*get_desktop_config(), Json::parse(R"({"lanAccess": true, "identity": {"botName": "C", "timezone": "B"}})"));
  ASSERT_TRUE(save_desktop_config(Json::parse(R"({"lanAccess": null})")).ok());
  EXPECT_EQ(*get_desktop_config(), Json::parse(R"({"lanAccess": null, "identity": {"botName": "C", "timezone": "B"}})"));
}

TEST(DesktopConfig, BrokenFileFailsTheReadButTheSaveKeepsItAsideAndProceeds) {
  write_text_file(desktop_config_path(), "not json");
  auto read = get_desktop_config();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().rfind("解析桌面配置失败: ", 0), 0u) << read.error();

  // A byte that is not valid UTF-8 is reported as a read failure, with a different prefix from the
  // parse failure above.
  write_text_file(desktop_config_path(), "\xFF");
  EXPECT_EQ(get_desktop_config().error(), "读取桌面配置失败: stream did not contain valid UTF-8");

  ASSERT_TRUE(save_desktop_config(Json::parse(R"({"lanAccess": false})")).ok());
  EXPECT_EQ(*get_desktop_config(), Json::parse(R"({"lanAccess": false})"));
  // Exactly one copy is expected, because "not json" was overwritten by "\xFF" before any save
  // ran.
  EXPECT_EQ(broken_copies(), 1u);
}

// A directory at the file's path cannot be read as a file. The save refuses rather than moving it
// aside, and the directory is left in place.
TEST(DesktopConfig, UnreadableFileRefusesTheSave) {
  fs::create_directories(desktop_config_path());
  auto saved = save_desktop_config(Json::parse(R"({"lanAccess": true})"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("读取桌面配置失败: ", 0), 0u) << saved.error();
  EXPECT_TRUE(fs::is_directory(desktop_config_path()));
}

// Any JSON value is accepted and read back unchanged, an array as well as an object. The second
// save replaces the list entirely instead of merging into it.
TEST(ExecApprovals, StoredWholeAndAnsweredWhole) {
  EXPECT_EQ(*get_exec_approvals(), Json::object());
  const Json list = Json::parse(R"([{"id": "1", "pattern": "ls *", "lastUsedCommand": null}])");
  auto saved = save_exec_approvals(list);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, "exec-approvals.json 已保存");
  EXPECT_EQ(*get_exec_approvals(), list);
  ASSERT_TRUE(save_exec_approvals(Json::parse(R"({"agents": {}})")).ok());
  EXPECT_EQ(*get_exec_approvals(), Json::parse(R"({"agents": {}})"));
}

// The file holds integers too large for a double to hold exactly. The page sends back a copy with
// entry "a" removed and every number rounded.
TEST(ExecApprovals, AnEntryRemovedByThePageLeavesTheOtherLargeIntegersAsWritten) {
  write_text_file(exec_approvals_file_path(), R"({"socket": {"uid": 123456789012345678}, "agents": {"main": {"allowlist": [
      {"id": "a", "pattern": "/bin/ls", "lastUsedAt": 987654321098765432},
      {"id": "b", "pattern": "git *", "lastUsedAt": 111111111111111111}]}}})");
  // The page's copy, one entry removed, its numbers rounded to doubles.
  ASSERT_TRUE(save_exec_approvals(Json::parse(R"({"socket": {"uid": 123456789012345680}, "agents": {"main": {"allowlist": [
      {"id": "b", "pattern": "git *", "lastUsedAt": 111111111111111100}]}}})")).ok());
  // The saved text must still hold the file's exact digits for uid and for b's lastUsedAt, and
  // entry a must be gone.
  const std::string text = read_text_file(exec_approvals_file_path());
  EXPECT_NE(text.find("\"uid\": 123456789012345678"), std::string::npos) << text;
  EXPECT_NE(text.find("\"lastUsedAt\": 111111111111111111"), std::string::npos) << text;
  EXPECT_EQ(text.find("/bin/ls"), std::string::npos) << text;
}

TEST(ExecApprovals, ErrorsAndBrokenContent) {
  write_text_file(exec_approvals_file_path(), "{");
  EXPECT_EQ(get_exec_approvals().error().rfind("解析 exec-approvals.json 失败: ", 0), 0u);
  ASSERT_TRUE(save_exec_approvals(Json::array()).ok());
  // The unparsable "{" was set aside as a copy before the empty array was written.
  EXPECT_EQ(broken_copies(), 1u);

  fs::remove(exec_approvals_file_path());
  fs::create_directories(exec_approvals_file_path());
  EXPECT_EQ(get_exec_approvals().error().rfind("读取 exec-approvals.json 失败: ", 0), 0u);
  // As with the desktop file, a directory at the path fails both the read and the save.
  EXPECT_FALSE(save_exec_approvals(Json::array()).ok());
  EXPECT_TRUE(fs::is_directory(exec_approvals_file_path()));
}

}  // namespace
}  // namespace brimvale::config

/*
 * Tests the env file in the state directory. It checks which key names and values are accepted,
 * the quoted export line a save writes, and that reads return the stored value without logging it.
 * A save validates the key before the value, and a refused save leaves the file untouched.
 */
#include "commands/config/env_values.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

fs::path env_path() { return testing::state_dir() / "env"; }

// A key must start with an uppercase ASCII letter and may continue only with uppercase letters,
// digits and underscores. An empty key, lowercase letters, a leading digit or underscore, a space,
// a hyphen and a non-ASCII letter are all refused.
TEST(EnvValues, KeyTable) {
  const struct {
    const char* key;
    bool valid;
  } cases[] = {
      {"MY_KEY1", true}, {"A", true},      {"ABC_", true},   {"my_key", false}, {"1ABC", false},
      {"_ABC", false},   {"ABC-D", false}, {"", false},      {" ABC", false},   {"ABc", false},
      {"ÄBC", false},    {"AB C", false},
  };
  for (const auto& row : cases) EXPECT_EQ(is_valid_env_key(row.key), row.valid) << row.key;
}

// Tab is the only control character accepted. Line breaks, NUL, ESC, DEL, the C1 controls U+0085
// and U+009F, and bytes that are not UTF-8 are refused, while U+00A0 and CJK text pass.
TEST(EnvValues, ValueTable) {
  const struct {
    const char* name;
    std::string value;
    bool valid;
  } cases[] = {
      {"tab", "a\tb", true},
      {"empty", "", true},
      {"Chinese", "你好，世界", true},
      {"quotes and backslash", R"(a"b\c)", true},
      {"U+00A0", "a\u00A0b", true},
      {"line feed", "a\nb", false},
      {"carriage return", "a\rb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"escape", "a\x1b[0m", false},
      {"DEL", "a\x7f", false},
      {"U+0085", "a\u0085b", false},
      {"U+009F", "a\u009Fb", false},
      {"not UTF-8", "a\xFF", false},
  };
  for (const auto& row : cases) EXPECT_EQ(is_valid_env_value(row.value), row.valid) << row.name;
}

TEST(EnvValues, SaveWritesTheQuotedLineAndGetReadsIt) {
  auto saved = save_env_value("MY_KEY1", "a\t\"b\" 你好");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, "环境变量已保存");
  // The value is wrapped in double quotes and its inner quotes are backslash-escaped. The tab and
  // the CJK text are written as they are.
  EXPECT_EQ(read_text_file(env_path()), "export MY_KEY1=\"a\t\\\"b\\\" 你好\"");
  EXPECT_EQ(get_env_value("MY_KEY1"), "a\t\"b\" 你好");
  EXPECT_EQ(get_env_value("OTHER"), std::nullopt);
}

// Only the first line assigning A is rewritten, into export form. The comment, B and the later A=3
// stay, and the trailing newline is not kept.
TEST(EnvValues, ReplacesTheFirstLineAndKeepsTheRest) {
  write_text_file(env_path(), "# note\nA=1\nB=2\nA=3\n");
  ASSERT_TRUE(save_env_value("A", "x").ok());
  EXPECT_EQ(read_text_file(env_path()), "# note\nexport A=\"x\"\nB=2\nA=3");
}

TEST(EnvValues, RefusalsWriteNothing) {
  write_text_file(env_path(), "A=1");
  const struct {
    const char* key;
    std::string value;
    const char* error;
  } cases[] = {
      {"bad-key", "x", "环境变量名无效：必须以大写字母开头，仅允许大写字母、数字和下划线"},
      {"bad-key", "x\n", "环境变量名无效：必须以大写字母开头，仅允许大写字母、数字和下划线"},
      {"GOOD", "x\nB=2", "环境变量值无效：不允许包含换行符或控制字符"},
      {"GOOD", "\u0085", "环境变量值无效：不允许包含换行符或控制字符"},
  };
  for (const auto& row : cases) {
    auto saved = save_env_value(row.key, row.value);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), row.error);
  }
  EXPECT_EQ(read_text_file(env_path()), "A=1");
}

TEST(EnvValues, WriteFailureIsAnswered) {
  // Replacing the state directory with a regular file makes writing the env file inside it fail.
  write_text_file(testing::state_dir(), "a file, not a directory");
  log::CaptureForTesting capture;
  auto saved = save_env_value("A", "1");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("保存环境变量失败: ", 0), 0u) << saved.error();
  EXPECT_TRUE(capture.contains_fragment("[保存环境变量] ✗ 保存失败: "));
}

TEST(EnvValues, ValuesNeverReachTheLog) {
  ASSERT_TRUE(save_env_value("SHORT", "abc12345").ok());
  ASSERT_TRUE(save_env_value("LONG", "sk-0123456789abcdef").ok());
  // Captures at trace level, so that even the most detailed log lines are checked for leaked
  // values.
  log::CaptureForTesting capture("trace");
  EXPECT_EQ(get_env_value("SHORT"), "abc12345");
  EXPECT_EQ(get_env_value("LONG"), "sk-0123456789abcdef");
  EXPECT_EQ(get_env_value("MISSING"), std::nullopt);
  EXPECT_TRUE(capture.contains("[获取环境变量] 读取环境变量: SHORT"));
  EXPECT_TRUE(capture.contains("[获取环境变量] SHORT=*** (已脱敏)"));
  EXPECT_TRUE(capture.contains("[获取环境变量] LONG=*** (已脱敏)"));
  EXPECT_TRUE(capture.contains("[获取环境变量] MISSING 不存在"));
  // The values must not appear even as fragments, whether the value is short or long. Only key
  // names and the masked marker reach the log.
  EXPECT_FALSE(capture.contains_fragment("abc12345"));
  EXPECT_FALSE(capture.contains_fragment("sk-0123"));
}

}  // namespace
}  // namespace brimvale::config

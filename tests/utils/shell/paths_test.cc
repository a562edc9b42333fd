// State directory paths and the small file helpers.
#include "utils/shell/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_environment.h"

namespace brimvale::utils {
namespace {

using testing::sandbox_dir;

// Every path is derived from HOME when it is called, so setting HOME here moves all of them under
// /home/u1.
TEST(StatePaths, EveryPathHangsOffTheHomeFolder) {
  testing::set_env("HOME", "/home/u1");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {state_dir(), "/home/u1/.brimvalecn"},
      {env_file_path(), "/home/u1/.brimvalecn/env"},
      {config_file_path(), "/home/u1/.brimvalecn/brimvale.json"},
      {exec_approvals_path(), "/home/u1/.brimvalecn/exec-approvals.json"},
      {desktop_config_path(), "/home/u1/.brimvalecn/desktop.json"},
      {last_gateway_port_path(), "/home/u1/.brimvalecn/last-gateway-port"},
      {gateway_startup_state_path(), "/home/u1/.brimvalecn/gateway-startup-state.json"},
      {logs_dir(), "/home/u1/.brimvalecn/logs"},
      {v8_compile_cache_dir(), "/home/u1/.brimvalecn/v8-compile-cache"},
      {npm_global_dir_text().value_or("none"), "/home/u1/.brimvalecn/npm-global"},
      {npm_global_bin_dir_text().value_or("none"), "/home/u1/.brimvalecn/npm-global/bin"},
      {platform_name(), "linux"},
  };
  // value_or("none") turns a missing npm folder into a visible mismatch rather than a crash.
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  EXPECT_EQ(npm_global_dir(), std::filesystem::path("/home/u1/.brimvalecn/npm-global"));
}

TEST(StatePaths, WriteFileWithDirsCreatesParentsAndWritesExactBytes) {
  const auto deep = sandbox_dir() / "a" / "b" / "c" / "file.json";
  // The missing parents a, b and c are created; writing again replaces the contents, and empty
  // contents still leave the file in place.
  ASSERT_TRUE(write_file_with_dirs(deep, "{}").ok());
  EXPECT_EQ(testing::read_text_file(deep), "{}");
  ASSERT_TRUE(write_file_with_dirs(deep, "").ok());
  EXPECT_TRUE(path_exists(deep));
  EXPECT_EQ(testing::read_text_file(deep), "");

  // No parent component: written where the current directory is.
  ASSERT_EQ(::chdir(sandbox_dir().c_str()), 0);
  ASSERT_TRUE(write_file_with_dirs("bare-name", "x").ok());
  EXPECT_EQ(testing::read_text_file(sandbox_dir() / "bare-name"), "x");

  // A file standing where a folder is needed is the first error.
  EXPECT_FALSE(write_file_with_dirs(sandbox_dir() / "bare-name" / "child", "x").ok());
}

TEST(StatePaths, PathExistsAndPathEnv) {
  // The link points at a path that does not exist; path_exists follows links and so reports false
  // for it.
  std::filesystem::create_symlink(sandbox_dir() / "missing", sandbox_dir() / "dangling");
  EXPECT_TRUE(path_exists(sandbox_dir()));
  EXPECT_FALSE(path_exists(sandbox_dir() / "missing"));
  EXPECT_FALSE(path_exists(sandbox_dir() / "dangling"));
  EXPECT_FALSE(path_exists(""));

  testing::set_env("PATH", "/x:/y");
  EXPECT_EQ(path_env(), "/x:/y");
  // A PATH that is not valid UTF-8 reads as empty, the same as an unset one.
  testing::set_env("PATH", "/bad\xff");
  EXPECT_EQ(path_env(), "");
  testing::unset_env("PATH");
  EXPECT_EQ(path_env(), "");
}

}  // namespace
}  // namespace brimvale::utils

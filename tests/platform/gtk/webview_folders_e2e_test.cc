// The web view's data and cache folders under the real shell: its cache
// keeps the pages' addresses, the gateway's with its token among them, so
// its folders are the user's alone (0700), also when an earlier version left
// them open to others. A folder that cannot be made private (a planted
// symlink) is left alone, and the web view keeps nothing on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "harness_process.h"
#include "test_environment.h"

namespace brimvale::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WebViewFolders, AreTheUsersAloneNewOrLeftOpen) {
  const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "com.brimvale.desktop";
  const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / "com.brimvale.desktop";
  // An earlier version's cache, open to all; no data folder yet.
  fs::create_directories(cache / "webview" / "WebKitCache");
  fs::permissions(cache, fs::perms(0755));
  fs::permissions(cache / "webview", fs::perms(0755));

  HarnessProcess harness({.log_filter = "debug"});
  ASSERT_TRUE(harness.wait_for_log("[Navigation] 加载完成: brimvale://localhost/splash.html", 90s))
      << harness.log_text();
  for (const fs::path& folder : {data, data / "webview", cache, cache / "webview"}) {
    EXPECT_EQ(file_mode(folder), 0700u) << folder;
  }
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
}

TEST(WebViewFolders, ARefusedFolderIsLeftAloneAndNothingIsKeptOnDisk) {
  const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "com.brimvale.desktop";
  const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / "com.brimvale.desktop";
  // The cache folder is a link planted to a folder others can read.
  const fs::path elsewhere = sandbox_dir() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directories(cache.parent_path());
  fs::create_directory_symlink(elsewhere, cache);

  HarnessProcess harness({.log_filter = "debug"});
  ASSERT_TRUE(harness.wait_for_log("[Navigation] 加载完成: brimvale://localhost/splash.html", 90s))
      << harness.log_text();
  EXPECT_NE(harness.log_text().find("网页数据目录无法设为私有 (" + cache.string() + "): 目录不属于当前用户"),
            std::string::npos)
      << harness.log_text();
  EXPECT_EQ(file_mode(elsewhere), 0755u);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_empty(data / "webview"));
  EXPECT_EQ(harness.stop(), 0) << harness.log_text();
}

}  // namespace
}  // namespace brimvale::testing

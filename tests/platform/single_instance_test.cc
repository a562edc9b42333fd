// The single-instance guard with real Unix sockets and a real flock: the
// second start of the same app id tells the first, and a fault in the first's
// callback must not end the process that runs it.
#include "platform/posix/single_instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/posix/files.h"
#include "test_environment.h"

namespace brimvale::posix {
namespace {

TEST(SingleInstance, ASecondStartIsTold_AlsoWhenTheCallbackThrows) {
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());

  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  auto primary = SingleInstance::acquire(dir, "com.brimvale.test", [&] {
    {
      std::lock_guard lock(mutex);
      ++calls;
    }
    changed.notify_all();
    // The window code behind this callback may fail; the listener lives on.
    throw std::runtime_error("window gone");
  });
  ASSERT_TRUE(primary.ok()) << primary.error();
  EXPECT_EQ((*primary)->role(), SingleInstance::Role::kPrimary);

  for (int start = 1; start <= 2; ++start) {
    auto secondary = SingleInstance::acquire(dir, "com.brimvale.test", [] {});
    ASSERT_TRUE(secondary.ok()) << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls == start; }));
  }
}

// A runtime folder so deep that the socket path would not fit a Unix socket
// address: the guard moves to /tmp/brimvale-desktop-<uid> and still works
// (the first start no longer fails with exit 101).
TEST(SingleInstance, ALongRuntimeFolderFallsBackToTheTmpFolderOfTheUser) {
  const auto runtime = testing::sandbox_dir() / std::string(150 - testing::sandbox_dir().string().size() - 1, 'r');
  ASSERT_EQ(runtime.string().size(), 150u);
  ASSERT_TRUE(create_private_directories(runtime).ok());
  testing::set_env("XDG_RUNTIME_DIR", runtime.string());
  // An app id of this test process's own: the fallback folder is shared by
  // every test of this user.
  const std::string app_id = "com.brimvale.test-long-path-" + std::to_string(getpid());

  const auto dir = instance_directory(app_id);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, std::filesystem::path("/tmp") / ("brimvale-desktop-" + std::to_string(getuid())));
  struct stat info {};
  ASSERT_EQ(lstat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;
  {
    auto primary = SingleInstance::acquire(*dir, app_id, [&] {
      std::lock_guard lock(mutex);
      told = true;
      changed.notify_all();
    });
    ASSERT_TRUE(primary.ok()) << primary.error();
    EXPECT_EQ((*primary)->role(), SingleInstance::Role::kPrimary);
    auto secondary = SingleInstance::acquire(*dir, app_id, [] {});
    ASSERT_TRUE(secondary.ok()) << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return told; }));
  }
  std::filesystem::remove(*dir / (app_id + ".lock"));
  std::filesystem::remove(*dir / (app_id + ".sock"));
}

// The fallback folder lies in a place others can write to: it is used only
// when it is this user's own real directory, closed to others.
TEST(SingleInstance, TheFallbackFolderMustBeOurOwnPrivateDirectory) {
  const auto runtime = testing::sandbox_dir() / std::string(120, 'r');
  ASSERT_TRUE(create_private_directories(runtime).ok());
  testing::set_env("XDG_RUNTIME_DIR", runtime.string());
  const auto base = testing::sandbox_dir() / "shared";
  std::filesystem::create_directories(base);
  const auto dir = base / ("brimvale-desktop-" + std::to_string(getuid()));

  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool accepted;
  };
  const Case cases[] = {
      {"missing: made 0700", [] {}, true},
      {"our own 0700 directory", [&] { mkdir(dir.c_str(), 0700); }, true},
      {"open to others",
       [&] {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0777);
       },
       false},
      {"a symlink to our own directory",
       [&] {
         std::filesystem::create_directories(base / "target");
         chmod((base / "target").c_str(), 0700);
         std::filesystem::create_directory_symlink(base / "target", dir);
       },
       false},
      {"a plain file", [&] { testing::write_text_file(dir, ""); }, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    c.prepare();
    const auto found = instance_directory("com.brimvale.test", base);
    EXPECT_EQ(found.ok(), c.accepted) << c.name << ": " << (found.ok() ? found->string() : found.error());
    if (found.ok()) {
      EXPECT_EQ(*found, dir) << c.name;
      struct stat info {};
      EXPECT_EQ(lstat(dir.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    } else {
      EXPECT_NE(found.error().find(dir.string()), std::string::npos) << found.error();
    }
  }
}

}  // namespace
}  // namespace brimvale::posix

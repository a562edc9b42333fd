// The single-instance guard with real Unix sockets and a real flock: the
// second start of the same app id tells the first, and a fault in the first's
// callback must not end the process that runs it.
#include "platform/posix/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

}  // namespace
}  // namespace brimvale::posix

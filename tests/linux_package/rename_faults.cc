/*
 * Gives rename and renameat2 C linkage so that, within a test executable that links this file,
 * calls to them land here, and each call is checked against one shared fault record before going
 * to the kernel through syscall. The record is a function-local static behind a mutex:
 * set_exchange_supported and fail_rename_onto write it, and renameat2 reads it on every call.
 * rename forwards to renameat2 with flags 0, so both share one count per destination.
 */
#include "rename_faults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace brimvale::testing::rename_faults {
namespace {

struct Faults {
  std::mutex mutex;
  bool exchange_supported = true;
  // Keys are compared as exact strings with the new name as passed, so a relative and an absolute
  // spelling of one path count separately.
  std::map<std::string, int> failing_call;  // destination -> the call that fails
  std::map<std::string, int> calls;         // destination -> calls so far
};

Faults& faults() {
  static Faults instance;
  return instance;
}

// Counts the call; true when it is the one that must fail.
bool must_fail(const char* destination) {
  Faults& state = faults();
  std::lock_guard lock(state.mutex);
  const auto failing = state.failing_call.find(destination);
  if (failing == state.failing_call.end()) return false;
  // Only destinations with a registered failing call are counted; with call 2, the first rename
  // onto it passes, the second fails and the third passes again.
  return ++state.calls[destination] == failing->second;
}

bool exchange_supported() {
  Faults& state = faults();
  std::lock_guard lock(state.mutex);
  return state.exchange_supported;
}

}  // namespace

void set_exchange_supported(bool supported) {
  Faults& state = faults();
  std::lock_guard lock(state.mutex);
  state.exchange_supported = supported;
}

void fail_rename_onto(const std::filesystem::path& destination, int call) {
  Faults& state = faults();
  std::lock_guard lock(state.mutex);
  state.failing_call[destination.string()] = call;
  // Erasing the count makes a fresh registration count from 1 again.
  state.calls.erase(destination.string());
}

}  // namespace brimvale::testing::rename_faults

namespace faults = brimvale::testing::rename_faults;

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
  // Checked before must_fail, so a refused exchange is never counted toward the failing call.
  if ((flags & RENAME_EXCHANGE) != 0 && !faults::exchange_supported()) {
    errno = EINVAL;
    return -1;
  }
  if (faults::must_fail(new_path)) {
    errno = EIO;
    return -1;
  }
  // Goes through syscall, since calling renameat2 by name here would land back in this function.
  return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_path, new_dir, new_path, flags));
}

extern "C" int rename(const char* old_path, const char* new_path) noexcept {
  // AT_FDCWD with flags 0 makes a plain rename count toward the same destination as renameat2
  // calls.
  return renameat2(AT_FDCWD, old_path, AT_FDCWD, new_path, 0);
}

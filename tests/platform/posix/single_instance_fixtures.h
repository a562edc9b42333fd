// Shared pieces of the single-instance tests: a primary that records the
// launch ids it hears, and a connection to a primary's socket.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/single_instance.h"
#include "support/result.h"

namespace brimvale::posix {

inline constexpr const char* kTestAppId = "com.brimvale.test";

// The primary instance of kTestAppId in `dir`, keeping every launch id its
// callback hears (the callback runs on the listener's thread).
class RecordingPrimary {
 public:
  explicit RecordingPrimary(const std::filesystem::path& dir)
      : instance_(SingleInstance::acquire(dir, kTestAppId, "", [this](const std::string& launch_id) {
          std::lock_guard lock(mutex_);
          heard_.push_back(launch_id);
        })) {}

  // The acquisition's outcome: the instance, or why there is none.
  const Result<std::unique_ptr<SingleInstance>>& instance() const { return instance_; }

  // What was heard since the last call.
  std::vector<std::string> take_heard() {
    std::lock_guard lock(mutex_);
    return std::exchange(heard_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> heard_;
  Result<std::unique_ptr<SingleInstance>> instance_;  // last: its listener uses the members above
};

// A connected socket to `socket_path`, or -1.
inline int connect_to_instance(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace brimvale::posix

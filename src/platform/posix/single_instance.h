// One running client per user. The first start holds an exclusive flock on a
// lock file and listens on a Unix socket beside it; a second start finds the
// lock taken, asks the first (over the socket) to show its window and ends.
// Both descriptors are close-on-exec, so children never hold the lock and a
// restart that re-executes the client in place hands it on. Both sides check
// that the peer is of this user (SO_PEERCRED): the first hears no one else,
// and a second start tells no one else.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/result.h"

namespace brimvale::posix {

// Where the lock and the socket of `app_id` live: $XDG_RUNTIME_DIR, else
// ~/.cache/brimvale-desktop/run (created 0700). When the socket's path there
// would not fit a Unix socket address (107 bytes), `<fallback_base>/
// brimvale-desktop-<uid>` instead: created 0700 when missing, and used only
// when lstat shows this user's own real directory closed to others.
Result<std::filesystem::path> instance_directory(const std::string& app_id,
                                                 const std::filesystem::path& fallback_base = "/tmp");

// The lock file that the running client of `app_id` holds in `dir`.
std::filesystem::path instance_lock_path(const std::filesystem::path& dir, const std::string& app_id);

class SingleInstance {
 public:
  // What the guard found.
  enum class Role { kPrimary, kSecondary };

  // Takes the lock for `app_id` in `dir`. As the primary it starts listening
  // and calls `on_second_instance` (on its own thread) for every later start
  // of this user. As a secondary it has already told the primary to show
  // itself when this returns.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& dir, const std::string& app_id,
                                                         std::function<void()> on_second_instance);

  ~SingleInstance();
  Role role() const { return role_; }

 private:
  SingleInstance() = default;
  Role role_ = Role::kPrimary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// The client's lock held by someone else: an installer replacing the
// client's files. Taking it waits until the running client has ended; while
// it is held, a client that starts finds the lock taken and cannot run from
// half-replaced files. Released when destroyed (and never inherited).
class InstanceLock {
 public:
  // Tries the lock every `poll_interval` until it is free; fails with
  // "Brimvale桌面版 仍在运行" when `timeout` passes first, or with the
  // system's text when the lock file cannot be opened.
  static Result<std::unique_ptr<InstanceLock>> wait_and_take(const std::filesystem::path& dir, const std::string& app_id,
                                                             std::chrono::milliseconds timeout,
                                                             std::chrono::milliseconds poll_interval);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace brimvale::posix

// One running client per user. The first start holds an exclusive flock on a
// lock file and listens on a Unix socket beside it; a second start finds the
// lock taken, asks the first (over the socket) to show its window and ends.
// Both descriptors are close-on-exec, so children never hold the lock and a
// restart that re-executes the client in place hands it on. Only peers of
// this user are heard (SO_PEERCRED).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "support/result.h"

namespace brimvale::posix {

// $XDG_RUNTIME_DIR, else ~/.cache/brimvale-desktop/run (created 0700).
Result<std::filesystem::path> instance_directory();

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

}  // namespace brimvale::posix

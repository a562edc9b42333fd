// One running client per user. The first start holds an exclusive flock on a
// lock file and listens on a Unix socket beside it; a second start finds the
// lock taken, asks the first (over the socket) to show its window and ends.
// The request carries the second start's launch id, so the first can end
// that launch's feedback and be let to raise its window.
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
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "support/result.h"

namespace brimvale::posix {

// Where the lock and the socket of `app_id` live: $XDG_RUNTIME_DIR, else
// ~/.cache/brimvale-desktop/run (created 0700). When the socket's path there
// would not fit a Unix socket address (107 bytes), `<fallback_base>/
// brimvale-desktop-<uid>` instead: created 0700 when missing, and used only
// when lstat shows this user's own real directory closed to others.
Result<std::filesystem::path> instance_directory(const std::string& app_id,
                                                 const std::filesystem::path& fallback_base = "/tmp");

// The lock file that the running client of `app_id` holds in `dir`, and the
// socket it listens on for later starts.
std::filesystem::path instance_lock_path(const std::filesystem::path& dir, const std::string& app_id);
std::filesystem::path instance_socket_path(const std::filesystem::path& dir, const std::string& app_id);

// The id a launcher gave this start for its launch feedback and focus
// permission: DESKTOP_STARTUP_ID (X11), else XDG_ACTIVATION_TOKEN (Wayland);
// empty when neither is set.
std::string launch_id_from_environment();

// A launch id the client passes on: at most kMaxLaunchIdLength bytes of
// printable ASCII without blanks (it ends up in X messages and Wayland
// requests, where a blank or control character would change their meaning).
inline constexpr std::size_t kMaxLaunchIdLength = 512;
bool is_acceptable_launch_id(std::string_view launch_id);

class SingleInstance {
 public:
  // What the guard found.
  enum class Role { kPrimary, kSecondary };

  // The primary's callback for a later start: its launch id, or empty when
  // it sent none or one that is not acceptable (the window is shown anyway).
  using SecondStartCallback = std::function<void(const std::string& launch_id)>;

  // Takes the lock for `app_id` in `dir`. As the primary it starts listening
  // and calls `on_second_instance` (on its own thread) for every later start
  // of this user. As a secondary it has already told the primary to show
  // itself, handing on `launch_id` when acceptable, when this returns.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& dir, const std::string& app_id,
                                                         const std::string& launch_id,
                                                         SecondStartCallback on_second_instance);

  // A primary removes its socket file (and keeps the lock until the process ends).
  ~SingleInstance();
  Role role() const { return role_; }

 private:
  SingleInstance() = default;
  Role role_ = Role::kPrimary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  // The primary's socket file; empty for a secondary, which must not remove the primary's.
  std::filesystem::path socket_path_;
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
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace brimvale::posix

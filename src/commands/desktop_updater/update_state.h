// DesktopUpdateState: the self-update's record, one per process, registered
// empty by the set-up hook. One lock guards the update found by the last check
// and the verified package bytes of the last download. A holder that fails
// inside the lock (an exception unwinding through the guard) leaves the lock
// broken: every later attempt answers kUpdateStateBroken, so no command acts
// on a half-changed record.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater/updater.h"
#include "support/result.h"

namespace brimvale::desktop_updater {

inline constexpr std::string_view kUpdateStateBroken = "更新状态已损坏，请重启应用后重试";

struct DesktopUpdateState {
  std::mutex mutex;
  bool broken = false;  // under `mutex`
  std::optional<updater::UpdateRecord> pending_update;
  std::optional<std::string> downloaded_bytes;
  // Counts every change of `pending_update`: a download keeps its bytes only
  // when no check or clear replaced the update it started for.
  std::uint64_t pending_generation = 0;
};

// The held lock of DesktopUpdateState and access to its two fields.
class UpdateStateGuard {
 public:
  explicit UpdateStateGuard(DesktopUpdateState& state);
  UpdateStateGuard(UpdateStateGuard&& other) noexcept = default;
  UpdateStateGuard& operator=(UpdateStateGuard&&) = delete;
  // Marks the lock broken when an exception leaves the holder's scope.
  ~UpdateStateGuard();

  std::optional<updater::UpdateRecord>& pending_update() { return state_->pending_update; }
  std::optional<std::string>& downloaded_bytes() { return state_->downloaded_bytes; }
  std::uint64_t& pending_generation() { return state_->pending_generation; }

 private:
  DesktopUpdateState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_start_;
};

// Takes the lock; kUpdateStateBroken (with the lock released again) when a
// holder failed inside it. Every update command takes the lock only here.
Result<UpdateStateGuard> lock_updater_state(DesktopUpdateState& state);

}  // namespace brimvale::desktop_updater

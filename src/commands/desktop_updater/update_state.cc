/*
 * Holds the update state's lock for one guard and marks the state broken when the guard is
 * destroyed during unwinding.
 */
#include "commands/desktop_updater/update_state.h"

#include <exception>

namespace brimvale::desktop_updater {

UpdateStateGuard::UpdateStateGuard(DesktopUpdateState& state)
    : state_(&state), lock_(state.mutex), exceptions_at_start_(std::uncaught_exceptions()) {}

UpdateStateGuard::~UpdateStateGuard() {
  // A moved-from guard no longer owns the lock, so only the final holder can mark the state
  // broken.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) state_->broken = true;
}

Result<UpdateStateGuard> lock_updater_state(DesktopUpdateState& state) {
  UpdateStateGuard guard(state);
  if (state.broken) return make_error(std::string(kUpdateStateBroken));
  return guard;
}

}  // namespace brimvale::desktop_updater

// Running a program of a test as another user ("nobody"): a listener on a
// port that this user's processes do not own. Only root can switch users,
// through setpriv; elsewhere a test skips the cases that need it.
#pragma once

#include <sys/types.h>

#include "platform/posix/process.h"

namespace brimvale::testing {

inline constexpr uid_t kOtherUserId = 65534;

// Whether this test process may start programs as kOtherUserId.
bool can_switch_users();

// Makes `options` run its program as kOtherUserId with no supplementary
// groups: setpriv becomes the program, the old program and its arguments
// follow it.
void run_as_other_user(posix::SpawnOptions& options);

}  // namespace brimvale::testing

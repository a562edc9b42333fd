// The one rule for processes the client may adopt or signal: they belong to
// the user the client runs as (real uid of /proc/PID/status).
#pragma once

#include <sys/types.h>

namespace brimvale::posix {

// True when `pid` exists and its real uid is this process's real uid.
bool process_of_this_user(pid_t pid);

}  // namespace brimvale::posix

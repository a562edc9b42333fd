/*
 * Makes a spawned test program run as the unprivileged user by wrapping it in setpriv, which only
 * root may use.
 */
#include "other_user.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace brimvale::testing {

bool can_switch_users() { return ::geteuid() == 0 && posix::find_in_path("setpriv", "/usr/bin:/bin").has_value(); }

void run_as_other_user(posix::SpawnOptions& options) {
  const std::string id = std::to_string(kOtherUserId);
  // The "--" keeps setpriv from taking the wrapped program's arguments as its own options.
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = "setpriv";
  options.args = std::move(args);
}

}  // namespace brimvale::testing

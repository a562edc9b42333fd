// A wake-up that one thread waits for in poll() beside its other descriptors
// and any thread may give (an eventfd). Signals given before the wait are not
// lost: the descriptor stays readable until clear() runs.
#pragma once

#include "platform/posix/unique_fd.h"
#include "support/result.h"

namespace brimvale::posix {

class WakeSignal {
 public:
  // A new signal; the os error text when no descriptor can be made.
  static Result<WakeSignal> make();

  // Makes the descriptor readable; safe from any thread, never blocks.
  void signal() const;
  // Makes it unreadable again until the next signal().
  void clear() const;
  // For poll(): readable while a signal is pending.
  int fd() const { return fd_.get(); }

 private:
  explicit WakeSignal(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace brimvale::posix

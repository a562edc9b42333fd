/*
 * Closes, moves and duplicates the owned descriptor. After a move or reset the source holds -1, so
 * its destructor closes nothing.
 */
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace brimvale::posix {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UniqueFd UniqueFd::duplicate() const {
  if (fd_ < 0) return UniqueFd();
  return UniqueFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

}  // namespace brimvale::posix

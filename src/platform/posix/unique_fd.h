// The one owner of a file descriptor: closed when dropped, moved never
// copied. A descriptor kept for the life of the process is no owned one and
// stays a plain int.
#pragma once

#include <utility>

namespace brimvale::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now (its result unseen); invalid afterwards.
  void reset();
  // Gives the descriptor up without closing it, for a caller that closes it
  // itself (to see close()'s result) or hands it on.
  int release() { return std::exchange(fd_, -1); }
  // A close-on-exec duplicate; invalid when it cannot be made.
  UniqueFd duplicate() const;

 private:
  int fd_ = -1;
};

}  // namespace brimvale::posix

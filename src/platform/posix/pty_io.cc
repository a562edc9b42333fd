#include "platform/posix/pty_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "platform/posix/files.h"
#include "platform/posix/pty_channel.h"

namespace brimvale::posix {

namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

bool is_readable_now(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

}  // namespace

// --- reading ---

Result<std::size_t> PtyReader::read(std::span<char> buffer) {
  // Output always wanted and no wake-up: it answers only with output or the end.
  const Result<Read> got = read_or_wake(buffer, true, -1);
  if (!got.ok()) return make_error(got.error());
  return got->bytes;
}

Result<PtyReader::Read> PtyReader::read_or_wake(std::span<char> buffer, bool want_output, int wake_fd) {
  if (!channel_ || buffer.empty()) return Read{0, true};
  const int fd = channel_->master.get();
  for (;;) {
    if (want_output || closing_seen_) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) return Read{static_cast<std::size_t>(n), false};
      if (n == 0) return Read{0, true};
      if (errno == EINTR) continue;
      // Linux answers EIO once no descriptor of the child side is open: that
      // is the end of the output, not a failure.
      if (errno == EIO) return Read{0, true};
      if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error(errno);
      // Nothing buffered. After the master was closed that is the end.
      if (closing_seen_) return Read{0, true};
    }
    // A negative descriptor is skipped by poll().
    pollfd entries[3] = {{want_output ? fd : -1, POLLIN, 0}, {channel_->closing.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(entries, 3, -1);
    if (ready < 0 && errno != EINTR) return os_error(errno);
    if (ready <= 0) continue;
    // Drain once more after the closing signal, then end at EAGAIN.
    if ((entries[1].revents & POLLIN) != 0) {
      closing_seen_ = true;
      continue;
    }
    if ((entries[2].revents & (POLLIN | POLLERR | POLLNVAL)) != 0) return Read{0, false};
  }
}

// --- writing ---

Status PtyWriter::write_all(std::string_view bytes, std::chrono::milliseconds limit,
                           const std::function<bool()>& cut) {
  if (!channel_) return make_error("terminal closed");
  const int fd = channel_->master.get();
  // The limit counts from the last progress: a program that reads slowly
  // but steadily takes a large write (a paste) in full.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    if (is_readable_now(channel_->closing.get())) return make_error("terminal closed");
    if (cut && cut()) return Status::success();
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      deadline = std::chrono::steady_clock::now() + limit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return os_error(errno);
    // The terminal takes no more input for now: wait for room, the closing
    // signal or the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return make_error(fmt::format("the terminal took no input for {} ms", limit.count()));
    }
    pollfd entries[2] = {{fd, POLLOUT, 0}, {channel_->closing.get(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    if (ready < 0 && errno != EINTR) return os_error(errno);
  }
  return Status::success();
}

}  // namespace brimvale::posix

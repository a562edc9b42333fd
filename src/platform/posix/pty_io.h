// Reading and writing a pseudo terminal's master (pty.h opens it and hands
// out the readers and writers).
//
// The master descriptor is non-blocking, and every duplicate shares that flag
// (it belongs to the open file, not to the descriptor); so readers and writers
// wait in poll(), never in read() or write(). A closing signal (an eventfd)
// wakes every reader and writer of the terminal once PtyMaster::close runs:
// readers then drain what is buffered and end, writers fail at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "support/result.h"

namespace brimvale::posix {

// The terminal's descriptors shared by its master, writer and readers.
struct PtyChannel;

// Reads the terminal's output; one per reader thread.
class PtyReader {
 public:
  explicit PtyReader(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  // Waits for output and reads at most `buffer.size()` bytes. 0 means the end
  // of the output: every child-side descriptor is closed (EIO), or the master
  // was closed and what was buffered has been read. Other errors are the os
  // error text.
  Result<std::size_t> read(std::span<char> buffer);

  // What read_or_wake() found.
  struct Read {
    std::size_t bytes = 0;  // bytes read into the buffer
    bool ended = false;     // the end of the output (as read() answering 0)
  };
  // Waits until there is output to read (only while `want_output`), the
  // master is closed, or `wake_fd` (-1: none) is readable, and then reads
  // what is buffered without waiting again. Woken by `wake_fd` alone it
  // answers 0 bytes, not ended; the caller clears that signal. Once the
  // master is closed it reads whether or not output is wanted, so the last
  // output is drained and the end is reached.
  Result<Read> read_or_wake(std::span<char> buffer, bool want_output, int wake_fd);
  // Whether the master has been closed (seen by a read).
  bool closing() const { return closing_seen_; }

 private:
  std::shared_ptr<PtyChannel> channel_;
  bool closing_seen_ = false;
};

// Writes the terminal's input.
class PtyWriter {
 public:
  explicit PtyWriter(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  // Writes every byte, waiting for room at most `limit` at a stretch (each
  // byte taken starts it again). Fails when the time is up (what was written
  // stays written), when the master is closed, or with the os error text.
  // Stops, successfully, once `cut` (when given) answers true: checked before
  // each piece and whenever room appears.
  Status write_all(std::string_view bytes, std::chrono::milliseconds limit,
                   const std::function<bool()>& cut = {});

 private:
  std::shared_ptr<PtyChannel> channel_;
};

}  // namespace brimvale::posix

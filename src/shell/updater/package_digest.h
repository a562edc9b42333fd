// The BLAKE2b-512 digest of a package that a prehashed minisign signature
// signs, computed while the package arrives instead of in a second pass over
// hundreds of MiB after it. Once the buffer's place is fixed (sized from
// the package limit), a thread of its own follows the filled part, so
// hashing overlaps the transfer; otherwise each chunk is hashed as it is
// appended.
#pragma once

#include <sodium.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shell/updater/minisign.h"

namespace brimvale::updater {

class PackageDigest {
 public:
  PackageDigest();
  ~PackageDigest();
  PackageDigest(const PackageDigest&) = delete;
  PackageDigest& operator=(const PackageDigest&) = delete;

  // Follows `buffer` from its current size on; it must neither move nor
  // shrink until stop_following() (its capacity is fixed). Hashes inline
  // when no thread can be started.
  void follow(const std::string& buffer);
  // Call after every append: the followed part grows to `buffer.size()`,
  // or, when not following, `chunk` is hashed now.
  void appended(const std::string& buffer, std::string_view chunk);
  // Hashes whatever was appended and was not hashed yet, then ends the
  // thread; later chunks are hashed inline. Call before the buffer moves.
  void stop_following();
  // The digest of everything appended.
  Blake2bDigest finish();

 private:
  void follow_loop();

  crypto_generichash_state state_{};
  const char* base_ = nullptr;
  std::size_t hashed_ = 0;  // of base_, by the thread
  std::mutex mutex_;
  std::condition_variable filled_changed_;
  std::size_t filled_ = 0;  // guarded by mutex_
  bool stopping_ = false;   // guarded by mutex_
  std::thread follower_;
};

}  // namespace brimvale::updater

#include "shell/updater/package_digest.h"

#include <exception>

namespace brimvale::updater {
namespace {

const unsigned char* bytes_of(const char* data) { return reinterpret_cast<const unsigned char*>(data); }

}  // namespace

PackageDigest::PackageDigest() {
  // A failure here fails the verification as well, which names it.
  if (sodium_init() < 0) base_ = nullptr;
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

PackageDigest::~PackageDigest() { stop_following(); }

void PackageDigest::follow(const std::string& buffer) {
  stop_following();
  base_ = buffer.data();
  hashed_ = buffer.size();  // what came before was hashed inline
  filled_ = buffer.size();
  stopping_ = false;
  try {
    follower_ = std::thread([this] { follow_loop(); });
  } catch (const std::exception&) {
    base_ = nullptr;  // no thread: inline
  }
}

void PackageDigest::appended(const std::string& buffer, std::string_view chunk) {
  if (!follower_.joinable()) {
    crypto_generichash_update(&state_, bytes_of(chunk.data()), chunk.size());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    filled_ = buffer.size();
  }
  filled_changed_.notify_one();
}

void PackageDigest::stop_following() {
  if (!follower_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  filled_changed_.notify_one();
  follower_.join();
  base_ = nullptr;
}

Blake2bDigest PackageDigest::finish() {
  stop_following();
  Blake2bDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

// Hashes the filled part in pieces as it grows; on stop, the rest and out.
void PackageDigest::follow_loop() {
  for (;;) {
    std::size_t filled = 0;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      filled_changed_.wait(lock, [this] { return stopping_ || filled_ > hashed_; });
      filled = filled_;
      stopping = stopping_;
    }
    if (filled > hashed_) {
      crypto_generichash_update(&state_, bytes_of(base_ + hashed_), filled - hashed_);
      hashed_ = filled;
    }
    if (stopping) return;
  }
}

}  // namespace brimvale::updater

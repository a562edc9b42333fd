/*
 * Parses a minisign public key and verifies a signature with libsodium's Ed25519. Each input
 * arrives as Base64 of the whole file; the file is decoded and split into lines, and its key or
 * signature lines are Base64 again. verify_signature checks the file's shape, the algorithm tag
 * and the key id before any cryptography. It then checks the signature over the data (or over its
 * BLAKE2b-512 digest) and, last, the global signature over the signature bytes joined with the
 * trusted comment. Only when both verify is the comment answered.
 */
#include "shell/updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace brimvale::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Example of a decoded key line: bytes 0-1 are the "Ed" tag, 2-9 the key id and 10-41 the public
// key, 42 bytes in all.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;        // algorithm, key id, Ed25519 key
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;  // algorithm, key id, signature
constexpr std::size_t kGlobalSignatureBytes = 64;

bool sodium_ready() {
  // sodium_init returns 0 on first success and 1 when already initialised, so both count as ready;
  // the static runs it only once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Decoded Base64 is never longer than its text, so the text's size bounds the output. The ignore
  // set lets blanks and line breaks sit between the characters.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a key or signature file, without line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A substr with npos takes the rest, so a last line without "\n" is still kept; a trailing
    // "\n" adds no empty line, because the loop ends on empty text.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string MinisignPublicKey::key_id_text() const {
  // minisign stores the id little-endian and prints it as one number.
  std::string text;
  // Example: stored bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

Result<MinisignPublicKey> parse_public_key(std::string_view key_file_base64) {
  const auto file = decode_base64(key_file_base64);
  if (!file) return make_error("the public key is not valid Base64");
  const auto lines = lines_of(*file);
  // Only the first line's prefix and the second line are read; any further lines are ignored.
  if (lines.size() < 2 || lines[0].rfind(kUntrustedPrefix, 0) != 0) {
    return make_error("the public key is not a minisign public-key file");
  }
  const auto key_line = decode_base64(lines[1]);
  if (!key_line) return make_error("the public key line is not valid Base64");
  if (key_line->size() != kKeyLineBytes) {
    return make_error(fmt::format("the public key has {} bytes, expected {}", key_line->size(), kKeyLineBytes));
  }
  // A key must carry "Ed"; the "ED" tag is accepted for signatures only.
  if (key_line->compare(0, 2, "Ed") != 0) return make_error("the public key's algorithm is not Ed25519");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), key_line->data() + 10, key.key.size());
  return key;
}

Result<std::string> verify_signature(std::string_view data, std::string_view signature_file_base64,
                                     const MinisignPublicKey& key, const std::optional<Blake2bDigest>& prehashed) {
  if (!sodium_ready()) return make_error("the signature library could not be initialised");
  const auto file = decode_base64(signature_file_base64);
  if (!file) return make_error("the signature is not valid Base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || lines[0].rfind(kUntrustedPrefix, 0) != 0 || lines[2].rfind(kTrustedPrefix, 0) != 0) {
    return make_error("the signature is not a minisign signature file");
  }
  const auto signature = decode_base64(lines[1]);
  if (!signature || signature->size() != kSignatureLineBytes) {
    return make_error("the signature line has the wrong length");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return make_error(fmt::format("unsupported signature algorithm \"{}\"", algorithm));
  }
  // The key id is compared before any verification, so a signature made with another key gets a
  // message naming both ids rather than a bare mismatch.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    MinisignPublicKey other;
    std::memcpy(other.key_id.data(), signature->data() + 2, other.key_id.size());
    return make_error(fmt::format("the signature was made with another key (key id {}, expected {})",
                                  other.key_id_text(), key.key_id_text()));
  }
  // Skips the two-byte tag and the eight-byte key id; the 64 signature bytes follow.
  const auto* signature_bytes = bytes_of(*signature) + 10;

  // "ED" signs the BLAKE2b-512 digest, so large files need not be in one piece
  // for the signer; "Ed" signs the bytes themselves.
  bool matches = false;
  if (algorithm == "ED") {
    Blake2bDigest digest{};
    if (prehashed) {
      digest = *prehashed;
    } else {
      // A 64-byte output with no key gives BLAKE2b-512. A prehashed digest is used as given, with
      // no check against data.
      crypto_generichash(digest.data(), digest.size(), bytes_of(data), data.size(), nullptr, 0);
    }
    matches = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    matches = crypto_sign_verify_detached(signature_bytes, bytes_of(data), data.size(), key.key.data()) == 0;
  }
  if (!matches) return make_error("the signature does not match the package");

  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != kGlobalSignatureBytes) {
    return make_error("the trusted comment's signature has the wrong length");
  }
  // The global signature covers these 64 signature bytes followed by the comment without its
  // prefix, which binds the comment to this one signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature_bytes), 64);
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return make_error("the trusted comment's signature does not match");
  }
  return std::string(lines[2].substr(kTrustedPrefix.size()));
}

}  // namespace brimvale::updater

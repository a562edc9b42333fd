// Verification of minisign signatures (Ed25519, libsodium) against one
// public key. Both forms are accepted: the legacy "Ed" signature over the
// bytes themselves and the prehashed "ED" signature over their BLAKE2b-512
// digest. A signature also carries a trusted comment signed together with the
// signature; that global signature must verify as well. Every failure is a
// text: wrong lengths, unknown algorithms, another key's id, a mismatch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
  // The key id as minisign prints it: 16 upper-case hexadecimal digits.
  std::string key_id_text() const;
};

// `key_file_base64`: Base64 of the two-line public-key file (comment line,
// then the key line), the form the application configuration carries.
Result<MinisignPublicKey> parse_public_key(std::string_view key_file_base64);

// `signature_file_base64`: Base64 of the four-line .minisig file (untrusted
// comment, signature, trusted comment, global signature). Answers the
// verified trusted comment (without its "trusted comment: " prefix).
// `prehashed`: the BLAKE2b-512 digest of `data`, when the caller computed it
// while the bytes arrived (see PackageDigest); used by the prehashed form
// only, so the bytes need no second pass.
using Blake2bDigest = std::array<std::uint8_t, 64>;
Result<std::string> verify_signature(std::string_view data, std::string_view signature_file_base64,
                                     const MinisignPublicKey& key,
                                     const std::optional<Blake2bDigest>& prehashed = std::nullopt);

}  // namespace brimvale::updater

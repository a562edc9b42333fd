// minisign verification against signatures and keys made by the minisign
// program itself, and against tampered copies of them.
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_environment.h"
#include "tls_test_server.h"

namespace brimvale::updater {
namespace {

using testing::from_base64;
using testing::MinisignKeys;
using testing::to_base64;

class Minisign : public ::testing::Test {
 protected:
  MinisignKeys keys = MinisignKeys::create(testing::sandbox_dir() / "keys");
  MinisignPublicKey key = *parse_public_key(keys.public_key_setting());
};

// Rewrites line `index` of a Base64 signature file; `change` edits that
// line's decoded bytes (or the text itself for the comment lines).
std::string edit_signature(const std::string& signature_setting, std::size_t index,
                           const std::function<void(std::string&)>& change, bool decoded = true) {
  std::string file = from_base64(signature_setting);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (decoded) {
    std::string bytes = from_base64(lines[index]);
    change(bytes);
    lines[index] = to_base64(bytes);
  } else {
    change(lines[index]);
  }
  std::string rebuilt;
  for (const auto& line : lines) rebuilt += line + "\n";
  return to_base64(rebuilt);
}

TEST_F(Minisign, TheToolsOwnSignaturesVerifyInBothForms) {
  const std::string data("package bytes\n\0\x01\xff", 17);
  EXPECT_TRUE(verify_signature(data, keys.sign(data), key).ok());                 // prehashed "ED"
  EXPECT_TRUE(verify_signature(data, keys.sign(data, true), key).ok());           // legacy "Ed"
  EXPECT_TRUE(verify_signature("", keys.sign(""), key).ok());
  EXPECT_EQ(verify_signature(data, keys.sign(data, false, "版本 0.3.3"), key).value_or(""), "版本 0.3.3");
  // The key id as the tool prints it in the key file's comment line (which
  // drops leading zeros).
  std::string key_id = key.key_id_text();
  key_id.erase(0, key_id.find_first_not_of('0'));
  EXPECT_NE(from_base64(keys.public_key_setting()).find(key_id), std::string::npos);
}

TEST_F(Minisign, RefusesTamperedDataAndForgedParts) {
  const std::string data = "package bytes";
  for (bool legacy : {false, true}) {
    const std::string signature = keys.sign(data, legacy);
    EXPECT_EQ(verify_signature(data + "!", signature, key).error(), "the signature does not match the package");
    EXPECT_EQ(verify_signature(data,
                               edit_signature(signature, 1, [](std::string& line) { line[20] ^= 1; }), key)
                  .error(),
              "the signature does not match the package");
    // The trusted comment is signed too.
    EXPECT_EQ(verify_signature(data, edit_signature(signature, 2, [](std::string& line) { line += "x"; }, false), key)
                  .error(),
              "the trusted comment's signature does not match");
  }
}

TEST_F(Minisign, RefusesWrongLengthsAlgorithmsAndAnotherKey) {
  const std::string data = "package bytes";
  const std::string signature = keys.sign(data);
  struct Row {
    std::string signature;
    std::string error;
  };
  const Row rows[] = {
      {edit_signature(signature, 1, [](std::string& b) { b.pop_back(); }), "the signature line has the wrong length"},
      {edit_signature(signature, 1, [](std::string& b) { b += 'x'; }), "the signature line has the wrong length"},
      {edit_signature(signature, 1, [](std::string& b) { b[1] = 'x'; }), "unsupported signature algorithm \"Ex\""},
      {edit_signature(signature, 3, [](std::string& b) { b.pop_back(); }),
       "the trusted comment's signature has the wrong length"},
      {to_base64("untrusted comment: x\n"), "the signature is not a minisign signature file"},
      {"%%%", "the signature is not valid Base64"},
  };
  for (const auto& row : rows) EXPECT_EQ(verify_signature(data, row.signature, key).error(), row.error);

  const MinisignKeys other = MinisignKeys::create(testing::sandbox_dir() / "other");
  const auto other_key = *parse_public_key(other.public_key_setting());
  EXPECT_EQ(verify_signature(data, other.sign(data), key).error(),
            "the signature was made with another key (key id " + other_key.key_id_text() + ", expected " +
                key.key_id_text() + ")");
}

TEST(MinisignPublicKeyText, RefusesMalformedKeys) {
  struct Row {
    std::string setting;
    std::string error;
  };
  const std::string comment = "untrusted comment: minisign public key 0000000000000000\n";
  const Row rows[] = {
      {"not base64!", "the public key is not valid Base64"},
      {to_base64("just one line\n"), "the public key is not a minisign public-key file"},
      {to_base64(comment + to_base64(std::string(41, 'a')) + "\n"), "the public key has 41 bytes, expected 42"},
      {to_base64(comment + to_base64("EX" + std::string(40, 'a')) + "\n"), "the public key's algorithm is not Ed25519"},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_public_key(row.setting).error(), row.error) << row.setting;
}

}  // namespace
}  // namespace brimvale::updater

#include "utils/shell/session_token.h"

#include <sodium.h>

#include <mutex>
#include <optional>

#include "platform/posix/files.h"
#include "support/json_file.h"
#include "support/log.h"
#include "utils/shell/paths.h"

namespace brimvale::utils {
namespace {

std::mutex token_lock;
std::string cached_token;  // guarded by token_lock; empty until the first call

// The configuration's /gateway/auth/token when it is a non-empty string.
std::optional<std::string> configured_token() {
  auto text = posix::read_file(config_file_path());
  if (!text.ok()) return std::nullopt;
  auto document = json_file::parse(*text);
  if (!document.ok()) return std::nullopt;
  const auto pointer = json_file::Json::json_pointer("/gateway/auth/token");
  if (!document->contains(pointer)) return std::nullopt;
  const auto& value = document->at(pointer);
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

std::string generate_random_token() {
  // sodium_init is idempotent and thread-safe; randombytes_buf reads the
  // kernel's random source (getrandom).
  if (sodium_init() < 0) {
    // randombytes_buf still reads the kernel's source without it.
  }
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0f];
  }
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

std::string session_gateway_token() {
  // The lock covers the file read too: two first calls at once make one token.
  // std::mutex is never left "poisoned": a throwing holder releases it, and
  // every step below that could throw is caught.
  std::lock_guard<std::mutex> hold(token_lock);
  std::optional<std::string> from_config;
  try {
    from_config = configured_token();
  } catch (...) {
    from_config.reset();
  }
  if (from_config) {
    if (cached_token.empty()) {
      log::info(log::target::kShell, "[Shell] session_gateway_token: 使用 config 中的 token");
    } else if (cached_token != *from_config) {
      log::info(log::target::kShell, "[Shell] session_gateway_token: 检测到配置 token 变更，刷新会话 token");
    }
    cached_token = std::move(*from_config);
  } else if (cached_token.empty()) {
    log::info(log::target::kShell, "[Shell] session_gateway_token: 生成随机 token");
    cached_token = generate_random_token();
  }
  return cached_token;
}

}  // namespace brimvale::utils

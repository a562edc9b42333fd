#include "commands/config/gateway_token.h"

#include <mutex>

#include "commands/config/config_document.h"
#include "support/log.h"
#include "support/redact.h"
#include "utils/shell/session_token.h"

namespace brimvale::config {
namespace {

// The string at /gateway/auth/token when it holds at least one byte.
const Json* stored_token(const Json& document) {
  const Json* place = &document;
  for (const char* key : {"gateway", "auth", "token"}) {
    if (!place->is_object()) return nullptr;
    const auto found = place->find(key);
    if (found == place->end()) return nullptr;
    place = &*found;
  }
  if (!place->is_string() || place->get_ref<const std::string&>().empty()) return nullptr;
  return place;
}

}  // namespace

std::string generate_gateway_token() { return utils::generate_random_token(); }

Result<std::string> get_or_create_gateway_token() {
  log::info(log::target::kConfig, "[Gateway Token] 获取或创建 Gateway Token...");
  // Held from the lookup to the write, so two starts at once store one token.
  std::lock_guard lock(config_file_lock());
  auto read = read_config();
  if (!read) return make_error(read.error());
  Json document = std::move(read).value();

  if (const Json* stored = stored_token(document)) {
    log::info(log::target::kConfig, "[Gateway Token] ✓ 使用现有 Token");
    return stored->get<std::string>();
  }

  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return make_error("配置文档不是对象");
  auto gateway = object_member_for_change(document, "gateway", "gateway");
  if (!gateway) return make_error(gateway.error());
  auto auth = object_member_for_change(**gateway, "auth", "gateway.auth");
  if (!auth) return make_error(auth.error());

  std::string token = generate_gateway_token();
  // Not even a prefix of the token reaches the log.
  log::info(log::target::kConfig, "[Gateway Token] 生成新 Token: {}...", redact::kMask);
  (**auth)["token"] = token;
  (**gateway)["mode"] = "local";
  if (Status written = write_config(document); !written) return make_error(written.error());
  log::info(log::target::kConfig, "[Gateway Token] ✓ Token 已保存到配置");
  return token;
}

}  // namespace brimvale::config

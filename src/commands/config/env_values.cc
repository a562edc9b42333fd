/*
 * Validates keys and values for the env file and reads or writes single entries in it at
 * utils::env_file_path(). save_env_value runs both checks before touching the file; get_env_value
 * reads without checking.
 */
#include "commands/config/env_values.h"

#include <string>

#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"

namespace brimvale::config {

bool is_valid_env_key(std::string_view key) {
  // The first character must be A-Z, so "1KEY" and "_KEY" fail while "KEY_1" passes; lower-case
  // letters fail anywhere.
  if (key.empty() || key.front() < 'A' || key.front() > 'Z') return false;
  for (char c : key) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_valid_env_value(std::string_view value) {
  // Checking UTF-8 first means 0xC2 below can only be a lead byte, since continuation bytes lie in
  // 0x80..0xBF.
  if (!utf8::is_valid(value)) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // Tab 0x09 passes; line feed 0x0A, carriage return 0x0D and the other bytes below 0x20 are
    // refused.
    if (byte < 0x20 && byte != '\t') return false;
    if (byte == 0x7F) return false;
    // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < value.size()) {
      const auto next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

std::optional<std::string> get_env_value(std::string_view key) {
  log::info(log::target::kConfig, "[获取环境变量] 读取环境变量: {}", key);
  auto value = utils::get_env_file_value(utils::env_file_path(), std::string(key));
  if (!value) {
    log::debug(log::target::kConfig, "[获取环境变量] {} 不存在", key);
    return std::nullopt;
  }
  // Env values are secrets more often than not: the log never shows one.
  log::debug(log::target::kConfig, "[获取环境变量] {}={} (已脱敏)", key, "***");
  return value;
}

Result<std::string> save_env_value(std::string_view key, std::string_view value) {
  log::info(log::target::kConfig, "[保存环境变量] 保存环境变量: {}", key);
  if (!is_valid_env_key(key)) {
    return make_error("环境变量名无效：必须以大写字母开头，仅允许大写字母、数字和下划线");
  }
  // The key is checked first, so when both are bad only the key error is answered.
  if (!is_valid_env_value(value)) return make_error("环境变量值无效：不允许包含换行符或控制字符");
  const std::string path = utils::env_file_path();
  log::debug(log::target::kConfig, "[保存环境变量] 环境文件路径: {}", path);
  // The env file's writer holds the file's own lock for its read-change-write.
  if (Status saved = utils::set_env_file_value(path, std::string(key), std::string(value)); !saved) {
    log::error(log::target::kConfig, "[保存环境变量] ✗ 保存失败: {}", saved.error());
    // The writer's error text is kept after a fixed prefix, and it is also logged here before
    // being returned.
    return make_error("保存环境变量失败: " + saved.error());
  }
  log::info(log::target::kConfig, "[保存环境变量] ✓ 环境变量 {} 保存成功", key);
  return std::string("环境变量已保存");
}

}  // namespace brimvale::config

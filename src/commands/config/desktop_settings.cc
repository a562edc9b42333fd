/*
 * Reads and saves desktop.json through the shared JSON document helpers, with kDesktopTexts
 * supplying the error format for each failing stage: read, parse, serialize and write.
 */
#include "commands/config/desktop_settings.h"

#include "platform/posix/files.h"
#include "support/log.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

constexpr DocumentTexts kDesktopTexts{
    "读取桌面配置失败: {}",
    "解析桌面配置失败: {}",
    "序列化桌面配置失败: {}",
    "写入桌面配置失败: {}",
};

}  // namespace

std::filesystem::path desktop_config_path() { return std::filesystem::path(utils::desktop_config_path()); }

Result<Json> get_desktop_config() { return read_json_document(desktop_config_path(), kDesktopTexts); }

Status save_desktop_config(const Json& config) {
  const std::filesystem::path path = desktop_config_path();
  // The file lock is held across read, merge and write, so two saves at once each merge onto the
  // other's result instead of overwriting it.
  std::lock_guard lock(posix::lock_for_file(path));
  auto stored = read_json_document_for_merge(path, kDesktopTexts, "[Config] desktop.json");
  if (!stored) return make_error(stored.error());
  Json settings = std::move(stored).value();
  // Merging onto the stored value keeps every key that `config` does not mention.
  deep_merge_json(settings, config);
  if (Status written = write_json_document(path, settings, kDesktopTexts); !written) return written;
  log::info(log::target::kConfig, "[Config] 桌面配置已保存: {}", path.string());
  return {};
}

}  // namespace brimvale::config

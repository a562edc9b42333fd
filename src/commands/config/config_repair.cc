/*
 * Repairs the configuration document in three fixed steps before the gateway starts. First it
 * cleans the known channel sections, then it adds switches for built-in channel plugins that have
 * none, then it turns off the gateway's update check and automatic update. repair_config_for_start
 * runs these steps on a document in memory and answers whether anything changed.
 * prepare_config_for_start wraps it in a read-repair-write under the configuration file lock and
 * writes only when the answer is true. An error in step 2 or 3 stops the run before any write,
 * though step 1 may already have changed the document in memory.
 */
#include "commands/config/config_repair.h"

#include <mutex>
#include <string>
#include <vector>

#include "commands/config/channel_tables.h"
#include "support/log.h"

namespace brimvale::config {
namespace {

// A wecom encodingAesKey string of any other length is removed in step 1; a key that is not a
// string is left as it is.
constexpr std::size_t kWecomAesKeyLength = 43;

// Step 1: empty or malformed sections of the known channels. Channel ids
// outside the table are never touched. Answers the number of changes.
std::size_t repair_channels(Json& document) {
  Json* channels = get_channels_mut(document);
  if (channels == nullptr || !channels->is_object()) return 0;
  std::size_t changes = 0;
  // Ids are erased only after the loop, and each erase counts as one change on top of the pruned
  // values counted inside the loop.
  std::vector<std::string_view> removals;
  for (const KnownChannel& row : known_channels()) {
    const auto found = channels->find(row.id);
    if (found == channels->end()) continue;
    Json& channel = *found;
    // A section that is not an object is removed whole without pruning, e.g. a channel set to a
    // plain string.
    if (!channel.is_object()) {
      log::info(log::target::kConfig, "[配置初始化] 移除畸形的 channels.{} 配置（必须为对象）", row.id);
      removals.push_back(row.id);
      continue;
    }
    // Pruning runs before the emptiness test below, so a section holding only empty values ends up
    // empty and is then kept or removed by the credential rule.
    changes += prune_empty_values(channel);
    if (row.id == "wecom") {
      // Only a string of the wrong length is removed, e.g. one of 42 or 44 bytes; a missing key
      // changes nothing.
      const auto key = channel.find("encodingAesKey");
      if (key != channel.end() && key->is_string() &&
          key->get_ref<const std::string&>().size() != kWecomAesKeyLength) {
        log::warn(log::target::kConfig, "[配置初始化] 移除无效的 channels.wecom.encodingAesKey，避免启动校验失败");
        channel.erase(key);
        ++changes;
      }
    }
    if (has_meaningful_value(channel)) continue;
    // Channels that need no credentials keep an empty object so they still run with their
    // defaults; every other empty section is queued for removal.
    if (channel_needs_no_credentials(row.id)) {
      log::info(log::target::kConfig, "[配置初始化] 保留空的 channels.{} 占位对象，维持渠道默认运行语义", row.id);
      continue;
    }
    log::info(log::target::kConfig, "[配置初始化] 移除空的 channels.{} 占位配置，避免历史残留阻塞启动", row.id);
    removals.push_back(row.id);
  }
  for (std::string_view id : removals) {
    channels->erase(std::string(id));
    ++changes;
  }
  return changes;
}

// Step 2: every built-in channel plugin has a switch. Present entries keep
// whatever they hold.
Result<bool> switch_on_builtin_plugins(Json& document) {
  // A missing `plugins` member is created as null here and then replaced by an object; this relies
  // on the caller having already checked that the document is an object.
  Json& plugins = document["plugins"];
  if (plugins.is_null()) plugins = Json::object();
  if (!plugins.is_object()) return make_error("plugins 不是对象");
  if (!plugins.contains("entries")) plugins["entries"] = Json::object();
  Json& entries = plugins["entries"];
  if (!entries.is_object()) return make_error("plugins.entries 不是对象");
  bool changed = false;
  for (std::string_view id : builtin_channel_plugins()) {
    const std::string key(id);
    // An existing entry is never touched, so a user's {"enabled": false} survives every start.
    if (entries.contains(key)) continue;
    entries[key] = Json{{"enabled", true}};
    changed = true;
  }
  return changed;
}

// Step 3: the gateway must neither check for updates at start nor update
// itself; an `auto` that is not an object is left alone.
Result<bool> switch_off_gateway_updates(Json& document) {
  // A missing `update` is created empty, and the missing checkOnStart then reports a change, so
  // the file gets written.
  if (!document.contains("update")) document["update"] = Json::object();
  Json& update = document["update"];
  if (!update.is_object()) return make_error("update 不是对象");
  bool changed = false;
  const auto check_on_start = update.find("checkOnStart");
  // Any value other than boolean false is replaced, e.g. the string "false" becomes false.
  if (check_on_start == update.end() || *check_on_start != Json(false)) {
    update["checkOnStart"] = false;
    log::info(log::target::kConfig, "[配置初始化] 已禁用 Brimvale 启动时更新检查 (update.checkOnStart=false)");
    changed = true;
  }
  if (!update.contains("auto")) update["auto"] = Json::object();
  Json& automatic = update["auto"];
  // A non-object `auto` is neither changed nor treated as an error, so step 3 still succeeds.
  if (automatic.is_object()) {
    const auto enabled = automatic.find("enabled");
    if (enabled == automatic.end() || *enabled != Json(false)) {
      automatic["enabled"] = false;
      log::info(log::target::kConfig, "[配置初始化] 已禁用 Brimvale 自动更新 (update.auto.enabled=false)");
      changed = true;
    }
  }
  return changed;
}

}  // namespace

Result<bool> repair_config_for_start(Json& document) {
  // A null document becomes an empty object, which the steps below then fill.
  if (document.is_null()) document = Json::object();
  // Replacing a document of another type would throw the user's file away.
  if (!document.is_object()) return make_error("配置文档不是对象");

  // The channel count is logged only after the plugin step succeeds, so a failing run logs no
  // channel repairs.
  const std::size_t channel_changes = repair_channels(document);
  auto plugins_changed = switch_on_builtin_plugins(document);
  if (!plugins_changed) return make_error(plugins_changed.error());
  bool changed = *plugins_changed;
  if (channel_changes != 0) {
    log::info(log::target::kConfig, "[配置初始化] 已修复 {} 个启动前无效渠道配置", channel_changes);
    changed = true;
  }
  auto updates_changed = switch_off_gateway_updates(document);
  if (!updates_changed) return make_error(updates_changed.error());
  // True when any of the three steps changed something.
  return changed || *updates_changed;
}

Status prepare_config_for_start() {
  // The lock is held from the read to the write, so other writers that take config_file_lock
  // cannot slip a change in between and lose it.
  std::lock_guard lock(config_file_lock());
  auto read = read_config();
  if (!read) return make_error(read.error());
  Json document = std::move(read).value();
  auto changed = repair_config_for_start(document);
  if (!changed) return make_error(changed.error());
  // An unchanged document is not written, so the file keeps its bytes and timestamps.
  if (!*changed) {
    log::debug(log::target::kConfig, "[插件初始化] 所有内置渠道插件已在配置中");
    return {};
  }
  log::info(log::target::kConfig, "[插件初始化] 已为内置渠道插件预写 plugins.entries");
  return write_config(document);
}

}  // namespace brimvale::config

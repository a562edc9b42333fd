/*
 * Serves the channel editor's three commands over the configuration document and the env file.
 * get_channels_config builds one flat settings object for each known channel from `channels.<id>`,
 * turning allow-list arrays into comma-joined text and adding test targets read from the env file.
 * save_channel_config runs the reverse path: test targets go to the env file, and the other
 * settings go into `channels.<id>` and `plugins.entries.<id>`, with allow-list text split back
 * into arrays. Save and clear hold config_file_lock() across their read, env writes and document
 * write, and every env write happens before the document is written.
 */
#include "commands/config/channels.h"

#include <fmt/format.h>

#include <array>

#include "commands/config/channel_tables.h"
#include "commands/config/config_document.h"
#include "support/case_mapping.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Member names of a channel record in declared order. The array form maps its values to these by
// position, and check_channel_config walks them in this order, so the first bad member in this
// order is the one reported.
constexpr std::array<std::string_view, 4> kChannelFields{"id", "channel_type", "enabled", "config"};

bool is_allow_list_key(std::string_view key) { return key == "allowFrom" || key == "groupAllowFrom"; }

// An allow list as the pages send it, as the document keeps it: an array
// stays; a text is split at "," into trimmed, non-empty entries; anything
// else is an empty list.
Json allow_list_for_document(const Json& value) {
  if (value.is_array()) return value;
  Json list = Json::array();
  if (!value.is_string()) return list;
  std::string_view rest = value.get_ref<const std::string&>();
  // Each pass takes the text up to the next comma. For "a, ,b" the passes give "a", then an empty
  // piece that is skipped, then "b" once no comma is left, so the list is ["a","b"]. An empty or
  // all-blank text gives an empty list.
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = utf8::trim(rest.substr(0, comma));
    if (!piece.empty()) list.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return list;
}

// Joins the entries with ", ", so [123, "abc"] becomes "123, abc". Entries that
// allow_from_entry_to_string answers none for are left out of the text: floats, booleans, objects,
// and unsigned numbers above the signed 64-bit range.
std::string allow_list_for_page(const Json& list) {
  std::string joined;
  for (const auto& entry : list) {
    auto text = allow_from_entry_to_string(entry);
    if (!text) continue;
    if (!joined.empty()) joined += ", ";
    joined += *text;
  }
  return joined;
}

// The page's settings of one stored channel entry (env values added later).
Json page_settings(std::string_view channel_id, const Json* stored) {
  // A missing entry, or one that is not an object, shows as no settings.
  Json settings = Json::object();
  if (stored == nullptr || !stored->is_object()) return settings;
  for (const auto& item : stored->items()) {
    // `enabled` is not shown as a setting, because get_channels_config derives the channel's flag
    // itself.
    if (item.key() == "enabled") continue;
    // Only array allow lists become text; an allow list stored as text, or as another type, is
    // shown as stored.
    if (is_allow_list_key(item.key()) && item.value().is_array()) {
      settings[item.key()] = allow_list_for_page(item.value());
    } else {
      settings[item.key()] = item.value();
    }
  }
  // The older name of discord's bot token is shown under the current one.
  if (channel_id == "discord") {
    // When both names are stored, `token` wins and `botToken` is only hidden from the page; it is
    // not removed from the document.
    if (const auto legacy = settings.find("botToken"); legacy != settings.end()) {
      Json value = *legacy;
      settings.erase(legacy);
      if (!settings.contains("token")) settings["token"] = std::move(value);
    }
  }
  return settings;
}

// A place that must hold an object (or null, or be missing) to be changed.
Status check_object_or_null(const Json& document, const char* pointer, std::string_view name) {
  // A missing or null place passes; only a value of another type is refused, with the place named
  // in the error text.
  const Json::json_pointer place(pointer);
  if (document.contains(place)) {
    const Json& value = document.at(place);
    if (!value.is_object() && !value.is_null()) return make_error(fmt::format("{} 不是对象", name));
  }
  return Status::success();
}

Status check_channel_places(const Json& document) {
  // The checks run in this order so that `plugins.entries` is only looked at after `plugins` is
  // known to be an object or null. A null document passes and is replaced by an object later in
  // the save.
  if (!document.is_object() && !document.is_null()) return make_error("配置格式无效：必须是 JSON 对象");
  if (auto ok = check_object_or_null(document, "/channels", "channels"); !ok.ok()) return ok;
  if (auto ok = check_object_or_null(document, "/plugins", "plugins"); !ok.ok()) return ok;
  return check_object_or_null(document, "/plugins/entries", "plugins.entries");
}

// Returns the entries object to remove from, or null when it is missing or not an object; removal
// then has nothing to do.
Json* plugin_entries(Json& document) {
  const Json::json_pointer pointer("/plugins/entries");
  if (!document.contains(pointer)) return nullptr;
  Json& entries = document.at(pointer);
  return entries.is_object() ? &entries : nullptr;
}

}  // namespace

// ordered_json keeps insertion order, so the record is written with its members as id,
// channel_type, enabled, config.
void to_json(ordered_json& out, const ChannelConfig& channel) {
  out = ordered_json::object();
  out["id"] = channel.id;
  out["channel_type"] = channel.channel_type;
  out["enabled"] = channel.enabled;
  out["config"] = ordered_json(channel.config);
}

// The record as an object: the array form holds the four members in their
// declared order.
Json channel_record_object(const Json& value) {
  // An object is returned as it stands. An array gives one member per value it holds, so a shorter
  // array yields only the leading members.
  if (!value.is_array()) return value;
  Json record = Json::object();
  for (std::size_t i = 0; i < kChannelFields.size() && i < value.size(); ++i) {
    record[std::string(kChannelFields[i])] = value[i];
  }
  return record;
}

std::optional<std::string> check_channel_config(const Json& argument,
                                                const std::vector<std::string>& duplicate_members) {
  if (argument.is_array()) {
    const std::size_t members = kChannelFields.size();
    // The array form must hold exactly four values, because the same count is passed as both the
    // least and the most.
    if (auto reason = shell::invalid_struct_length(argument.size(), members, members, "ChannelConfig")) return reason;
  } else if (!argument.is_object()) {
    return shell::invalid_type(argument, "struct ChannelConfig");
  }
  const Json value = channel_record_object(argument);
  // Duplicate names are checked only for the object form, and only for the four top-level names. A
  // pointer such as "/config" is refused, while a deeper one such as "/config/token" is not
  // matched here.
  for (const auto& pointer : argument.is_object() ? duplicate_members : std::vector<std::string>{}) {
    for (const auto field : kChannelFields) {
      if (pointer.size() == field.size() + 1 && pointer[0] == '/' && std::string_view(pointer).substr(1) == field) {
        return fmt::format("duplicate field `{}`", field);
      }
    }
  }
  // Types are checked before presence, so {"id": 1} is refused for the type of `id` rather than
  // for the missing `channel_type`.
  for (const auto field : kChannelFields) {
    const auto found = value.find(field);
    if (found == value.end()) continue;
    if ((field == "id" || field == "channel_type") && !found->is_string()) {
      return shell::invalid_type(*found, "a string");
    }
    if (field == "enabled" && !found->is_boolean()) return shell::invalid_type(*found, "a boolean");
    if (field == "config" && !found->is_object()) return shell::invalid_type(*found, "a map");
  }
  for (const auto field : kChannelFields) {
    if (!value.contains(field)) return fmt::format("missing field `{}`", field);
  }
  return std::nullopt;
}

// Missing members fall back to empty texts, false and an empty config. A `config` that is not an
// object is ignored the same way.
ChannelConfig channel_config_from_json(const Json& argument) {
  const Json value = channel_record_object(argument);
  ChannelConfig channel;
  channel.id = value.value("id", std::string());
  channel.channel_type = value.value("channel_type", std::string());
  channel.enabled = value.value("enabled", false);
  if (const auto found = value.find("config"); found != value.end() && found->is_object()) channel.config = *found;
  return channel;
}

// For ("telegram", "testChatId") this gives "BRIMVALE_TELEGRAM_TESTCHATID". The key comes out the
// same whatever the case of the input, which lets clear_channel_config pass key names that are
// already upper case.
std::string channel_env_key(std::string_view channel_id, std::string_view key) {
  return fmt::format("BRIMVALE_{}_{}", case_mapping::to_upper(channel_id), case_mapping::to_upper(key));
}

std::optional<std::string> allow_from_entry_to_string(const Json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  // nlohmann counts unsigned values as integers too, so this test excludes them and the next one
  // accepts them only up to 9223372036854775807. 18446744073709551615, floats and booleans all
  // give none.
  if (entry.is_number_integer() && !entry.is_number_unsigned()) return std::to_string(entry.get<std::int64_t>());
  if (entry.is_number_unsigned()) {
    const auto number = entry.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(number);
  }
  return std::nullopt;
}

// Reads without taking config_file_lock(), since nothing is written.
Result<std::vector<ChannelConfig>> get_channels_config() {
  log::info(log::target::kConfig, "[渠道配置] 获取渠道配置列表...");
  auto document = read_config();
  if (!document.ok()) return make_error(document.error());
  Json channels = Json::object();
  if (document->is_object()) {
    // `channels` is copied whatever its type; only an object yields stored entries, so any other
    // value shows every channel as unset.
    if (const auto found = document->find("channels"); found != document->end()) channels = *found;
  }
  const std::string env_path = utils::env_file_path();
  log::debug(log::target::kConfig, "[渠道配置] 环境文件路径: {}", env_path);

  std::vector<ChannelConfig> answer;
  // The answer always holds the nine known rows in table order; entries under `channels` for other
  // ids are not returned.
  for (const auto& row : known_channels()) {
    const Json* stored = nullptr;
    if (channels.is_object()) {
      if (const auto found = channels.find(row.id); found != channels.end()) stored = &*found;
    }
    ChannelConfig channel{std::string(row.id), std::string(row.channel_type), false, page_settings(row.id, stored)};
    // Env-file values are added after the stored settings, so a test-target key that is also in
    // the document is shown with the env file's value.
    for (const auto key : row.test_keys) {
      if (auto value = utils::get_env_file_value(env_path, channel_env_key(row.id, key))) {
        channel.config[std::string(key)] = std::move(*value);
      }
    }
    // The flag comes from content, not from the stored `enabled`. has_meaningful_value skips
    // `enabled` and the test-target keys, so an entry holding only {"enabled": true} is reported
    // as disabled.
    channel.enabled = stored != nullptr && has_meaningful_value(*stored);
    answer.push_back(std::move(channel));
  }
  log::info(log::target::kConfig, "[渠道配置] ✓ 返回 {} 个渠道配置", answer.size());
  for (const auto& channel : answer) {
    log::debug(log::target::kConfig, "[渠道配置] - {}: enabled={}", channel.id, channel.enabled);
  }
  return answer;
}

Result<std::string> save_channel_config(const ChannelConfig& channel) {
  log::info(log::target::kConfig, "[保存渠道配置] 保存渠道配置: {} ({})", channel.id, channel.channel_type);
  // The lock spans the read, the env writes and the document write, so a change made to
  // brimvale.json at the same time is not lost between them.
  std::lock_guard lock(config_file_lock());
  auto read = read_config();
  if (!read.ok()) return make_error(read.error());
  Json document = std::move(read).value();
  const std::string env_path = utils::env_file_path();
  log::debug(log::target::kConfig, "[保存渠道配置] 环境文件路径: {}", env_path);
  // A place of another type is the user's to fix; nothing is written then.
  if (auto places = check_channel_places(document); !places.ok()) {
    log::error(log::target::kConfig, "[保存渠道配置] ✗ 保存失败: {}", places.error());
    return make_error(places.error());
  }
  // A null document, or a missing `channels` or `plugins`, gets an empty object here. A null
  // `channels` stays null until the channel is written into it below.
  if (document.is_null()) document = Json::object();
  if (!document.contains("channels")) document["channels"] = Json::object();
  if (!document.contains("plugins")) document["plugins"] = Json{{"entries", Json::object()}};
  // `plugins` may be null because the place check lets it through; operator[] then turns it into
  // an object holding `entries`.
  if (Json& plugins = document["plugins"]; plugins.is_null() || !plugins.contains("entries")) {
    plugins["entries"] = Json::object();
  }

  Json stored = Json::object();
  for (const auto& item : channel.config.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    // Test targets never reach the document: a trimmed empty text removes the env key, and any
    // other text is written trimmed.
    if (is_test_target_key(key)) {
      if (!value.is_string()) continue;  // only a text changes the env file
      const std::string env_key = channel_env_key(channel.id, key);
      const std::string target(utf8::trim(value.get_ref<const std::string&>()));
      const Status written = target.empty() ? utils::remove_env_file_value(env_path, env_key)
                                            : utils::set_env_file_value(env_path, env_key, target);
      if (!written.ok()) {
        const std::string error = fmt::format("测试目标 {} 写入环境文件失败: {}", key, written.error());
        log::error(log::target::kConfig, "[保存渠道配置] ✗ 保存失败: {}", error);
        return make_error(error);
      }
      continue;
    }
    // All other members are stored as sent, except that allow-list text becomes an array: "a, b"
    // gives ["a","b"].
    stored[key] = is_allow_list_key(key) ? allow_list_for_document(value) : value;
  }

  // whatsapp and imessage are kept even with no settings. For any other channel, settings with
  // nothing meaningful, such as {"token": "  "}, remove the channel's entries instead.
  if (has_meaningful_value(stored) || channel_needs_no_credentials(channel.id)) {
    // The page sends the members it did not change too, its numbers as doubles.
    if (const Json* channels = get_channels_mut(document); channels != nullptr && channels->is_object()) {
      // Restores stored integers that the page sent back as doubles, comparing against the
      // channel's previous entry when there is one.
      if (const auto before = channels->find(channel.id); before != channels->end()) keep_stored_numbers(stored, *before);
    }
    stored["enabled"] = true;
    // The entry is replaced whole: stored members the page did not send are gone after the save,
    // and `plugins.entries.<id>` becomes just {"enabled": true}.
    document["channels"][channel.id] = std::move(stored);
    document["plugins"]["entries"][channel.id] = Json{{"enabled", true}};
  } else {
    // get_channels_mut may return a `channels` member that is not an object, such as null, hence
    // the object test before erasing.
    if (Json* channels = get_channels_mut(document); channels != nullptr && channels->is_object()) {
      channels->erase(channel.id);
    }
    if (Json* entries = plugin_entries(document)) entries->erase(channel.id);
  }

  log::info(log::target::kConfig, "[保存渠道配置] 写入配置文件...");
  if (auto written = write_config(document); !written.ok()) {
    log::error(log::target::kConfig, "[保存渠道配置] ✗ 保存失败: {}", written.error());
    return make_error(written.error());
  }
  log::info(log::target::kConfig, "[保存渠道配置] ✓ {} 配置保存成功", channel.channel_type);
  return fmt::format("{} 配置已保存", channel.channel_type);
}

Result<std::string> clear_channel_config(const std::string& channel_id) {
  log::info(log::target::kConfig, "[清空渠道配置] 清空渠道配置: {}", channel_id);
  // Like save, this holds the lock from the read to the write, so the removal does not overwrite a
  // change made at the same time.
  std::lock_guard lock(config_file_lock());
  auto read = read_config();
  if (!read.ok()) return make_error(read.error());
  Json document = std::move(read).value();
  if (Json* channels = get_channels_mut(document); channels != nullptr && channels->is_object()) {
    channels->erase(channel_id);
    log::info(log::target::kConfig, "[清空渠道配置] 已从 channels 中删除: {}", channel_id);
  }
  if (Json* entries = plugin_entries(document)) {
    entries->erase(channel_id);
    log::info(log::target::kConfig, "[清空渠道配置] 已从 plugins.entries 中删除: {}", channel_id);
  }
  const std::string env_path = utils::env_file_path();
  // These three keys are already upper case; channel_env_key upper-cases them again, giving the
  // same names save_channel_config writes for userId, testChatId and testChannelId. All three are
  // removed for any channel, whichever test keys its row lists.
  for (const auto key : {"USERID", "TESTCHATID", "TESTCHANNELID"}) {
    const std::string env_key = channel_env_key(channel_id, key);
    // A failed removal returns before the document is written, so the channel's entries stay in
    // brimvale.json.
    if (auto removed = utils::remove_env_file_value(env_path, env_key); !removed.ok()) {
      const std::string error = fmt::format("测试目标 {} 无法从环境文件删除: {}", env_key, removed.error());
      log::error(log::target::kConfig, "[清空渠道配置] ✗ 清空失败: {}", error);
      return make_error(error);
    }
  }
  if (auto written = write_config(document); !written.ok()) {
    log::error(log::target::kConfig, "[清空渠道配置] ✗ 清空失败: {}", written.error());
    return make_error(written.error());
  }
  log::info(log::target::kConfig, "[清空渠道配置] ✓ {} 配置已清空", channel_id);
  return fmt::format("{} 配置已清空", channel_id);
}

shell::CommandOutcome get_channels_config_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::from(get_channels_config());
}

shell::CommandOutcome save_channel_config_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // The `channel` argument goes straight through channel_config_from_json, which reads missing
  // members as defaults.
  return shell::CommandOutcome::from(save_channel_config(channel_config_from_json(args.json("channel"))));
}

shell::CommandOutcome clear_channel_config_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  return shell::CommandOutcome::from(clear_channel_config(args.string("channelId")));
}

}  // namespace brimvale::config

/*
 * Holds fixed tables of the known channels and the built-in channel plugin ids, plus the rules
 * that decide whether a channel's configuration carries a setting. has_meaningful_value and
 * is_empty_config_value walk a JSON value recursively, and in objects both skip the "enabled"
 * switch and the test-target keys. prune_empty_values uses is_empty_config_value to trim strings
 * and drop empty members bottom-up, counting each change. get_channels_mut gives in-place access
 * to the document's channels member.
 */
#include "commands/config/channel_tables.h"

#include <algorithm>
#include <array>
#include <string>

#include "support/utf8.h"

namespace brimvale::config {
namespace {

// discord and slack share the single kChannelTestKeys list.
constexpr std::array<std::string_view, 1> kTelegramTestKeys{"userId"};
constexpr std::array<std::string_view, 1> kChannelTestKeys{"testChannelId"};
constexpr std::array<std::string_view, 1> kFeishuTestKeys{"testChatId"};

// whatsapp, imessage, wecom, dingtalk and qqbot are given an empty test-key list.
constexpr std::array<KnownChannel, 9> kKnownChannels{{
    {"telegram", "telegram", kTelegramTestKeys},
    {"discord", "discord", kChannelTestKeys},
    {"slack", "slack", kChannelTestKeys},
    {"feishu", "feishu", kFeishuTestKeys},
    {"whatsapp", "whatsapp", {}},
    {"imessage", "imessage", {}},
    {"wecom", "wecom", {}},
    {"dingtalk", "dingtalk", {}},
    {"qqbot", "qqbot", {}},
}};

constexpr std::array<std::string_view, 23> kBuiltinChannelPlugins{
    "telegram", "discord",    "slack",      "feishu", "dingtalk", "wecom",  "qqbot",
    "whatsapp", "imessage",   "signal",     "line",   "matrix",   "msteams", "googlechat",
    "mattermost", "irc",      "nostr",      "zalo",   "zalouser", "tlon",   "twitch",
    "bluebubbles", "nextcloud-talk",
};

// Members that never count as a setting: the switch and the test targets.
bool is_ignored_member(std::string_view key) { return key == "enabled" || is_test_target_key(key); }

bool is_blank(std::string_view text) { return utf8::trim(text).empty(); }

}  // namespace

std::span<const KnownChannel> known_channels() { return kKnownChannels; }

// This is a linear search over the static table, so the pointer stays valid for the whole program.
// An id found only in the plugin list, such as "signal", gives null.
const KnownChannel* find_known_channel(std::string_view id) {
  for (const KnownChannel& channel : kKnownChannels) {
    if (channel.id == id) return &channel;
  }
  return nullptr;
}

std::span<const std::string_view> builtin_channel_plugins() { return kBuiltinChannelPlugins; }

// These must stay the same keys as in the test-key tables above; a test key missing here would
// count as a setting in both predicates.
bool is_test_target_key(std::string_view key) {
  return key == "userId" || key == "testChatId" || key == "testChannelId";
}

bool channel_needs_no_credentials(std::string_view channel_id) {
  return channel_id == "whatsapp" || channel_id == "imessage";
}

Json* get_channels_mut(Json& document) {
  if (!document.is_object()) return nullptr;
  const auto found = document.find("channels");
  return found == document.end() ? nullptr : &*found;
}

// Examples: false is not meaningful, 0 is, and {"enabled":true,"userId":"1"} is not, because both
// keys are ignored. False is neither meaningful nor empty, so the two predicates are not negations
// of each other.
bool has_meaningful_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::string:
      return !is_blank(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return std::any_of(value.begin(), value.end(), [](const Json& element) { return has_meaningful_value(element); });
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (!is_ignored_member(key) && has_meaningful_value(member)) return true;
      }
      return false;
    default:  // numbers, zero included
      return value.is_number();
  }
}

bool is_empty_config_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::string:
      return is_blank(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return std::all_of(value.begin(), value.end(), [](const Json& element) { return is_empty_config_value(element); });
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (!is_ignored_member(key) && !is_empty_config_value(member)) return false;
      }
      return true;
    default:  // booleans and numbers are never empty
      return false;
  }
}

// Children are pruned before the parent's emptiness test. Example: {"token":"  ","enabled":false}
// trims token (1 change), then erases it (2 changes), leaving {"enabled":false}. ["a ",""] becomes
// ["a"] with 2 changes.
std::size_t prune_empty_values(Json& value) {
  std::size_t changes = 0;
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    const std::string_view trimmed = utf8::trim(text);
    if (trimmed.size() != text.size()) {
      text = std::string(trimmed);
      ++changes;
    }
  } else if (value.is_array()) {
    for (Json& element : value) changes += prune_empty_values(element);
    // A rebuilt array replaces the old one instead of erasing in place, so the elements keep their
    // relative order.
    Json kept = Json::array();
    for (Json& element : value) {
      if (is_empty_config_value(element)) {
        ++changes;
      } else {
        kept.push_back(std::move(element));
      }
    }
    value = std::move(kept);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) changes += prune_empty_values(member);
    for (auto member = value.begin(); member != value.end();) {
      // Only a direct "enabled" key is protected from removal; a nested member like
      // {"x":{"enabled":true}} is empty by the rule above and is erased.
      if (member.key() != "enabled" && is_empty_config_value(*member)) {
        // erase returns the next iterator, so the loop advances only in the else branch.
        member = value.erase(member);
        ++changes;
      } else {
        ++member;
      }
    }
  }
  return changes;
}

}  // namespace brimvale::config

// The messaging channels the client knows and the value tests their settings
// share: the channel commands use them to decide whether a channel carries a
// setting, and the repair before a gateway start uses them to drop empty or
// malformed channel sections. Plain functions without state; every key test
// compares exact, case-sensitive texts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace brimvale::config {

using Json = nlohmann::json;

// One known channel: its id (also its key under `channels`), its type (the
// same as the id in every row) and the keys of its test targets, which live
// in the env file instead of the configuration.
struct KnownChannel {
  std::string_view id;
  std::string_view channel_type;
  std::span<const std::string_view> test_keys;
};

// The nine known channels in their fixed order: telegram, discord, slack,
// feishu, whatsapp, imessage, wecom, dingtalk, qqbot.
std::span<const KnownChannel> known_channels();

// The row of `id`, or null when the channel is not known.
const KnownChannel* find_known_channel(std::string_view id);

// The 23 channel plugins the gateway brings, in their fixed order.
std::span<const std::string_view> builtin_channel_plugins();

// True exactly for "userId", "testChatId" and "testChannelId".
bool is_test_target_key(std::string_view key);

// True exactly for "whatsapp" and "imessage": they may run with an empty
// settings object.
bool channel_needs_no_credentials(std::string_view channel_id);

// The document's `channels` member for changing in place; null when the
// document is not an object or has no such member (whatever its type).
Json* get_channels_mut(Json& document);

// Whether a value carries a setting: null no; a boolean its own value; a
// number yes (zero included); a string when it holds a character that is not
// Unicode white space; an array when any element does; an object when any
// member other than `enabled` and the test-target keys does.
bool has_meaningful_value(const Json& value);

// Whether a value may be dropped: null yes; booleans and numbers never; a
// string when empty or only white space; an array or object when it holds
// nothing that is not empty (objects ignore `enabled` and test-target keys).
// A false boolean is therefore neither meaningful nor empty.
bool is_empty_config_value(const Json& value);

// Normalises `value` in place, depth first, and returns the number of
// changes: strings are trimmed of white space (1 when that changed them);
// arrays lose their empty elements and objects their empty members other
// than `enabled` (1 each), after their contents were pruned.
std::size_t prune_empty_values(Json& value);

}  // namespace brimvale::config

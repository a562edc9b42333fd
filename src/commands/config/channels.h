// The messaging-channel editor's view of the channels. The pages see one
// flat settings object per channel; the settings live in two stores:
// `channels.<id>` and `plugins.entries.<id>` of `brimvale.json`, and the
// channel's test targets (`userId`, `testChatId`, `testChannelId`) in the env
// file as BRIMVALE_<ID>_<KEY>. These commands translate between the two.
//
// Env writes go through the env file's writer, which refuses keys and values
// that could break the file. A failed env write ends a save or clear with an
// error text and the document is not written; env writes made earlier in the
// same call stay.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

struct ChannelConfig {
  std::string id;
  std::string channel_type;
  bool enabled = false;
  nlohmann::json config = nlohmann::json::object();  // member name -> any JSON value
};

void to_json(nlohmann::ordered_json& out, const ChannelConfig& channel);

// The record check of the `channel` argument: an object whose four members
// are required and typed, a member named twice refused; or an array of
// exactly the four values in declared order.
std::optional<std::string> check_channel_config(const nlohmann::json& value,
                                                const std::vector<std::string>& duplicate_members);
// The record after check_channel_config accepted it.
ChannelConfig channel_config_from_json(const nlohmann::json& value);

// "BRIMVALE_{ID}_{KEY}" with both parts upper-cased by the full Unicode
// mapping (the env file then refuses what does not end up ASCII).
std::string channel_env_key(std::string_view channel_id, std::string_view key);

// One element of `allowFrom` / `groupAllowFrom` as text: a string itself, a
// signed 64-bit integer in decimal; anything else none.
std::optional<std::string> allow_from_entry_to_string(const nlohmann::json& entry);

// The commands.
Result<std::vector<ChannelConfig>> get_channels_config();
Result<std::string> save_channel_config(const ChannelConfig& channel);
Result<std::string> clear_channel_config(const std::string& channel_id);

shell::CommandOutcome get_channels_config_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome save_channel_config_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome clear_channel_config_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config

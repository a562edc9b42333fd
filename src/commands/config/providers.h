// Saving and deleting AI providers in `brimvale.json`. A save merges one
// provider and its models into `models.providers.<name>` (members the form
// does not carry stay as stored), keeps the provider's entries of
// `agents.defaults.models` in step with its models and drops a primary model
// of the provider that is no longer listed. A blank or absent API key never
// removes or overwrites a stored one. Both commands stamp
// `meta.lastTouchedAt` and hold the document's lock across the
// read-change-write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/config/providers_model_config.h"
#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

struct ProviderToSave {
  std::string provider_name;
  std::string base_url;
  std::optional<std::string> api_key;  // none: absent or null
  std::string api_type;
  std::vector<ModelConfig> models;
};

// Applies the save to `document` in place (steps that do not touch the
// file). Fails without changing anything meaningful when the document or one
// of `models`, `models.providers`, `agents`, `agents.defaults` holds
// something other than an object (or null).
Status merge_provider_into(Json& document, const ProviderToSave& provider);

// Removes the provider, its available models and a primary model of it.
// Places that are missing or not objects are skipped; nothing is created.
void remove_provider_from(Json& document, const std::string& provider_name);

// A name that cannot stand before "/" in a model reference (empty after
// trimming, holding "/", or with white space at either end) is refused.
Status check_provider_name(std::string_view name);

// The commands: "Provider {} 已保存" / "Provider {} 已删除", or the name, read,
// structure or write error.
Result<std::string> save_provider(const ProviderToSave& provider);
Result<std::string> delete_provider(const std::string& provider_name);

// Command bodies. save_provider decodes its `models` argument itself; a bad
// one answers "invalid args `models` for command `save_provider`: {reason}"
// before anything is logged or read.
shell::CommandOutcome save_provider_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome delete_provider_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config

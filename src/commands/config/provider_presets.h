// The ten AI provider presets the pages offer when the user adds a provider,
// compiled in and handed out in a fixed order. Nothing is read from a file or
// the network and nothing is stored. Two shapes go to the pages: the presets
// themselves (`get_official_providers`) and an older, reduced list
// (`get_ai_providers`) that stays registered for callers that still use it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::config {

struct SuggestedModel {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_tokens;
  bool recommended = false;
};

struct ProviderPreset {
  std::string id;
  std::string name;
  std::string icon;  // one emoji
  std::optional<std::string> default_base_url;
  std::string api_type;  // "anthropic-messages" or "openai-completions"
  std::vector<SuggestedModel> suggested_models;
  bool requires_api_key = true;
  std::optional<std::string> docs_url;
};

struct LegacyModelOption {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  bool recommended = false;
};

struct LegacyProviderOption {
  std::string id;
  std::string name;
  std::string icon;
  std::optional<std::string> default_base_url;
  std::vector<LegacyModelOption> models;
  bool requires_api_key = true;
};

// Serialised with every member present, in declared order, absent values as
// null.
void to_json(nlohmann::ordered_json& out, const SuggestedModel& model);
void to_json(nlohmann::ordered_json& out, const ProviderPreset& preset);
void to_json(nlohmann::ordered_json& out, const LegacyModelOption& model);
void to_json(nlohmann::ordered_json& out, const LegacyProviderOption& option);

// The ten presets in table order, built anew on every call (logs two info
// lines).
std::vector<ProviderPreset> official_provider_presets();

// The older list: the presets without `api_type` and `docs_url`, their models
// without the token counts.
std::vector<LegacyProviderOption> legacy_provider_options(const std::vector<ProviderPreset>& presets);

// Command bodies (no arguments; neither ever fails).
shell::CommandOutcome get_official_providers_command(const shell::AppHandle& app,
                                                     const shell::CommandArgs& args);
shell::CommandOutcome get_ai_providers_command(const shell::AppHandle& app,
                                               const shell::CommandArgs& args);

}  // namespace brimvale::config

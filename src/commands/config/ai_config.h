// The AI configuration overview the model panels show: which providers and
// models `brimvale.json` holds, which model is primary and which are offered
// for selection. It only reads the document, reads odd-typed places leniently
// as absent, and never shows an API key in full.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::config {

using Json = nlohmann::json;

// The prices the gateway keeps for a model; the client does not interpret
// them. Shared with `save_provider`, which decodes it from the pages.
struct ModelCostConfig {
  double input = 0;
  double output = 0;
  double cache_read = 0;
  double cache_write = 0;
};

struct ConfiguredModel {
  std::string full_id;  // provider, "/", model id
  std::string id;
  std::string name;
  std::optional<std::string> api_type;
  std::vector<std::string> input;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> reasoning;
  std::optional<ModelCostConfig> cost;
  bool is_primary = false;
};

struct ConfiguredProvider {
  std::string name;
  std::string base_url;
  std::optional<std::string> api_type;
  std::optional<std::string> api_key_masked;
  bool has_api_key = false;
  std::vector<ConfiguredModel> models;
};

struct AiConfigOverview {
  std::optional<std::string> primary_model;
  std::vector<ConfiguredProvider> configured_providers;
  std::vector<std::string> available_models;
};

// Members in declared order; absent values as null; the cost as
// {input, output, cacheRead, cacheWrite}.
void to_json(nlohmann::ordered_json& out, const ModelCostConfig& cost);
void to_json(nlohmann::ordered_json& out, const ConfiguredModel& model);
void to_json(nlohmann::ordered_json& out, const ConfiguredProvider& provider);
void to_json(nlohmann::ordered_json& out, const AiConfigOverview& overview);

// A provider's `apiKey` as the pages may see it. A text key shows its first
// and last four bytes (cut on character boundaries) only when it is at least
// 16 bytes long; a shorter one is "****"; a blank text, an empty object and
// any non-text, non-object value count as no key; a non-empty object (a
// reference to a key kept elsewhere) is "已配置引用".
struct MaskedApiKey {
  std::optional<std::string> masked;
  bool has_api_key = false;
};
MaskedApiKey mask_api_key(const Json& api_key);

// A stored token count read leniently: a non-negative integer written
// without fraction or exponent that fits 32 bits; anything else (a larger
// number included, which would be corrupted if shown truncated and saved
// back) is none.
std::optional<std::uint32_t> lenient_u32(const Json& value);

// The cost of a stored model entry: an object holding at least one of the
// four prices as a number (the missing ones 0); else none.
std::optional<ModelCostConfig> lenient_cost(const Json& value);

// The usable entries of a provider's `models` array (objects with a text
// `id`), in order, each logged as it is parsed.
std::vector<ConfiguredModel> parse_model_entries(std::string_view provider_name,
                                                 const std::optional<std::string>& primary_model,
                                                 const Json& entries);

// Builds the overview of a document that was read successfully, with the log
// lines of each step.
AiConfigOverview build_ai_config_overview(const Json& document);

// `get_ai_config`: reads `brimvale.json` and answers the overview, or the
// read error unchanged.
shell::CommandOutcome get_ai_config_command(const shell::AppHandle& app,
                                            const shell::CommandArgs& args);


}  // namespace brimvale::config

/*
 * Turns the parsed brimvale.json document into the AI configuration overview the pages receive as
 * JSON. get_ai_config_command reads the file and, at debug level only, logs a redacted copy. It
 * then hands the document to build_ai_config_overview, which takes the primary model and the
 * offered model keys from agents.defaults and walks models.providers. Each provider's apiKey
 * passes through mask_api_key, and its models array passes through parse_model_entries, which
 * marks the entry whose "provider/id" equals the primary model. Places of the wrong type read as
 * absent instead of failing, and the to_json overloads serialise the result with members in a
 * fixed order.
 */
#include "commands/config/ai_config.h"

#include <fmt/format.h>

#include <limits>

#include "commands/config/config_document.h"
#include "support/debug_text.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Keys shorter than this many bytes show only as "****"; longer keys show a head and a tail cut at
// kShownKeyBytes.
constexpr std::size_t kShortestKeyShownInPart = 16;
constexpr std::size_t kShownKeyBytes = 4;

// Returns a pointer into `object` rather than a copy, so the result lives only as long as the
// document. A non-object and a missing key both give null, which lets callers treat wrong types as
// absent.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Only a string counts; a number or null under the key gives none, the same as absence.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// `pointer` is a JSON Pointer such as "/models/providers". contains() is checked first so that a
// missing step gives null instead of an exception from at().
const Json* at_pointer(const Json& document, const char* pointer) {
  const Json::json_pointer path(pointer);
  return document.contains(path) ? &document.at(path) : nullptr;
}

}  // namespace

// "cacheRead" and "cacheWrite" are the same names lenient_cost reads from stored entries, so a
// cost keeps its keys when sent to the pages.
void to_json(ordered_json& out, const ModelCostConfig& cost) {
  out = ordered_json::object();
  out["input"] = cost.input;
  out["output"] = cost.output;
  out["cacheRead"] = cost.cache_read;
  out["cacheWrite"] = cost.cache_write;
}

// The keys here are snake_case (context_window, max_tokens), while the stored entries they come
// from use camelCase (contextWindow, maxTokens).
void to_json(ordered_json& out, const ConfiguredModel& model) {
  out = ordered_json::object();
  out["full_id"] = model.full_id;
  out["id"] = model.id;
  out["name"] = model.name;
  out["api_type"] = shell::optional_json(model.api_type);
  out["input"] = model.input;
  out["context_window"] = shell::optional_json(model.context_window);
  out["max_tokens"] = shell::optional_json(model.max_tokens);
  out["reasoning"] = shell::optional_json(model.reasoning);
  out["cost"] = shell::optional_json(model.cost);
  out["is_primary"] = model.is_primary;
}

// Only the masked text and has_api_key are written; the raw apiKey never leaves through this
// overload.
void to_json(ordered_json& out, const ConfiguredProvider& provider) {
  out = ordered_json::object();
  out["name"] = provider.name;
  out["base_url"] = provider.base_url;
  out["api_type"] = shell::optional_json(provider.api_type);
  out["api_key_masked"] = shell::optional_json(provider.api_key_masked);
  out["has_api_key"] = provider.has_api_key;
  out["models"] = provider.models;
}

void to_json(ordered_json& out, const AiConfigOverview& overview) {
  out = ordered_json::object();
  out["primary_model"] = shell::optional_json(overview.primary_model);
  out["configured_providers"] = overview.configured_providers;
  out["available_models"] = overview.available_models;
}

// Example: a 20-byte ASCII key "abcd0123456789uvwxyz" becomes "abcd...wxyz", a 15-byte key becomes
// "****", and "   " gives no key. For an object only emptiness is checked, so {"env":"X"} counts
// as a configured reference without showing its content.
MaskedApiKey mask_api_key(const Json& api_key) {
  if (api_key.is_object()) {
    if (api_key.empty()) return {};
    return {std::string("已配置引用"), true};
  }
  if (!api_key.is_string()) return {};
  const auto& key = api_key.get_ref<const std::string&>();
  // Blankness is judged on the trimmed text, but the length test below uses the untrimmed size.
  if (utf8::trim(key).empty()) return {};
  // A short key would be nearly given away by eight shown bytes.
  if (key.size() < kShortestKeyShownInPart) return {std::string("****"), true};
  const std::string_view head = utf8::cut_at_boundary(key, kShownKeyBytes);
  const std::string_view tail = utf8::tail_at_boundary(key, kShownKeyBytes);
  return {fmt::format("{}...{}", head, tail), true};
}

// Example: 4096 gives 4096, 4294967296 and -1 give none instead of wrapping, and 4096.0 or "4096"
// fail both branches and give none.
std::optional<std::uint32_t> lenient_u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

// The lambda records whether any of the four keys held a number. So {"input":"1"} gives none,
// while {"input":0} gives a cost of all zeros.
std::optional<ModelCostConfig> lenient_cost(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  bool any_number = false;
  auto price = [&](std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_number()) return 0.0;
    any_number = true;
    return found->get<double>();
  };
  ModelCostConfig cost;
  cost.input = price("input");
  cost.output = price("output");
  cost.cache_read = price("cacheRead");
  cost.cache_write = price("cacheWrite");
  if (!any_number) return std::nullopt;
  return cost;
}

// provider_name prefixes each id to form full_id; provider "p" with id "m1" gives "p/m1", and that
// full id is what is compared with primary_model.
std::vector<ConfiguredModel> parse_model_entries(std::string_view provider_name,
                                                 const std::optional<std::string>& primary_model,
                                                 const Json& entries) {
  std::vector<ConfiguredModel> models;
  if (!entries.is_array()) return models;
  for (const auto& entry : entries) {
    auto id = text_member(entry, "id");
    // Entries without a text id are dropped without a log line, so they are missing from the count
    // logged afterwards.
    if (!id) continue;
    ConfiguredModel model;
    model.full_id = fmt::format("{}/{}", provider_name, *id);
    // This must run before the id is moved out on the next line; otherwise the fallback name would
    // be taken from a moved-from string.
    model.name = text_member(entry, "name").value_or(*id);
    model.id = std::move(*id);
    model.api_type = text_member(entry, "api");
    if (const Json* input = member(entry, "input"); input != nullptr && input->is_array()) {
      for (const auto& kind : *input) {
        // Non-string kinds are skipped one by one; the remaining kinds keep their order.
        if (kind.is_string()) model.input.push_back(kind.get<std::string>());
      }
    }
    // A present but unusable value (text, negative or too large) leaves the field none, just like
    // a missing key.
    if (const Json* value = member(entry, "contextWindow")) model.context_window = lenient_u32(*value);
    if (const Json* value = member(entry, "maxTokens")) model.max_tokens = lenient_u32(*value);
    if (const Json* value = member(entry, "reasoning"); value != nullptr && value->is_boolean()) {
      model.reasoning = value->get<bool>();
    }
    if (const Json* value = member(entry, "cost")) model.cost = lenient_cost(*value);
    // The comparison is exact and case-sensitive. Two entries with the same id in one provider
    // would both be marked primary.
    model.is_primary = primary_model.has_value() && *primary_model == model.full_id;
    log::info(log::target::kConfig, "[AI 配置] 解析模型: {} (is_primary: {})", model.full_id,
              model.is_primary);
    models.push_back(std::move(model));
  }
  return models;
}

AiConfigOverview build_ai_config_overview(const Json& document) {
  AiConfigOverview overview;

  // This is read first because parse_model_entries below needs it to mark the primary model.
  if (const Json* primary = at_pointer(document, "/agents/defaults/model/primary");
      primary != nullptr && primary->is_string()) {
    overview.primary_model = primary->get<std::string>();
  }
  log::info(log::target::kConfig, "[AI 配置] 主模型: {}", debug_text::debug_optional(overview.primary_model));

  // Json is the map-backed nlohmann::json, so these keys, like the providers below, come out in
  // sorted key order rather than file order.
  if (const Json* available = at_pointer(document, "/agents/defaults/models");
      available != nullptr && available->is_object()) {
    for (const auto& item : available->items()) overview.available_models.push_back(item.key());
  }
  log::info(log::target::kConfig, "[AI 配置] 可用模型数: {}", overview.available_models.size());

  const Json* providers = at_pointer(document, "/models/providers");
  log::info(log::target::kConfig, "[AI 配置] providers 节点存在: {}", providers != nullptr);
  // A missing or non-object providers node leaves configured_providers empty; the overview is
  // still returned, not an error.
  if (providers == nullptr || !providers->is_object()) {
    log::info(log::target::kConfig, "[AI 配置] 未找到 providers 配置或格式不正确");
  } else {
    log::info(log::target::kConfig, "[AI 配置] 找到 {} 个 Provider", providers->size());
    for (const auto& item : providers->items()) {
      const std::string& name = item.key();
      const Json& stored = item.value();
      log::info(log::target::kConfig, "[AI 配置] 解析 Provider: {}", name);
      ConfiguredProvider provider;
      provider.name = name;
      // A missing baseUrl becomes an empty string, while a missing api becomes none.
      provider.base_url = text_member(stored, "baseUrl").value_or("");
      provider.api_type = text_member(stored, "api");
      // Without an apiKey member, masked stays none and has_api_key stays false.
      if (const Json* key = member(stored, "apiKey")) {
        auto masked = mask_api_key(*key);
        provider.api_key_masked = std::move(masked.masked);
        provider.has_api_key = masked.has_api_key;
      }
      const Json* entries = member(stored, "models");
      const bool is_list = entries != nullptr && entries->is_array();
      log::info(log::target::kConfig, "[AI 配置] Provider {} 的 models 数组: {}", name,
                is_list ? fmt::format("Some({})", entries->size()) : std::string("None"));
      // A provider whose models member is not an array keeps an empty list but is still listed.
      if (is_list) provider.models = parse_model_entries(name, overview.primary_model, *entries);
      log::info(log::target::kConfig, "[AI 配置] Provider {} 解析完成: {} 个模型", name,
                provider.models.size());
      overview.configured_providers.push_back(std::move(provider));
    }
  }

  log::info(log::target::kConfig, "[AI 配置] ✓ 最终结果 - 主模型: {}, {} 个 Provider, {} 个可用模型",
            debug_text::debug_optional(overview.primary_model), overview.configured_providers.size(),
            overview.available_models.size());
  return overview;
}

shell::CommandOutcome get_ai_config_command(const shell::AppHandle&, const shell::CommandArgs&) {
  log::info(log::target::kConfig, "[AI 配置] 获取 AI 配置概览...");
  log::info(log::target::kConfig, "[AI 配置] 配置文件路径: {}", utils::config_file_path());
  auto document = read_config();
  // The read error is passed on unchanged, with no overview.
  if (!document.ok()) return shell::CommandOutcome::failure(document.error());
  // The check skips building the redacted copy and its pretty text when debug logging is off. A
  // render failure logs an empty body instead of failing the command.
  if (log::enabled(log::Level::kDebug, log::target::kConfig)) {
    // API keys and tokens never reach the log, not even at debug level.
    auto rendered = json_file::render_pretty(redact::json_value(*document));
    log::debug(log::target::kConfig, "[AI 配置] 配置内容: {}", rendered.ok() ? *rendered : std::string());
  }
  // The conversion goes through the to_json overloads into ordered_json, so members reach the
  // pages in declared order.
  return shell::CommandOutcome::value_of(ordered_json(build_ai_config_overview(*document)));
}


}  // namespace brimvale::config

/*
 * Builds the fixed table of provider presets that the pages offer when a provider is added, and
 * serialises it in two shapes. Base and documentation addresses come from the single kHosts table
 * through join and docs_for, and each suggested model is made by the `suggested` helper.
 * official_provider_presets returns a fresh vector on each call, and legacy_provider_options
 * reduces that vector to the older shape. The two command bodies at the end serialise one or the
 * other with the to_json overloads.
 */
#include "commands/config/provider_presets.h"

#include <string_view>

#include "support/log.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Our own endpoint and documentation hosts, in one place. The presets fill
// the form the user edits; these are neutral addresses of ours, not vendors'.
struct PresetHosts {
  std::string_view documentation_site;
  std::string_view anthropic;
  std::string_view openai;
  std::string_view moonshot;
  std::string_view qwen;
  std::string_view deepseek;
  std::string_view glm;
  std::string_view minimax;
  std::string_view venice;
  std::string_view openrouter;
};

// documentation_site feeds every docs_url through docs_for. Each other member is the base of one
// preset's default_base_url, so editing a member moves only that preset.
constexpr PresetHosts kHosts{
    .documentation_site = "https://docs.brimvale.example",
    .anthropic = "https://anthropic.api.brimvale.example",
    .openai = "https://openai.api.brimvale.example",
    .moonshot = "https://moonshot.api.brimvale.example",
    .qwen = "https://qwen-compatible.api.brimvale.example",
    .deepseek = "https://deepseek.api.brimvale.example",
    .glm = "https://glm-open.api.brimvale.example",
    .minimax = "https://minimax.api.brimvale.example",
    .venice = "https://venice.api.brimvale.example",
    .openrouter = "https://openrouter.brimvale.example",
};

// The two api_type values the table uses: the first and seventh rows take the messages form, and
// the rest take the completions form.
constexpr std::string_view kAnthropicMessages = "anthropic-messages";
constexpr std::string_view kOpenAiCompletions = "openai-completions";

// Plain concatenation with no separator added, so `path` must begin with "/"; e.g. the openai host
// plus "/v1" gives that host followed directly by "/v1".
std::string join(std::string_view host, std::string_view path) {
  return std::string(host) + std::string(path);
}

// Example: docs_for("glm") gives documentation_site followed by "/providers/glm"; the id is
// appended as it stands.
std::string docs_for(std::string_view id) {
  return join(kHosts.documentation_site, "/providers/") + std::string(id);
}

// Wraps the positional SuggestedModel construction so each table row reads in one order. As a
// result, every model in the table has a description and both token counts set.
SuggestedModel suggested(std::string id, std::string name, std::string description,
                         std::uint32_t context_window, std::uint32_t max_tokens,
                         bool recommended) {
  return SuggestedModel{std::move(id),   std::move(name), std::move(description),
                        context_window, max_tokens,      recommended};
}

}  // namespace

// Optional members become null when absent, although each model built by `suggested` has them.
void to_json(ordered_json& out, const SuggestedModel& model) {
  out = ordered_json::object();
  out["id"] = model.id;
  out["name"] = model.name;
  out["description"] = shell::optional_json(model.description);
  out["context_window"] = shell::optional_json(model.context_window);
  out["max_tokens"] = shell::optional_json(model.max_tokens);
  out["recommended"] = model.recommended;
}

// suggested_models is serialised element by element through the SuggestedModel overload above.
void to_json(ordered_json& out, const ProviderPreset& preset) {
  out = ordered_json::object();
  out["id"] = preset.id;
  out["name"] = preset.name;
  out["icon"] = preset.icon;
  out["default_base_url"] = shell::optional_json(preset.default_base_url);
  out["api_type"] = preset.api_type;
  out["suggested_models"] = preset.suggested_models;
  out["requires_api_key"] = preset.requires_api_key;
  out["docs_url"] = shell::optional_json(preset.docs_url);
}

void to_json(ordered_json& out, const LegacyModelOption& model) {
  out = ordered_json::object();
  out["id"] = model.id;
  out["name"] = model.name;
  out["description"] = shell::optional_json(model.description);
  out["recommended"] = model.recommended;
}

// `models` goes through the LegacyModelOption overload, so the older shape keeps the same key
// names for the members it shares.
void to_json(ordered_json& out, const LegacyProviderOption& option) {
  out = ordered_json::object();
  out["id"] = option.id;
  out["name"] = option.name;
  out["icon"] = option.icon;
  out["default_base_url"] = shell::optional_json(option.default_base_url);
  out["models"] = option.models;
  out["requires_api_key"] = option.requires_api_key;
}

std::vector<ProviderPreset> official_provider_presets() {
  log::info(log::target::kConfig, "[官方 Provider] 获取官方 Provider 预设列表...");
  // Each row follows ProviderPreset's member order: id, name, icon, default_base_url, api_type,
  // suggested_models, requires_api_key, docs_url. In each row, the first suggested model is the
  // one marked recommended. The fifth row has no docs_url, so it serialises as null. The last row
  // is the only one with requires_api_key false and a base URL not taken from kHosts.
  std::vector<ProviderPreset> presets{
      {"anthropic", "Anthropic Claude", "\U0001F7E3", std::string(kHosts.anthropic),
       std::string(kAnthropicMessages),
       {suggested("claude-opus-4-5-20251101", "Claude Opus 4.5", "最强大版本，适合复杂任务", 200000,
                  8192, true),
        suggested("claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", "平衡版本，性价比高", 200000,
                  8192, false)},
       true, docs_for("anthropic")},
      {"openai", "OpenAI", "\U0001F7E2", join(kHosts.openai, "/v1"), std::string(kOpenAiCompletions),
       {suggested("gpt-4o", "GPT-4o", "最新多模态模型", 128000, 4096, true),
        suggested("gpt-4o-mini", "GPT-4o Mini", "快速经济版", 128000, 4096, false)},
       true, docs_for("openai")},
      {"moonshot", "Moonshot", "\U0001F319", join(kHosts.moonshot, "/v1"),
       std::string(kOpenAiCompletions),
       {suggested("kimi-k2.5", "Kimi K2.5", "最新旗舰模型", 200000, 8192, true),
        suggested("moonshot-v1-128k", "Moonshot 128K", "超长上下文", 128000, 8192, false)},
       true, docs_for("moonshot")},
      {"qwen", "Qwen (通义千问)", "\U0001F52E", join(kHosts.qwen, "/compatible-mode/v1"),
       std::string(kOpenAiCompletions),
       {suggested("qwen-max", "Qwen Max", "最强大版本", 128000, 8192, true),
        suggested("qwen-plus", "Qwen Plus", "平衡版本", 128000, 8192, false)},
       true, docs_for("qwen")},
      {"deepseek", "DeepSeek", "\U0001F535", std::string(kHosts.deepseek),
       std::string(kOpenAiCompletions),
       {suggested("deepseek-chat", "DeepSeek V3", "最新对话模型", 128000, 8192, true),
        suggested("deepseek-reasoner", "DeepSeek R1", "推理增强模型", 128000, 8192, false)},
       true, std::nullopt},
      {"glm", "GLM (智谱)", "\U0001F537", join(kHosts.glm, "/api/paas/v4"),
       std::string(kOpenAiCompletions),
       {suggested("glm-4", "GLM-4", "最新旗舰模型", 128000, 8192, true)},
       true, docs_for("glm")},
      {"minimax", "MiniMax", "\U0001F7E1", join(kHosts.minimax, "/anthropic"),
       std::string(kAnthropicMessages),
       {suggested("minimax-m2.1", "MiniMax M2.1", "最新模型", 200000, 8192, true)},
       true, docs_for("minimax")},
      {"venice", "Venice AI", "\U0001F3DB\U0000FE0F", join(kHosts.venice, "/api/v1"),
       std::string(kOpenAiCompletions),
       {suggested("llama-3.3-70b", "Llama 3.3 70B", "隐私优先推理", 128000, 8192, true)},
       true, docs_for("venice")},
      {"openrouter", "OpenRouter", "\U0001F504", join(kHosts.openrouter, "/api/v1"),
       std::string(kOpenAiCompletions),
       {suggested("anthropic/claude-opus-4-5", "Claude Opus 4.5", "通过 OpenRouter 访问", 200000, 8192,
                  true)},
       true, docs_for("openrouter")},
      {"ollama", "Ollama (本地)", "\U0001F7E0", std::string("http://localhost:11434"),
       std::string(kOpenAiCompletions),
       {suggested("llama3", "Llama 3", "本地运行", 8192, 4096, true)},
       false, docs_for("ollama")},
  };
  // Reports the number of rows built, which is ten with the table above.
  log::info(log::target::kConfig, "[官方 Provider] ✓ 返回 {} 个官方 Provider 预设", presets.size());
  return presets;
}

// Keeps the input order and copies each preset. api_type, docs_url and the two token counts have
// no place in the older structs and are dropped. An empty input gives an empty list.
std::vector<LegacyProviderOption> legacy_provider_options(const std::vector<ProviderPreset>& presets) {
  std::vector<LegacyProviderOption> options;
  options.reserve(presets.size());
  for (const auto& preset : presets) {
    // The empty braces are the models vector, which the loop below fills.
    LegacyProviderOption option{preset.id, preset.name, preset.icon, preset.default_base_url, {},
                                preset.requires_api_key};
    for (const auto& model : preset.suggested_models) {
      option.models.push_back({model.id, model.name, model.description, model.recommended});
    }
    options.push_back(std::move(option));
  }
  return options;
}

shell::CommandOutcome get_official_providers_command(const shell::AppHandle&,
                                                     const shell::CommandArgs&) {
  // The table is compiled in, so this outcome is always a value.
  return shell::CommandOutcome::value_of(ordered_json(official_provider_presets()));
}

shell::CommandOutcome get_ai_providers_command(const shell::AppHandle&, const shell::CommandArgs&) {
  log::info(log::target::kConfig, "[AI Provider] 获取支持的 AI Provider 列表（旧版）...");
  // Builds the full presets first and then reduces them, so both commands agree on ids, names and
  // order; this path logs three info lines.
  return shell::CommandOutcome::value_of(
      ordered_json(legacy_provider_options(official_provider_presets())));
}

}  // namespace brimvale::config

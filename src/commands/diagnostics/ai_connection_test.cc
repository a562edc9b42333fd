/*
 * Runs the CLI's model status probe for one provider and model and turns its output into an
 * AiTestResult. The model comes from the arguments or else from the configured primary model. When
 * no provider is given, it is taken from the model's "provider/" prefix. After both values pass
 * the command-line check, the probe runs with its elapsed time measured, and the JSON report in
 * its output is searched for the best result entry. Output without JSON is judged by failure
 * keywords instead, and each outcome is logged with its error text redacted.
 */
#include "commands/diagnostics/ai_connection_test.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "commands/config/config_document.h"
#include "commands/config/models.h"
#include "commands/diagnostics/cli_output.h"
#include "commands/diagnostics/json_members.h"
#include "support/case_mapping.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr auto kTarget = log::target::kDiagnostics;

// Words of an output without JSON that make the output itself the reason:
// failures, then HTTP statuses.
constexpr std::array<std::string_view, 35> kFailureKeywords{
    "api error", "api_error", "authentication failed", "invalid api key", "unauthorized", "rate limit",
    "quota exceeded", "connection refused", "timeout", "econnrefused", "enotfound", "fetch failed",
    "network error",
    "status 401", "status: 401", "error 401", "code 401", "code: 401",
    "status 403", "status: 403", "error 403", "code 403", "code: 403",
    "status 429", "status: 429", "error 429", "code 429", "code: 429",
    "status 500", "status: 500", "error 500",
    "status 502", "status: 502",
    "status 503", "status: 503",
};

// Accepts only non-negative integer values: a latencyMs of -5 or 12.5 gives no value, and the
// caller then uses the measured elapsed time.
std::optional<std::uint64_t> latency_of(const json& entry) {
  const json* latency = member(&entry, "latencyMs");
  if (latency == nullptr) return std::nullopt;
  if (latency->is_number_unsigned()) return latency->get<std::uint64_t>();
  if (latency->is_number_integer() && latency->get<std::int64_t>() >= 0) return latency->get<std::uint64_t>();
  return std::nullopt;
}

// Ranks an entry by its status: 6 for ok, 5 for the five known failure kinds, 4 for no_model, 3
// for any other text, 2 for unknown and 1 without a status text.
int status_rank(const json& entry) {
  const auto status = text_member(&entry, "status");
  if (!status) return 1;
  if (*status == "ok") return 6;
  if (*status == "auth" || *status == "format" || *status == "billing" || *status == "timeout" ||
      *status == "rate_limit") {
    return 5;
  }
  if (*status == "no_model") return 4;
  if (*status == "unknown") return 2;
  return 3;
}

// Maps known status codes to messages; any other code, such as "unknown", is quoted inside a
// generic failure text.
std::string status_error(const std::string& status) {
  if (status == "auth") return "认证失败，请检查 API Key 或登录状态";
  if (status == "format") return "模型返回格式异常";
  if (status == "billing") return "额度或计费状态异常，请检查提供商账户";
  if (status == "timeout") return "连接测试超时";
  if (status == "no_model") return "没有可用于测试的模型";
  if (status == "rate_limit") return "请求被限流，请稍后重试";
  return fmt::format("连接测试失败 ({})", status);
}

// A failure keeps the target's labels and carries no response.
AiTestResult failed(const ProbeTarget& target, std::string error, std::uint64_t latency_ms) {
  return {false, target.provider_label(), target.model_label(), std::nullopt, std::move(error), latency_ms};
}

// The output's lines without colour codes, runtime warnings and blank lines.
std::string cleaned_output(const std::string& output) {
  const std::string plain = strip_csi_sequences(output);
  std::string cleaned;
  for (const std::string_view line : utils::split_env_lines(plain)) {
    // Lines containing ExperimentalWarning are dropped whole; the rest are trimmed, blank ones
    // skipped, and the remainder joined with single newlines.
    if (line.find("ExperimentalWarning") != std::string_view::npos) continue;
    const std::string_view trimmed = utf8::trim(line);
    if (trimmed.empty()) continue;
    if (!cleaned.empty()) cleaned += '\n';
    cleaned += trimmed;
  }
  return cleaned;
}

AiTestResult judge_output_without_json(const ProbeTarget& target, const std::string& output, std::uint64_t elapsed) {
  const std::string cleaned = cleaned_output(output);
  // Lower-casing lets the lower-case keywords match any letter case; the first keyword found makes
  // the cleaned output itself the error text.
  const std::string lower = case_mapping::to_lower(cleaned);
  for (const std::string_view keyword : kFailureKeywords) {
    if (lower.find(keyword) != std::string::npos) return failed(target, cleaned, elapsed);
  }
  // Empty output after cleaning gets its own text; other text with no keyword is quoted after a
  // prefix.
  if (cleaned.empty()) return failed(target, "连接测试没有返回可解析结果", elapsed);
  return failed(target, fmt::format("连接测试返回了不可解析结果: {}", cleaned), elapsed);
}

// The best candidate (provider filter, greatest rank, the later of equals),
// else the report's first entry.
const json& choose_entry(const ProbeTarget& target, const json& results) {
  const std::string label = target.model_label();
  const json* best = nullptr;
  ProbeRank best_rank;
  for (const json& entry : results) {
    if (target.provider && text_member(&entry, "provider") != target.provider) continue;
    const ProbeRank rank = probe_result_rank(label, entry);
    // With >=, a later entry of equal rank replaces an earlier one. When the provider filter skips
    // every entry, the first entry is used without filtering.
    if (best == nullptr || rank >= best_rank) {
      best = &entry;
      best_rank = rank;
    }
  }
  return best != nullptr ? *best : results.front();
}

AiTestResult judge_entry(const ProbeTarget& target, const json& entry, std::uint64_t elapsed) {
  if (!entry.is_object()) return failed(target, status_error("unknown"), elapsed);
  AiTestResult result;
  const auto entry_provider = text_member(&entry, "provider");
  result.provider = entry_provider.value_or(target.provider_label());
  const auto entry_model = non_empty_text(text_member(&entry, "model"));
  if (!entry_model) {
    result.model = target.model_label();
  } else if (entry_model->find('/') != std::string::npos) {
    result.model = *entry_model;
  } else {
    // When the entry names a provider, only that provider is considered and the target's is not
    // used as a fallback; with no usable provider the bare model stays, while provider "openai"
    // and model "gpt-x" give "openai/gpt-x".
    const auto provider_text = entry_provider ? non_empty_text(entry_provider) : target.provider;
    result.model = provider_text ? fmt::format("{}/{}", *provider_text, *entry_model) : *entry_model;
  }
  // The entry's own latency takes precedence; the measured elapsed time fills in when it is
  // missing or negative.
  result.latency_ms = latency_of(entry).value_or(elapsed);
  const std::string status = text_member(&entry, "status").value_or("unknown");
  if (status == "ok") {
    result.success = true;
    result.response = "Probe OK";
    return result;
  }
  // The entry's error text, when non-empty, is shown in place of the status message.
  result.error = non_empty_text(text_member(&entry, "error")).value_or(status_error(status));
  return result;
}

std::optional<std::string> configured_primary_model() {
  const auto document = config::read_json_document(utils::config_file_path(), config::config_texts());
  // An unreadable or invalid config gives no primary model rather than an error.
  if (!document.ok()) return std::nullopt;
  const json* primary = member(member(member(member(&*document, "agents"), "defaults"), "model"), "primary");
  // The primary model is used only when agents.defaults.model.primary holds a string.
  if (primary == nullptr || !primary->is_string()) return std::nullopt;
  return primary->get<std::string>();
}

std::string join_arguments(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& arg : args) {
    // Joined with plain spaces and no quoting, so the text serves only the log line.
    if (!joined.empty()) joined += ' ';
    joined += arg;
  }
  return joined;
}

void log_outcome(const AiTestResult& result) {
  if (result.success) {
    log::info(kTarget, "[AI测试] ✓ AI 连接测试成功: provider={}, model={}, latency={}ms", result.provider,
              result.model, result.latency_ms);
  } else {
    // The error is redacted before it is logged; only the success line carries the latency.
    log::warn(kTarget, "[AI测试] ✗ AI 连接测试失败: provider={}, model={}, error={}", result.provider, result.model,
              redact::text(result.error.value_or("")));
  }
}

}  // namespace

void to_json(ordered_json& out, const AiTestResult& result) {
  // Keys are written in a fixed order: success, provider, model, response, error, latency_ms.
  out = ordered_json::object();
  out["success"] = result.success;
  out["provider"] = result.provider;
  out["model"] = result.model;
  out["response"] = shell::optional_json(result.response);
  out["error"] = shell::optional_json(result.error);
  out["latency_ms"] = result.latency_ms;
}

ProbeTarget choose_probe_target(const std::optional<std::string>& provider_argument,
                                const std::optional<std::string>& model_argument,
                                const std::optional<std::string>& configured_primary) {
  ProbeTarget target;
  target.model = non_empty_text(model_argument);
  if (!target.model) target.model = configured_primary;
  target.provider = non_empty_text(provider_argument);
  // Without a provider argument, the part of the trimmed model before its first slash becomes the
  // provider: " openai/gpt-4 " gives "openai", while the model itself keeps its spaces.
  if (!target.provider && target.model) {
    const std::string_view model = utf8::trim(*target.model);
    if (const std::size_t slash = model.find('/'); slash != std::string_view::npos) {
      target.provider = non_empty_text(std::string(model.substr(0, slash)));
    }
  }
  return target;
}

std::vector<std::string> probe_arguments(const ProbeTarget& target) {
  // Probes run one at a time with a max-tokens limit of 8; provider and model are appended as
  // separate arguments after their flags.
  std::vector<std::string> args{"models",  "status", "--json", "--probe", "--probe-timeout", "13000", "--probe-concurrency",
                                "1",       "--probe-max-tokens", "8"};
  if (target.provider) args.insert(args.end(), {"--probe-provider", *target.provider});
  if (target.model) args.insert(args.end(), {"--probe-model", *target.model});
  return args;
}

ProbeRank probe_result_rank(const std::string& model_label, const json& entry) {
  if (!entry.is_object()) return {false, 1, false};
  // Holds whether the entry's model equals the label exactly, its status rank, and whether it has
  // a usable latency; a non-object ranks like an entry without a status.
  return {text_member(&entry, "model") == model_label, status_rank(entry), latency_of(entry).has_value()};
}

AiTestResult judge_probe_output(const ProbeTarget& target, const std::string& output, std::uint64_t elapsed_ms) {
  const auto found = extract_json_output(output);
  if (!found) return judge_output_without_json(target, output, elapsed_ms);
  const auto report = json_file::parse(*found);
  if (!report.ok()) return failed(target, fmt::format("连接测试结果不是有效 JSON: {}", report.error()), elapsed_ms);
  // The results are read from auth.probes.results; a missing, non-array or empty list ends the
  // test with advice to save a model configuration.
  const json* results = member(member(member(&*report, "auth"), "probes"), "results");
  if (results == nullptr || !results->is_array() || results->empty()) {
    return failed(target, "没有找到可用的模型探测结果，请先保存有效的模型配置", elapsed_ms);
  }
  return judge_entry(target, choose_entry(target, *results), elapsed_ms);
}

AiTestResult test_ai_connection_body(const std::optional<std::string>& provider,
                                     const std::optional<std::string>& model) {
  log::info(kTarget, "[AI测试] 开始测试 AI 连接...");
  // The config is read only when no non-empty model argument is given.
  const auto primary = non_empty_text(model) ? std::nullopt : configured_primary_model();
  const ProbeTarget target = choose_probe_target(provider, model, primary);

  // Both values go to the command line as arguments of their own.
  for (const auto& [what, value] : {std::pair{"提供商", target.provider}, std::pair{"模型 ID", target.model}}) {
    if (!value) continue;
    // A value the check refuses ends the test with latency 0, before any command runs.
    if (auto refused = config::check_command_line_value(what, *value); !refused.ok()) {
      AiTestResult result = failed(target, refused.error(), 0);
      log_outcome(result);
      return result;
    }
  }

  const std::vector<std::string> args = probe_arguments(target);
  const auto started = std::chrono::steady_clock::now();
  log::info(kTarget, "[AI测试] 执行: brimvale {}", join_arguments(args));
  const auto run = utils::run_cli_command(args);
  // Elapsed time uses the steady clock, so wall-clock changes during the run do not skew it.
  const auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // A failed run's error text is judged like normal output, so JSON or keywords in it still decide
  // the result.
  const std::string& output = run.ok() ? *run : run.error();
  log::info(kTarget, "[AI测试] 命令执行完成, 耗时: {}ms", elapsed);
  log::debug(kTarget, "[AI测试] 原始输出: {}", redact::text(output));

  AiTestResult result = judge_probe_output(target, output, elapsed);
  log_outcome(result);
  return result;
}

// The handle is unnamed; the command reads only the optional provider and model arguments.
shell::CommandOutcome test_ai_connection_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  return shell::CommandOutcome::value_of(
      ordered_json(test_ai_connection_body(args.optional_string("provider"), args.optional_string("model"))));
}

}  // namespace brimvale::diagnostics

// The AI connection test behind the model panels' test button: one live
// probe of a model through the gateway's command line ("models status --json
// --probe ..."), the most telling entry of the probe report, and an
// AiTestResult made of it. A failed command-line run is judged like any
// output (its error text holds the interface's standard output and error),
// so a report printed by a call that exits with a failure code still counts.
// Every outcome is an AiTestResult; the test never answers an error text.
//
// The probe provider and model reach the command line as separate arguments
// and are refused (inside the result) when they start with "-".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::diagnostics {

struct AiTestResult {
  bool success = false;
  std::string provider;
  std::string model;
  std::optional<std::string> response;  // "Probe OK" on success
  std::optional<std::string> error;
  std::uint64_t latency_ms = 0;
};

void to_json(nlohmann::ordered_json& out, const AiTestResult& result);

// What one test probes: the model (the argument, else the configuration's
// primary model) and the probe provider (the argument, else the model's part
// before its first "/").
struct ProbeTarget {
  std::optional<std::string> model;
  std::optional<std::string> provider;
  std::string model_label() const { return model.value_or("default"); }
  std::string provider_label() const { return provider.value_or("current"); }
};
ProbeTarget choose_probe_target(const std::optional<std::string>& provider_argument,
                                const std::optional<std::string>& model_argument,
                                const std::optional<std::string>& configured_primary);

// The command line of the probe, after "brimvale".
std::vector<std::string> probe_arguments(const ProbeTarget& target);

// An entry's rank: (model equals the model label, status rank, latencyMs is
// a non-negative integer); a larger tuple wins.
using ProbeRank = std::tuple<bool, int, bool>;
ProbeRank probe_result_rank(const std::string& model_label, const nlohmann::json& entry);

// The result for one command-line output (standard output or error text)
// that took `elapsed_ms`.
AiTestResult judge_probe_output(const ProbeTarget& target, const std::string& output, std::uint64_t elapsed_ms);

// The whole test; never fails.
AiTestResult test_ai_connection_body(const std::optional<std::string>& provider,
                                     const std::optional<std::string>& model);

shell::CommandOutcome test_ai_connection_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::diagnostics

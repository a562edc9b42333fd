// The models that the pages send with `save_provider`, and their strict
// decoder. A model arrives as an object (members matched by exact key, other
// keys ignored) or as an array of its members in declared order (2 to 8
// elements; missing trailing ones are absent). Texts must be JSON strings,
// token counts integers 0..4294967295 written without fraction or exponent,
// prices any JSON number. A member named twice in the argument text is
// refused ("duplicate field `id`"), as is anything else out of shape; the
// message names the member or the record ("struct ModelConfig").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/config/ai_config.h"
#include "support/result.h"

namespace brimvale::config {

struct ModelConfig {
  std::string id;
  std::string name;
  std::optional<std::string> api;
  std::vector<std::string> input;  // empty when absent
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> reasoning;
  std::optional<ModelCostConfig> cost;
};

// Decodes the `models` argument. `duplicate_members` are the JSON Pointers,
// relative to the argument, of members its text named twice ("/0/id",
// "/1/cost/input"). The error is the decoder's own message, without the
// "invalid args" frame the command puts around it.
Result<std::vector<ModelConfig>> decode_model_configs(const nlohmann::json& value,
                                                      const std::vector<std::string>& duplicate_members);

}  // namespace brimvale::config

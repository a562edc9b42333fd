/*
 * Decodes the `models` argument of save_provider into ModelConfig values. Each record may be an
 * object with named members or a positional array in kModelFields order. Member names that the
 * argument text repeated arrive separately as JSON pointers, and duplicate_field matches them
 * against the record being read. decode_model_configs walks the records, read_model handles one,
 * read_member dispatches by field position and read_cost does the same for the nested cost; the
 * first failure anywhere stops decoding and becomes the whole error.
 */
#include "commands/config/providers_model_config.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>

#include "shell/command.h"

namespace brimvale::config {
namespace {

using nlohmann::json;

// A field's position here is its position in the array form and its case number in read_member, so
// reordering one requires reordering the other.
constexpr std::array<std::string_view, 8> kModelFields{"id",           "name",      "api",       "input",
                                                       "contextWindow", "maxTokens", "reasoning", "cost"};
// The same rule holds for the cost: position i fills the i-th price pointer in read_cost.
constexpr std::array<std::string_view, 4> kCostFields{"input", "output", "cacheRead", "cacheWrite"};

// A failure reason, or none.
using Reason = std::optional<std::string>;

// "duplicate field `x`" for the first known field that the argument text
// named twice inside the record at `record_pointer`.
template <std::size_t N>
Reason duplicate_field(const std::string& record_pointer, const std::array<std::string_view, N>& fields,
                       const std::vector<std::string>& duplicates) {
  // Example: for record "/0", "/0/name" gives "duplicate field `name`". For record "/1",
  // "/10/name" is skipped because the byte after "/1" is not "/". "/0/cost/input" yields member
  // "cost/input", which is no model field, so only the cost check with record "/0/cost" reports
  // it.
  for (const auto& pointer : duplicates) {
    if (pointer.size() <= record_pointer.size() + 1 || pointer.compare(0, record_pointer.size(), record_pointer) != 0 ||
        pointer[record_pointer.size()] != '/') {
      continue;
    }
    const std::string_view member = std::string_view(pointer).substr(record_pointer.size() + 1);
    for (const auto field : fields) {
      // The reported field follows the order of `duplicates`, not of `fields`.
      if (member == field) return fmt::format("duplicate field `{}`", field);
    }
  }
  return std::nullopt;
}

Reason read_text(const json& value, std::string& out) {
  if (!value.is_string()) return shell::invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// Example: 5000000000 is unsigned but above the u32 maximum, so it is an invalid value. -1 is a
// signed integer and also an invalid value. 1.5 is a float and an invalid type.
Reason read_u32(const json& value, std::uint32_t& out) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return shell::invalid_value(value, "u32");
    out = static_cast<std::uint32_t>(number);
    return std::nullopt;
  }
  // A negative integer is out of range; a fraction or exponent is the wrong type.
  if (value.is_number_integer()) return shell::invalid_value(value, "u32");
  return shell::invalid_type(value, "u32");
}

Reason read_price(const json& value, double& out) {
  // Integers are accepted too and widened to double.
  if (!value.is_number()) return shell::invalid_type(value, "f64");
  out = value.get<double>();
  return std::nullopt;
}

// Every element must be text; the first that is not stops the read.
Reason read_input(const json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return shell::invalid_type(value, "a sequence");
  for (const auto& element : value) {
    std::string kind;
    if (auto reason = read_text(element, kind)) return reason;
    out.push_back(std::move(kind));
  }
  return std::nullopt;
}

Reason read_cost(const json& value, const std::string& pointer, const std::vector<std::string>& duplicates,
                 ModelCostConfig& out) {
  std::array<double*, 4> prices{&out.input, &out.output, &out.cache_read, &out.cache_write};
  if (value.is_object()) {
    // Duplicates are reported before any price is read, and missing prices keep the value they
    // had.
    if (auto reason = duplicate_field(pointer, kCostFields, duplicates)) return reason;
    for (std::size_t i = 0; i < kCostFields.size(); ++i) {
      const auto found = value.find(kCostFields[i]);
      if (found == value.end()) continue;
      if (auto reason = read_price(*found, *prices[i])) return reason;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    // Zero to four elements, filled from the first price on, so [1.0, 2.0] sets input and output
    // only.
    if (auto reason = shell::invalid_struct_length(value.size(), 0, kCostFields.size(), "ModelCostConfig")) {
      return reason;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto reason = read_price(value[i], *prices[i])) return reason;
    }
    return std::nullopt;
  }
  return shell::invalid_type(value, "struct ModelCostConfig");
}

// One optional member by its position in the declared order; null is absent.
Reason read_member(std::size_t field, const json& value, const std::string& pointer,
                   const std::vector<std::string>& duplicates, ModelConfig& model) {
  // id, name and input go straight to their readers, so null is a type error for them.
  switch (field) {
    case 0: return read_text(value, model.id);
    case 1: return read_text(value, model.name);
    case 3: return read_input(value, model.input);  // null is refused, not absent
    default: break;
  }
  // For every other field, null counts as absent and leaves the optional empty.
  if (value.is_null()) return std::nullopt;
  switch (field) {
    case 2: return read_text(value, model.api.emplace());
    case 4: return read_u32(value, model.context_window.emplace());
    case 5: return read_u32(value, model.max_tokens.emplace());
    case 6:
      if (!value.is_boolean()) return shell::invalid_type(value, "a boolean");
      model.reasoning = value.get<bool>();
      return std::nullopt;
    // The cost gets its own pointer, so duplicates inside it are matched at ".../cost".
    case 7: return read_cost(value, pointer + "/cost", duplicates, model.cost.emplace());
    default: return std::nullopt;
  }
}

Reason read_model(const json& value, const std::string& pointer, const std::vector<std::string>& duplicates,
                  ModelConfig& model) {
  if (value.is_object()) {
    // Duplicate names are reported before any member is read.
    if (auto reason = duplicate_field(pointer, kModelFields, duplicates)) return reason;
    for (std::size_t i = 0; i < kModelFields.size(); ++i) {
      const auto found = value.find(kModelFields[i]);
      if (found == value.end()) continue;
      if (auto reason = read_member(i, *found, pointer, duplicates, model)) return reason;
    }
    // Checked after the members, so a wrongly typed member is reported before a missing id or
    // name.
    if (!value.contains("id")) return std::string("missing field `id`");
    if (!value.contains("name")) return std::string("missing field `name`");
    return std::nullopt;
  }
  if (value.is_array()) {
    // Two to eight elements: id and name are required by position, and the rest may be cut off,
    // e.g. ["m","Model"] is enough.
    if (auto reason = shell::invalid_struct_length(value.size(), 2, kModelFields.size(), "ModelConfig")) {
      return reason;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string element_pointer = pointer + "/" + std::to_string(i);
      // The array form's cost sits at ".../7"; its duplicates are found there.
      if (i == 7 && !value[i].is_null()) {
        if (auto reason = read_cost(value[i], element_pointer, duplicates, model.cost.emplace())) return reason;
        continue;
      }
      if (auto reason = read_member(i, value[i], pointer, duplicates, model)) return reason;
    }
    return std::nullopt;
  }
  return shell::invalid_type(value, "struct ModelConfig");
}

}  // namespace

Result<std::vector<ModelConfig>> decode_model_configs(const json& value,
                                                      const std::vector<std::string>& duplicate_members) {
  // Records are addressed as "/0", "/1" and so on, matching the pointers the duplicate list uses.
  if (!value.is_array()) return make_error(shell::invalid_type(value, "a sequence"));
  std::vector<ModelConfig> models;
  models.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    ModelConfig model;
    // The first failing record ends decoding; its reason is returned without naming which record
    // it was.
    if (auto reason = read_model(value[i], "/" + std::to_string(i), duplicate_members, model)) {
      return make_error(std::move(*reason));
    }
    models.push_back(std::move(model));
  }
  return models;
}

}  // namespace brimvale::config

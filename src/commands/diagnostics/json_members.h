// Reading members of the gateway's JSON reports, where any member may be
// missing or of another type: a missing member, or a value that is not an
// object, reads as null rather than failing.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brimvale::diagnostics {

// The member `key` of `value` when `value` is an object holding it.
inline const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

// The member `key` when it is a text.
inline std::optional<std::string> text_member(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace brimvale::diagnostics

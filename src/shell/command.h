// How a page command is declared: its name, its arguments in declaration
// order and its body. The command table (src/main/command_table.cc) lists
// every command in one place; dispatch decodes the arguments by these
// declarations before the body runs, so a body only reads decoded values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/ipc.h"
#include "support/result.h"

namespace brimvale::shell {

enum class ArgType {
  kString,   // a JSON string
  kU16,      // a JSON integer 0..65535
  kU32,      // a JSON integer 0..4294967295
  kJson,     // any JSON value, null included
  kRecord,   // a JSON object (or what its record check admits)
  kList,     // a JSON array (its elements are the body's to decode)
  kChannel,  // an event channel the page opened
};

// Checks a record argument: the value, and the members that the argument text
// named twice (JSON Pointers relative to the argument, "/id"). Answers the
// reason ("missing field `id`", "duplicate field `id`") when it fails.
using RecordCheck =
    std::function<std::optional<std::string>(const nlohmann::json& value,
                                              const std::vector<std::string>& duplicate_members)>;

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool required = true;
  RecordCheck check = nullptr;    // kRecord only
  std::string_view record_name;   // kRecord only: "ChannelConfig" in "expected struct ChannelConfig"
};

// Reasons in the wording of argument decoding, for record checks that decode
// their own members: describe_unexpected gives "integer `5`", "string \"x\"",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe_unexpected(const nlohmann::json& value);
// "invalid type: {unexpected}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}".
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

// A record may also come as an array of its members in declared order: the
// reason an array of `length` elements cannot be a struct of `members`
// members whose first `required` ones are required, or none.
std::optional<std::string> invalid_struct_length(std::size_t length, std::size_t required, std::size_t members,
                                                 std::string_view struct_name);

// An optional member of an answer record: the value, or null when absent.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The decoded arguments of one call. Read a key with the accessor of its
// declared type; an optional argument that was absent or null has no value.
// A key that was never set reads as "" or 0 rather than failing.
class CommandArgs {
 public:
  bool has(std::string_view key) const;
  const std::string& string(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::optional<std::uint16_t> optional_u16(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> optional_u32(std::string_view key) const;
  // kJson, kRecord and kList arguments: the value as sent (null when absent).
  const nlohmann::json& json(std::string_view key) const;
  // Members named twice inside the argument (JSON Pointers relative to it,
  // "/id" or "/config/token").
  std::vector<std::string> duplicate_members(std::string_view key) const;
  std::shared_ptr<EventChannel> channel(std::string_view key) const;

  // Filled by dispatch (and by tests that call bodies directly).
  void set(std::string_view key, nlohmann::json value);
  void set_channel(std::string_view key, std::shared_ptr<EventChannel> channel);
  void set_duplicates(std::vector<std::string> pointers) { duplicates_ = std::move(pointers); }
  // The call's place in the order the page sent its calls (0 when unknown).
  std::uint64_t arrival() const { return arrival_; }
  void set_arrival(std::uint64_t arrival) { arrival_ = arrival; }

 private:
  std::map<std::string, nlohmann::json, std::less<>> values_;
  std::map<std::string, std::shared_ptr<EventChannel>, std::less<>> channels_;
  std::vector<std::string> duplicates_;  // absolute pointers ("/channel/id")
  std::uint64_t arrival_ = 0;
};

// What a body gives back: a value, an error text, or nothing at all (a body
// that ends the process is never answered).
struct CommandOutcome {
  enum class Kind { kValue, kError, kNoAnswer };
  Kind kind = Kind::kValue;
  nlohmann::ordered_json value;  // kValue; null for a unit result
  std::string error;             // kError

  static CommandOutcome value_of(nlohmann::ordered_json value) {
    return {Kind::kValue, std::move(value), {}};
  }
  static CommandOutcome unit() { return {Kind::kValue, nullptr, {}}; }
  static CommandOutcome failure(std::string error) { return {Kind::kError, nullptr, std::move(error)}; }
  static CommandOutcome no_answer() { return {Kind::kNoAnswer, nullptr, {}}; }

  // A Result<T> as an outcome: T is converted with nlohmann's to_json.
  template <typename T>
  static CommandOutcome from(Result<T> result) {
    if (!result.ok()) return failure(result.error());
    return value_of(nlohmann::ordered_json(std::move(result).value()));
  }
  static CommandOutcome from(Status status) {
    return status.ok() ? unit() : failure(status.error());
  }
};

using CommandBody = std::function<CommandOutcome(const AppHandle& app, const CommandArgs& args)>;

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandBody body;
};

}  // namespace brimvale::shell

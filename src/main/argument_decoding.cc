#include "main/argument_decoding.h"

#include <fmt/format.h>

#include <cstdint>

#include "support/json_file.h"

namespace brimvale::app {
namespace {

using nlohmann::json;
using shell::ArgSpec;
using shell::ArgType;

// The reason an integer argument fails, or none when it fits in 0..max.
std::optional<std::string> check_unsigned(const json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > max) return shell::invalid_value(value, expected);
    return std::nullopt;
  }
  // A negative integer is a value out of range; anything else the wrong type.
  if (value.is_number_integer()) return shell::invalid_value(value, expected);
  return shell::invalid_type(value, expected);
}

// Decodes one present value (null only for a required argument); answers
// the reason it fails.
std::optional<std::string> decode_one(const ArgSpec& arg, const json& value, const shell::Invocation& call,
                                      shell::CommandArgs& args) {
  switch (arg.type) {
    case ArgType::kJson:
      break;
    case ArgType::kString:
      if (!value.is_string()) return shell::invalid_type(value, "a string");
      break;
    case ArgType::kU16:
      if (auto reason = check_unsigned(value, 0xFFFF, "u16")) return reason;
      break;
    case ArgType::kU32:
      if (auto reason = check_unsigned(value, 0xFFFFFFFF, "u32")) return reason;
      break;
    case ArgType::kList:
      if (!value.is_array()) return shell::invalid_type(value, "a sequence");
      break;
    case ArgType::kRecord: {
      // A record's check knows its accepted forms (a struct may also come as
      // an array of its members); without one only an object will do.
      if (arg.check) {
        if (auto reason = arg.check(value, args.duplicate_members(arg.key))) return reason;
      } else if (!value.is_object()) {
        return shell::invalid_type(
            value, arg.record_name.empty() ? std::string("a map") : fmt::format("struct {}", arg.record_name));
      }
      break;
    }
    case ArgType::kChannel: {
      auto channel = call.open_channel ? call.open_channel(value) : nullptr;
      if (!channel) return shell::invalid_type(value, "an event channel");
      args.set_channel(arg.key, std::move(channel));
      return std::nullopt;
    }
  }
  args.set(arg.key, value);
  return std::nullopt;
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::optional<std::string> decode_arguments(const shell::CommandSpec& spec, const shell::Invocation& call,
                                            shell::CommandArgs& args) {
  if (spec.args.empty()) return std::nullopt;
  if (call.bytes_payload) {
    const auto key = spec.args.front().key;
    return invalid_args(
        key, spec.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", spec.name, key));
  }

  // Text that is not JSON counts as a value that is not an object.
  json arguments;
  if (auto parsed = json_file::parse_reporting_duplicates(call.arguments_json); parsed.ok()) {
    arguments = std::move(parsed.value().value);
    args.set_duplicates(std::move(parsed.value().duplicate_members));
  }

  for (const auto& arg : spec.args) {
    const json* value = nullptr;
    if (arguments.is_object()) {
      if (const auto found = arguments.find(arg.key); found != arguments.end()) value = &*found;
    }
    if (value == nullptr || (value->is_null() && !arg.required)) {
      if (arg.required) {
        return invalid_args(arg.key, spec.name, fmt::format("command {} missing required key {}", spec.name, arg.key));
      }
      continue;  // an optional argument without a value
    }
    if (auto reason = decode_one(arg, *value, call, args)) {
      return invalid_args(arg.key, spec.name, *reason);
    }
  }
  return std::nullopt;
}

}  // namespace brimvale::app

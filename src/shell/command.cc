/*
 * Supports argument decoding in three ways. It quotes unexpected JSON values in decoding-error
 * wording and checks the length of records sent as arrays. It also reads decoded arguments back by
 * key. CommandArgs holds values, channels and absolute duplicate-member pointers filled by the set
 * calls; its readers answer a default instead of failing on a missing or mistyped key.
 * next_arrival hands out a process-wide sequence that keeps increasing.
 */
#include "shell/command.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <charconv>
#include <limits>

#include "support/debug_text.h"
#include "support/json_file.h"

namespace brimvale::shell {
namespace {

const nlohmann::json& null_value() {
  // The function-local static outlives every call, so json() can return a reference even for a
  // missing key.
  static const nlohmann::json null;
  return null;
}

const std::string& empty_string() {
  static const std::string empty;
  return empty;
}

// A number the way decoding errors quote it: the shortest digits that read
// back to the same double, in plain notation with ".0" for whole numbers
// while the decimal exponent stays within 16, else as "1e20" / "1.5e-7".
std::string quote_double(double value) {
  // value != value holds only for NaN.
  if (value != value || value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  }
  std::array<char, 64> buffer{};
  // Scientific form without a precision gives the shortest digits that read back exactly: 1234.5
  // becomes "1.2345e+03".
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (error != std::errc()) return "0.0";
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (!text.empty() && text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  // The mantissa digits without the point: "1.2345" becomes "12345".
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // stoi accepts the sign, so "+03" reads as 3.
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // Zero becomes "0.0"; negative zero keeps its sign as "-0.0".
  if (digits == "0") return out + "0.0";
  const int length = static_cast<int>(digits.size());
  // Traces: 120.0 gives digits "12", point 3, trailing 1, so "120.0". 1234.5 gives point 4,
  // trailing -1, so "1234.5". 0.001 gives point -2, so "0.001". 1.5e-7 gives point -6, so
  // "1.5e-7".
  const int point = exponent + 1;  // digits before the decimal point
  const int trailing = point - length;
  if (trailing >= 0 && point <= 16) {
    return out + digits + std::string(static_cast<std::size_t>(trailing), '0') + ".0";
  }
  if (point > 0 && point <= 16) {
    return out + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  if (point > -5 && point <= 0) {
    return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  }
  if (length == 1) return out + digits + "e" + std::to_string(exponent);
  return out + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
}


// A non-negative integer however it was stored (a parsed "120" is unsigned,
// a test's set("cols", 120) signed).
std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Negative integers, floats and non-numbers all give nullopt.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_float: return fmt::format("floating point `{}`", quote_double(value.get<double>()));
    case Type::string: return "string " + debug_text::debug_quote(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    // A discarded value is quoted as null.
    case Type::discarded: return "null";
  }
  return "null";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected);
}

std::optional<std::string> invalid_struct_length(std::size_t length, std::size_t required, std::size_t members,
                                                 std::string_view struct_name) {
  // The required count is checked first. For required 2 and members 3, length 1 gives "invalid
  // length 1, expected struct X with 3 elements" and length 4 gives "expected fewer elements".
  if (length < required) {
    return fmt::format("invalid length {}, expected struct {} with {} elements", length, struct_name, members);
  }
  if (length > members) return fmt::format("invalid length {}, expected fewer elements in array", length);
  return std::nullopt;
}

bool CommandArgs::has(std::string_view key) const {
  const auto found = values_.find(key);
  // A null value counts as absent. A key set only as a channel counts as present.
  return (found != values_.end() && !found->second.is_null()) || channels_.count(key) > 0;
}

const std::string& CommandArgs::string(std::string_view key) const {
  const auto found = values_.find(key);
  // A missing or non-string value yields the shared empty string, so the returned reference stays
  // valid.
  if (found == values_.end() || !found->second.is_string()) return empty_string();
  return found->second.get_ref<const std::string&>();
}

std::optional<std::string> CommandArgs::optional_string(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return string(key);
}

std::uint16_t CommandArgs::u16(std::string_view key) const {
  const auto found = values_.find(key);
  // The cast keeps the low 16 bits, so 70000 reads as 4464. Negative and non-integer values read
  // as 0.
  return found == values_.end() ? 0 : static_cast<std::uint16_t>(as_unsigned(found->second).value_or(0));
}

std::optional<std::uint16_t> CommandArgs::optional_u16(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return u16(key);
}

std::uint32_t CommandArgs::u32(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? 0 : static_cast<std::uint32_t>(as_unsigned(found->second).value_or(0));
}

std::optional<std::uint32_t> CommandArgs::optional_u32(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return u32(key);
}

const nlohmann::json& CommandArgs::json(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? null_value() : found->second;
}

std::vector<std::string> CommandArgs::duplicate_members(std::string_view key) const {
  // pointer_token escapes the key for a JSON Pointer; key "channel" gives the prefix "/channel".
  const std::string prefix = "/" + json_file::pointer_token(key);
  std::vector<std::string> inside;
  for (const auto& pointer : duplicates_) {
    // The '/' test keeps "/channelx/id" from matching and skips "/channel" itself. "/channel/id"
    // yields "/id".
    if (pointer.size() > prefix.size() && pointer.compare(0, prefix.size(), prefix) == 0 &&
        pointer[prefix.size()] == '/') {
      inside.push_back(pointer.substr(prefix.size()));
    }
  }
  return inside;
}

std::shared_ptr<EventChannel> CommandArgs::channel(std::string_view key) const {
  const auto found = channels_.find(key);
  return found == channels_.end() ? nullptr : found->second;
}

void CommandArgs::set(std::string_view key, nlohmann::json value) {
  // Setting a key again replaces its earlier value.
  values_.insert_or_assign(std::string(key), std::move(value));
}

void CommandArgs::set_channel(std::string_view key, std::shared_ptr<EventChannel> channel) {
  channels_.insert_or_assign(std::string(key), std::move(channel));
}

std::uint64_t next_arrival() {
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the previous count, so the first call answers 1 and 0 stays free to mean
  // "unknown".
  return last.fetch_add(1) + 1;
}

}  // namespace brimvale::shell

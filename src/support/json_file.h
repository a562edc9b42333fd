// The JSON file form shared by every JSON file the client reads or rewrites.
//
// Reading: the bytes must be valid UTF-8 (checked before parsing); a
// byte-order mark and an empty text are parse errors; at most 127 levels of
// nested arrays and objects; only white space may follow the value; a key
// that occurs twice keeps its last value.
//
// Writing: two-space indentation, one member or element a line, keys in
// ascending order of their UTF-8 bytes (nlohmann::json's std::map order),
// only `"`, `\` and C0 controls escaped, doubles in the shortest form that
// reads back to the same value (with ".0" when it would look like an
// integer), no final line break.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brimvale::json_file {

using Json = nlohmann::json;

inline constexpr int kMaxDepth = 127;

// Why a read failed: the content is not UTF-8, or it is not valid JSON.
enum class ParseFailure { kNotUtf8, kSyntax };

struct ParseError {
  ParseFailure kind;
  std::string message;  // "stream did not contain valid UTF-8" or the parser's words
};

// Parses `text` with the rules above. The message of a syntax error names the
// line and column.
Result<Json> parse(std::string_view text, ParseError* failure = nullptr);

// Like parse(), and also lists every object member that occurred more than
// once, as a JSON Pointer ("/channel/id"), in the order found.
struct ParsedWithDuplicates {
  Json value;
  std::vector<std::string> duplicate_members;
};
Result<ParsedWithDuplicates> parse_reporting_duplicates(std::string_view text);

// A member name as one JSON Pointer token: "~" as "~0" and "/" as "~1", the
// form of the pointers in `duplicate_members`.
std::string pointer_token(std::string_view key);

// Renders `value` in the written file form. Fails only for strings that are
// not valid UTF-8.
Result<std::string> render_pretty(const Json& value);

// The shortest round-trip text of a double as the written form has it
// ("2.0", "0.1", "1e+100"). Non-finite values render as "null".
std::string format_double(double value);

}  // namespace brimvale::json_file

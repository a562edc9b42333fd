/*
 * Reads and writes the program's JSON files on top of nlohmann::json. parse() adds checks the
 * library lacks: valid UTF-8, no byte-order mark and a nesting limit, with messages that give line
 * and column. parse_reporting_duplicates() walks the accepted text again with a SAX handler and
 * lists repeated object members as JSON pointers. render_pretty() writes with two-space
 * indentation and refuses invalid UTF-8. format_double() keeps floating values recognizable as
 * floats.
 */
#include "support/json_file.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <map>
#include <optional>

#include "support/utf8.h"

namespace brimvale::json_file {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Line and column (both 1-based) of byte `offset`, as a parser reports them.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// nlohmann::json has no depth limit; find the first place that exceeds ours.
std::optional<std::size_t> first_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  // Brackets inside strings, including after escaped quotes, are not counted. The offset returned
  // is that of the bracket that first exceeds kMaxDepth.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::string parser_message(const nlohmann::json::exception& e) {
  std::string message = e.what();
  // Drop the library's "[json.exception.parse_error.101] " prefix.
  if (!message.empty() && message.front() == '[') {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

Result<Json> fail(ParseError* failure, ParseFailure kind, std::string message) {
  // The failure kind is stored only when the caller asks for it; the result carries the message
  // either way.
  if (failure) *failure = ParseError{kind, message};
  return make_error(std::move(message));
}

// Walks the text once and notes members that repeat within one object. A
// repeated member's later value replaces the earlier one, and with it the
// repeats inside the earlier value: those are struck out again. The repeats
// found while reading one value lie together in the list, so striking them
// out touches each entry at most once.
class DuplicateFinder : public nlohmann::json_sax<Json> {
 public:
  // The pointers of the repeated members that stand in the parsed value.
  std::vector<std::string> take() {
    // Entries struck out by a later repeat of an enclosing member are dropped; the rest keep the
    // order in which they were found.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (!replaced_[i]) kept.push_back(std::move(found_[i]));
    }
    return kept;
  }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    frames_.push_back(Frame{true, child_path(), {}, std::nullopt, 0, 0});
    return true;
  }
  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    close_member(frame);
    // For {"a":{"b":1,"b":2},"a":3}, the inner repeat records "/a/b". The outer repeat then
    // strikes that entry out and records "/a", so take() returns only "/a".
    if (const auto earlier = frame.members.find(key); earlier != frame.members.end()) {
      const auto [begin, end] = earlier->second;
      std::fill(replaced_.begin() + static_cast<std::ptrdiff_t>(begin),
                replaced_.begin() + static_cast<std::ptrdiff_t>(end), true);
      found_.push_back(frame.path + "/" + pointer_token(key));
      replaced_.push_back(false);
    }
    frame.current_key = key;
    // Repeats found from here until the next key, or the object's end, belong to this member's
    // value.
    frame.value_begin = found_.size();
    return true;
  }
  bool end_object() override {
    close_member(frames_.back());
    return end_container();
  }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{false, child_path(), {}, std::nullopt, 0, 0});
    return true;
  }
  bool end_array() override { return end_container(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The entries of `found_` recorded while one member's value was read.
  using Range = std::pair<std::size_t, std::size_t>;
  struct Frame {
    bool is_object;
    std::string path;
    std::map<std::string, Range> members;
    std::optional<std::string> current_key;
    std::size_t value_begin;
    std::size_t next_index;
  };

  void close_member(Frame& frame) const {
    // Records which entries of found_ this member's value produced, so a later repeat of the key
    // knows which entries to strike out.
    if (frame.current_key) frame.members[*frame.current_key] = {frame.value_begin, found_.size()};
  }

  std::string child_path() const {
    // The root value has an empty path, so root members become "/name" and root array elements
    // become "/0", "/1" and so on.
    if (frames_.empty()) return "";
    const Frame& parent = frames_.back();
    if (parent.is_object) return parent.path + "/" + pointer_token(parent.current_key.value_or(""));
    return parent.path + "/" + std::to_string(parent.next_index);
  }
  bool value() {
    // Each finished element of an array advances that array's index; values inside objects are
    // located by key instead.
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().next_index;
    return true;
  }
  bool end_container() {
    // A closed container counts as one value of its parent.
    frames_.pop_back();
    return value();
  }

  std::vector<Frame> frames_;
  std::vector<std::string> found_;
  std::vector<bool> replaced_;
};

void append_escaped(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

bool render(std::string& out, const Json& value, int indent) {
  const auto newline = [&](int level) {
    out.push_back('\n');
    // Each level indents by two spaces. {"a":[1]} renders as "{", then a line "  "a": [", then "
    // 1", then "  ]", then "}".
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return true;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(indent + 1);
        // An invalid key or string aborts the whole rendering, and render_pretty turns the false
        // into an error.
        if (!utf8::is_valid(key)) return false;
        append_escaped(out, key);
        out += ": ";
        if (!render(out, member, indent + 1)) return false;
      }
      newline(indent);
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return true;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        newline(indent + 1);
        if (!render(out, element, indent + 1)) return false;
      }
      newline(indent);
      out.push_back(']');
      return true;
    }
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      if (!utf8::is_valid(s)) return false;
      append_escaped(out, s);
      return true;
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return true;
    case Json::value_t::number_float:
      out += format_double(value.get<double>());
      return true;
    case Json::value_t::null:
    case Json::value_t::discarded:
    // Values that JSON text cannot hold are written as null.
    case Json::value_t::binary:
      out += "null";
      return true;
  }
  return true;
}

}  // namespace

Result<Json> parse(std::string_view text, ParseError* failure) {
  if (!utf8::is_valid(text)) return fail(failure, ParseFailure::kNotUtf8, std::string(kNotUtf8));
  // The library skips a byte-order mark; our files must not carry one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return fail(failure, ParseFailure::kSyntax, "expected value at line 1 column 1");
  }
  // The depth check runs before the library parses, so text nested too deeply is refused with a
  // position.
  if (const auto offset = first_too_deep(text)) {
    return fail(failure, ParseFailure::kSyntax,
                "recursion limit exceeded at " + position_text(text, *offset));
  }
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(failure, ParseFailure::kSyntax, parser_message(e));
  }
}

Result<ParsedWithDuplicates> parse_reporting_duplicates(std::string_view text) {
  // Parsing first means the SAX walk below only sees text that passed every check, which is why
  // its own result is not examined.
  auto parsed = parse(text);
  if (!parsed) return make_error(parsed.error());
  DuplicateFinder finder;
  Json::sax_parse(text, &finder);
  return ParsedWithDuplicates{std::move(parsed).value(), finder.take()};
}

std::string pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

Result<std::string> render_pretty(const Json& value) {
  std::string out;
  if (!render(out, value, 0)) return make_error("string is not valid UTF-8");
  return out;
}

std::string format_double(double value) {
  // NaN and the infinities have no JSON form and become null.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // to_chars without a precision gives the shortest text that reads back as the same double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // A whole value such as 3.0 comes out as "3", which would read back as an integer, so ".0" is
  // appended. "1e+20" already has an exponent and stays as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace brimvale::json_file

/*
 * Reads and writes whole JSON documents, with brimvale.json as the main one, and holds the value
 * rules its save paths share. Reads go through posix::read_file and json_file::parse. Writes go
 * through a depth check, json_file::render_pretty and utils::write_file_with_dirs. Every error
 * text is built from a DocumentTexts template. save_config shows the order a change needs: take
 * config_file_lock(), read with read_json_document_for_merge, restore stored numbers with
 * keep_stored_numbers, apply the patch with apply_json_merge_patch, then write.
 */
#include "commands/config/config_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/posix/files.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/time_format.h"
#include "utils/shell/paths.h"

namespace brimvale::config {
namespace fs = std::filesystem;
namespace {

// save_config checks patch keys against this list only to log a warning; unknown keys are still
// saved.
constexpr std::array<std::string_view, 16> kKnownTopLevelKeys{
    "gateway", "agents", "models", "channels", "plugins", "meta", "hooks", "security",
    "notifications", "web", "tools", "auth", "commands", "messages", "wizard", "proxy",
};

constexpr DocumentTexts kConfigTexts{
    "读取配置文件失败: {}",
    "解析配置文件失败: {}",
    "序列化配置失败: {}",
    "写入配置文件失败: {}",
};

// The templates are runtime strings, and each takes the reason in its one "{}".
std::string fill(std::string_view templ, std::string_view reason) {
  return fmt::format(fmt::runtime(templ), reason);
}

// Levels of nested arrays and objects (a scalar is 0).
int nesting_depth(const Json& value) {
  // For {"a": [1]} this gives 2: the array counts 1 above its scalar, and the object counts 1
  // more.
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& element : value) deepest = std::max(deepest, nesting_depth(element));
  return deepest + 1;
}

}  // namespace

std::span<const std::string_view> known_top_level_keys() { return kKnownTopLevelKeys; }

const DocumentTexts& config_texts() { return kConfigTexts; }

Result<Json> read_json_document(const fs::path& path, const DocumentTexts& texts, DocumentReadFailure* failure) {
  posix::ReadFailure read_failure;
  auto contents = posix::read_file(path, &read_failure);
  if (!contents) {
    // Only a missing file becomes an empty object, and `failure` is left untouched then; every
    // other read failure is kIo.
    if (read_failure.not_found) return Json::object();
    if (failure) *failure = DocumentReadFailure::kIo;
    return make_error(fill(texts.read_error, contents.error()));
  }
  json_file::ParseError parse_failure{};
  auto parsed = json_file::parse(*contents, &parse_failure);
  if (!parsed) {
    const bool not_utf8 = parse_failure.kind == json_file::ParseFailure::kNotUtf8;
    if (failure) *failure = not_utf8 ? DocumentReadFailure::kNotUtf8 : DocumentReadFailure::kSyntax;
    // Content that is not UTF-8 is reported with the read template and a syntax error with the
    // parse template. read_json_document_for_merge still treats both as content failures.
    return make_error(fill(not_utf8 ? texts.read_error : texts.parse_error, parsed.error()));
  }
  return std::move(parsed).value();
}

Result<Json> read_json_document_for_merge(const fs::path& path, const DocumentTexts& texts,
                                          std::string_view log_tag) {
  DocumentReadFailure failure{};
  auto stored = read_json_document(path, texts, &failure);
  if (stored) return stored;
  // `failure` starts at kIo, the first enumerator. Every failing path of read_json_document sets
  // it, so a content failure can be told apart here.
  if (failure == DocumentReadFailure::kIo) return stored;  // never overwrite what we could not read
  // The content is unusable: keep it aside before the save replaces it.
  auto copy = posix::keep_broken_copy(path);
  if (!copy) return make_error(fill(texts.write_error, "无法备份损坏的文件: " + copy.error()));
  log::warn(log::target::kConfig, "{} 文件内容无效，已备份到 {}，从空对象继续保存", log_tag, copy->string());
  return Json::object();
}

Status write_json_document(const fs::path& path, const Json& value, const DocumentTexts& texts) {
  if (nesting_depth(value) > json_file::kMaxDepth) {
    return make_error(fill(texts.render_error, "nesting deeper than 127 levels"));
  }
  auto text = json_file::render_pretty(value);
  if (!text) return make_error(fill(texts.render_error, text.error()));
  if (Status written = utils::write_file_with_dirs(path, *text); !written) {
    return make_error(fill(texts.write_error, written.error()));
  }
  return {};
}

fs::path config_path() { return fs::path(utils::config_file_path()); }

std::mutex& config_file_lock() { return posix::lock_for_file(config_path()); }

Result<Json> read_config() { return read_json_document(config_path(), kConfigTexts); }

Status write_config(const Json& document) { return write_json_document(config_path(), document, kConfigTexts); }

Result<Json*> object_member_for_change(Json& parent, std::string_view key, std::string_view name) {
  // operator[] inserts a null member when the key is missing, and the next line turns that into an
  // empty object. An existing member that is not an object is left as it is.
  Json& member = parent[std::string(key)];
  if (member.is_null()) member = Json::object();
  if (!member.is_object()) return make_error(fmt::format("{} 不是对象", name));
  return &member;
}

namespace {

// The text a page prints for an integral double below 1e21: the shortest
// digits that read back as it, padded with zeros ("" for any other double).
std::string page_integer_text(double value) {
  // Non-finite, fractional and magnitude-1e21-or-more values give "", so no integer text can match
  // them.
  if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) >= 1e21) return "";
  if (value == 0) return "0";
  std::array<char, 32> buffer{};
  // to_chars in scientific form without a precision writes the shortest digits that read back as
  // the value. For example, 2^53 + 1 stored as a double is 9007199254740992, written
  // "9.007199254740992e+15", which gives the digits 9007199254740992 and exponent 15.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const auto exponent_at = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, exponent_at)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(exponent_at + 1)));
  // More digits than integer places would mean a fraction, which is answered with "".
  if (exponent + 1 < static_cast<int>(digits.size())) return "";
  // 1e20 is written "1e+20": one digit with exponent 20, so twenty zeros follow the 1.
  digits.append(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
  return (value < 0 ? "-" : "") + digits;
}

// Whether `incoming` is `stored` as a page carried it: the same double, and
// an integer only in the digits the page prints for that double. Other
// digits that read as the same double were typed, and stay.
bool carried_as_double(const Json& incoming, const Json& stored) {
  if (!incoming.is_number() || !stored.is_number()) return false;
  // Both sides are compared as doubles first, so the integer 3 and 3.0 count as the same number
  // here.
  if (incoming.get<double>() != stored.get<double>()) return false;
  if (incoming.is_number_float() || incoming == stored) return true;
  // An integer that differs from the stored one needs the exact page digits. Stored
  // 9007199254740993 and incoming 9007199254740992 both read as the double 9007199254740992, and
  // the incoming digits are that double's page text, so the stored integer is put back.
  return incoming.dump() == page_integer_text(stored.get<double>());
}

bool equal_reading_numbers_as_doubles(const Json& left, const Json& right) {
  // Any number on either side goes to carried_as_double, which needs both sides to be numbers.
  // left is the incoming side, so the test is not symmetric.
  if (left.is_number() || right.is_number()) return carried_as_double(left, right);
  if (left.type() != right.type()) return false;
  if (left.is_object()) {
    // Objects must have the same count and the same keys; member order does not matter.
    if (left.size() != right.size()) return false;
    for (auto item = left.begin(); item != left.end(); ++item) {
      const auto found = right.find(item.key());
      if (found == right.end() || !equal_reading_numbers_as_doubles(*item, *found)) return false;
    }
    return true;
  }
  if (left.is_array()) {
    if (left.size() != right.size()) return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
      if (!equal_reading_numbers_as_doubles(left[index], right[index])) return false;
    }
    return true;
  }
  return left == right;
}

}  // namespace

void keep_stored_numbers(Json& incoming, const Json& stored) {
  if (incoming.is_number()) {
    // A number counts only against a stored number at the same place; otherwise the sent value
    // stays.
    if (carried_as_double(incoming, stored)) incoming = stored;
    return;
  }
  if (incoming.is_object() && stored.is_object()) {
    for (auto item = incoming.begin(); item != incoming.end(); ++item) {
      // Keys only in `incoming` keep their sent values; keys only in `stored` are not added.
      if (const auto found = stored.find(item.key()); found != stored.end()) keep_stored_numbers(*item, *found);
    }
    return;
  }
  if (!incoming.is_array() || !stored.is_array()) return;
  if (incoming.size() == stored.size()) {
    for (std::size_t index = 0; index < incoming.size(); ++index) keep_stored_numbers(incoming[index], stored[index]);
    return;
  }
  // Entries removed or added: each element takes the next stored one it equals.
  std::size_t next = 0;
  // The search starts after the last match, and an element that matches nothing does not move it.
  // For incoming [a, c] against stored [a, b, c], a takes index 0, and c then skips b and takes
  // index 2.
  for (Json& element : incoming) {
    for (std::size_t at = next; at < stored.size(); ++at) {
      if (equal_reading_numbers_as_doubles(element, stored[at])) {
        element = stored[at];
        next = at + 1;
        break;
      }
    }
  }
}

void apply_json_merge_patch(Json& target, const Json& patch) {
  // A patch that is not an object, or a target that is not one, replaces the target whole,
  // including any nulls inside the patch.
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [key, value] : patch.items()) {  // Json keeps keys in ascending order
    if (value.is_null()) {
      // A null member removes the key; erasing a key the target lacks does nothing.
      target.erase(key);
    } else {
      apply_json_merge_patch(target[key], value);  // a missing key is inserted as null first
    }
  }
}

void deep_merge_json(Json& target, const Json& source) {
  if (!target.is_object() || !source.is_object()) {
    // Merging {"a": {"b": null}} into {"a": {"b": 1, "c": 2}} gives {"a": {"b": null, "c": 2}}.
    target = source;
    return;
  }
  for (const auto& [key, value] : source.items()) deep_merge_json(target[key], value);
}

void touch_config_meta(Json& document) {
  // A non-object document is replaced with an empty object, losing its contents; a null one is
  // replaced without the warning.
  if (!document.is_object()) {
    if (!document.is_null()) {
      log::warn(log::target::kConfig, "[Config] 配置文档不是对象，已替换为对象以记录 meta.lastTouchedAt");
    }
    document = Json::object();
  }
  Json& meta = document["meta"];
  if (!meta.is_object()) {
    if (!meta.is_null()) {
      log::warn(log::target::kConfig, "[Config] meta 不是对象，已替换为仅含 lastTouchedAt 的对象");
    }
    meta = Json::object();
  }
  // Only `lastTouchedAt` is set; other members of an object `meta` stay.
  meta["lastTouchedAt"] = time_format::rfc3339_utc(time_format::now());
}

Result<Json> get_config() {
  log::info(log::target::kConfig, "[获取配置] 读取 brimvale.json 配置...");
  auto document = read_config();
  if (!document) {
    // The error text is passed through redact::text only for the log line; the caller receives the
    // result unchanged.
    log::error(log::target::kConfig, "[获取配置] ✗ 配置读取失败: {}", redact::text(document.error()));
    return document;
  }
  log::info(log::target::kConfig, "[获取配置] ✓ 配置读取成功");
  return document;
}

Result<std::string> save_config(const Json& patch) {
  log::info(log::target::kConfig, "[保存配置] 保存 brimvale.json 配置...");
  // A patch that is not an object is refused before the lock is taken or the file is read.
  if (!patch.is_object()) return make_error("配置格式无效：必须是 JSON 对象");
  for (const auto& [key, value] : patch.items()) {
    const auto& known = kKnownTopLevelKeys;
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      log::warn(log::target::kConfig, "[保存配置] 未知顶级 key: {}", key);
    }
  }
  // The patch is redacted and rendered only when a debug line for the config target would be
  // written.
  if (log::level_passes(log::Level::kDebug) && log::enabled(log::Level::kDebug, log::target::kConfig)) {
    auto rendered = json_file::render_pretty(redact::json_value(patch));
    log::debug(log::target::kConfig, "[保存配置] 配置内容: {}", rendered ? *rendered : std::string());
  }

  std::lock_guard lock(config_file_lock());
  auto stored = read_json_document_for_merge(config_path(), kConfigTexts, "[保存配置] brimvale.json");
  if (!stored) {
    log::error(log::target::kConfig, "[保存配置] ✗ 配置保存失败: {}", stored.error());
    return make_error(stored.error());
  }
  Json document = std::move(stored).value();
  // A page's patch carries whole arrays (and their numbers) as doubles.
  Json carried = patch;
  // Numbers are restored on a copy, so the caller's patch is unchanged. The copy is compared
  // against the whole stored document, so only places the patch also holds are affected.
  keep_stored_numbers(carried, document);
  apply_json_merge_patch(document, carried);
  if (Status written = write_config(document); !written) {
    log::error(log::target::kConfig, "[保存配置] ✗ 配置保存失败: {}", written.error());
    return make_error(written.error());
  }
  log::info(log::target::kConfig, "[保存配置] ✓ 配置保存成功");
  return std::string("配置已保存");
}

}  // namespace brimvale::config

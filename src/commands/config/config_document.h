// The gateway's configuration document `brimvale.json` and the JSON side
// files of the state directory, as the client reads and rewrites them.
//
// Every configuration change reads the whole file, changes the value and
// writes the whole file back; the client keeps no copy in memory. A
// read-change-write holds config_file_lock() for its whole length, so two
// changes made at the same time both land. Files are replaced atomically.
//
// The merge rules are our own, not RFC 7396: apply_json_merge_patch removes a
// key for a null member only where an object already stands, and an object
// brought to a place that holds no object is copied whole, nulls included.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::config {

using Json = nlohmann::json;

// The sixteen top-level keys the configuration knows, in their fixed order.
std::span<const std::string_view> known_top_level_keys();

// ---- reading and writing any of the JSON documents ----

// How reading a document failed.
enum class DocumentReadFailure {
  kIo,        // the file exists but could not be read
  kNotUtf8,   // the content is not UTF-8 text
  kSyntax,    // the content is not one valid JSON value (or nests too deeply)
};

// The error texts of one document: fmt templates with one "{}" for the
// reason.
struct DocumentTexts {
  std::string_view read_error;       // "读取配置文件失败: {}"
  std::string_view parse_error;      // "解析配置文件失败: {}"
  std::string_view render_error;     // "序列化配置失败: {}"
  std::string_view write_error;      // "写入配置文件失败: {}"
};

// The texts of brimvale.json.
const DocumentTexts& config_texts();

// Reads the whole document: an absent file is an empty object; content that
// is not UTF-8 is a read error ("stream did not contain valid UTF-8"); any
// valid JSON value is returned as it is (see json_file for the reader's
// rules). `failure` tells the kind of a failure. Logs nothing.
Result<Json> read_json_document(const std::filesystem::path& path, const DocumentTexts& texts,
                                DocumentReadFailure* failure = nullptr);

// The starting value of a save that merges into the stored document: the
// stored value; an empty object when the file is absent; also an empty object
// when the content is not UTF-8 or not JSON, but only after the broken file
// was copied aside as "<name>.broken-<UTC stamp>" (warn line tagged with
// `log_tag`). A file that exists but cannot be read, or a broken file that
// cannot be copied aside, refuses the save with an error text, and the
// caller must write nothing. Call it with the file's lock held.
Result<Json> read_json_document_for_merge(const std::filesystem::path& path, const DocumentTexts& texts,
                                          std::string_view log_tag);

// Renders `value` in the written file form and replaces the file atomically,
// creating the state directory when missing. A value nested deeper than the
// reader accepts is refused with the render error, so the client never
// writes a document it cannot read back. Logs nothing.
Status write_json_document(const std::filesystem::path& path, const Json& value, const DocumentTexts& texts);

// ---- brimvale.json ----

std::filesystem::path config_path();

// The in-process lock of brimvale.json; hold it across every
// read_config ... write_config sequence.
std::mutex& config_file_lock();

// The document, an empty object when the file does not exist; errors
// "读取配置文件失败: {}" and "解析配置文件失败: {}". Logs nothing.
Result<Json> read_config();

// Writes the document; errors "序列化配置失败: {}" and "写入配置文件失败: {}".
// Logs nothing.
Status write_config(const Json& document);

// parent[key] as an object to change: an empty object is put in when the
// member is missing or null; any other value is never overwritten and
// answers "{name} 不是对象". `parent` must be an object.
Result<Json*> object_member_for_change(Json& parent, std::string_view key, std::string_view name);

// Applies `patch` to `target` in place (see the header comment).
void apply_json_merge_patch(Json& target, const Json& patch);

// Merges `source` into `target` in place: objects member by member at every
// depth; every other value, null included, replaces and is stored. Never
// removes a key.
void deep_merge_json(Json& target, const Json& source);

// Puts back into `incoming`, a value a page sent to be stored in place of
// `stored`, each stored number the page carried unchanged. Pages hold
// numbers as doubles, so an integer above 2^53 comes back as the digits of
// the nearest double though nobody touched it. A number counts as carried
// when it reads as the same double as the stored one at the same place and,
// as an integer, is written in the digits a page prints for that double
// (other digits of the same double were typed, and stay as sent):
// objects are matched by key; arrays of equal length by position, others
// element by element in order, each to the next stored element that equals
// it with numbers read that way.
void keep_stored_numbers(Json& incoming, const Json& stored);

// Stamps `meta.lastTouchedAt` with the current UTC time (RFC 3339, "+00:00"),
// creating `meta` when missing. A document or `meta` that is neither an
// object nor null is replaced by an object, with a warn line.
void touch_config_meta(Json& document);

// ---- commands ----

// get_config: the whole document.
Result<Json> get_config();

// save_config: applies `patch` (which must be an object) to the stored
// document as a merge patch and writes it; answers "配置已保存". A stored
// number the patch carries back as a page prints its double stays as
// written (keep_stored_numbers).
Result<std::string> save_config(const Json& patch);

}  // namespace brimvale::config

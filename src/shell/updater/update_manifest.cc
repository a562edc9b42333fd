/*
 * Parses the update manifest's JSON into an UpdateManifest and fails on the first member that is
 * missing or has the wrong type. The top-level members are read in a fixed order: version, notes,
 * pub_date, then platforms. The error therefore names whichever bad member comes first in that
 * order. Members it does not read are ignored.
 */
#include "shell/updater/update_manifest.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brimvale::updater {
namespace {

using nlohmann::json;

// `where` is put before the member name in the message. For the url of platform linux-x86_64 the
// message reads "the update manifest's platform linux-x86_64 url is missing or not a text".
Result<std::string> text_member(const json& object, std::string_view where, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return make_error(fmt::format("the update manifest's {}{} is missing or not a text", where, name));
  }
  return found->get<std::string>();
}

Result<std::optional<std::string>> optional_text_member(const json& object, const char* name) {
  const auto found = object.find(name);
  // An absent member and an explicit null both give an empty optional; any other value that is not
  // text fails.
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return make_error(fmt::format("the update manifest's {} is not a text", name));
  return std::optional<std::string>(found->get<std::string>());
}

// The transport reads a URL up to its first NUL, and a line break or other
// control character is no part of a URL: what is fetched must be the text
// the signature's comment names.
bool holds_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  // Parsing without exceptions turns malformed text into a discarded value, which is reported the
  // same way as a value that is not an object.
  const json document = json::parse(json_text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return make_error("the update manifest is not a JSON object");

  UpdateManifest manifest;
  auto version = text_member(document, "", "version");
  if (!version) return make_error(version.error());
  // The version is kept exactly as written, because check() hands this text on and the download
  // compares it with the signature's trusted comment.
  manifest.version_text = *version;
  auto parsed = parse_semantic_version(manifest.version_text);
  if (!parsed) return make_error(fmt::format("the update manifest's version is not valid: {}", parsed.error()));
  manifest.version = std::move(parsed).value();

  auto notes = optional_text_member(document, "notes");
  if (!notes) return make_error(notes.error());
  manifest.notes = std::move(notes).value();
  auto pub_date = optional_text_member(document, "pub_date");
  if (!pub_date) return make_error(pub_date.error());
  manifest.pub_date = std::move(pub_date).value();

  const auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) {
    return make_error("the update manifest's platforms are missing or not an object");
  }
  // Every platform entry is checked, not only the one this client installs, so one malformed entry
  // fails the whole manifest.
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return make_error(fmt::format("the update manifest's platform {} is not an object", key));
    const std::string where = fmt::format("platform {} ", key);
    auto url = text_member(entry, where, "url");
    if (!url) return make_error(url.error());
    if (holds_control_character(*url)) {
      return make_error(fmt::format("the update manifest's {}url holds a control character", where));
    }
    auto signature = text_member(entry, where, "signature");
    if (!signature) return make_error(signature.error());
    manifest.platforms.emplace(key, PlatformPackage{std::move(url).value(), std::move(signature).value()});
  }
  return manifest;
}

}  // namespace brimvale::updater

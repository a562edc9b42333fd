#include "platform/gtk/page_languages.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace brimvale::gtk {
namespace {

bool all_of_length(std::string_view part, std::size_t min, std::size_t max, int (*kind)(int)) {
  return part.size() >= min && part.size() <= max &&
         std::all_of(part.begin(), part.end(), [kind](unsigned char c) { return kind(c) != 0; });
}

// A language tag of the shape pages can use: a 2-3 letter language, an
// optional 4-letter script and an optional 2-letter or 3-digit region.
bool is_language_tag(std::string_view tag) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dash = tag.find('-', start);
    parts.push_back(tag.substr(start, dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::size_t at = 0;
  if (!all_of_length(parts[at++], 2, 3, std::isalpha)) return false;
  if (at < parts.size() && all_of_length(parts[at], 4, 4, std::isalpha)) ++at;
  if (at < parts.size() && (all_of_length(parts[at], 2, 2, std::isalpha) || all_of_length(parts[at], 3, 3, std::isdigit))) {
    ++at;
  }
  return at == parts.size();
}

// "zh_CN.UTF-8@latin" -> "zh-CN"; "" for a name that is no language tag
// ("C", "POSIX", "portuguese", the alias "univ.utf8"), which Intl would
// refuse.
std::string language_tag(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::replace(name.begin(), name.end(), '_', '-');
  return is_language_tag(name) ? name : std::string{};
}

}  // namespace

std::vector<std::string> page_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const auto& name : locale_names) {
    std::string tag = language_tag(name);
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace brimvale::gtk

#include "platform/gtk/page_languages.h"

#include <algorithm>
#include <string_view>

namespace brimvale::gtk {
namespace {

// ASCII only: the <cctype> tests follow the process locale, under which a
// Latin-1 "\xe9" is a letter.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_tag(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool all_of_length(std::string_view part, std::size_t min, std::size_t max, bool (*kind)(char)) {
  return part.size() >= min && part.size() <= max && std::all_of(part.begin(), part.end(), kind);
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
  if (!all_of_length(parts[at++], 2, 3, is_letter)) return false;
  if (at < parts.size() && all_of_length(parts[at], 4, 4, is_letter)) ++at;
  if (at < parts.size() && (all_of_length(parts[at], 2, 2, is_letter) || all_of_length(parts[at], 3, 3, is_digit))) {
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
    // Tags name the same language whatever their case: "zh-cn" is "zh-CN".
    const bool known = std::any_of(tags.begin(), tags.end(), [&tag](const std::string& kept) { return same_tag(kept, tag); });
    if (!tag.empty() && !known) tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace brimvale::gtk

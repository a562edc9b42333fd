#include "platform/gtk/page_languages.h"

#include <algorithm>
#include <cctype>

namespace brimvale::gtk {
namespace {

// "zh_CN.UTF-8@latin" -> "zh-CN"; "" for a name that is no language.
std::string language_tag(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::replace(name.begin(), name.end(), '_', '-');
  const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
  const bool starts_with_letter = std::isalpha(static_cast<unsigned char>(name.front()));
  return plain && starts_with_letter ? name : std::string{};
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

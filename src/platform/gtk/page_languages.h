// The languages the web view tells its pages (navigator.language and
// Accept-Language), from the process's locale names.
#pragma once

#include <string>
#include <vector>

namespace brimvale::gtk {

// Turns locale names as GLib lists them ("zh_CN.UTF-8", "zh_CN", "zh", "C")
// into language tags ("zh-CN", "zh"), in order and without repeats. The "C"
// and "POSIX" locales name no language: left as they are, pages would read
// "C" as navigator.language, which Intl refuses as a tag (a RangeError in
// any library that formats numbers with it). Answers {"en-US"} when nothing
// is left.
std::vector<std::string> page_languages(const std::vector<std::string>& locale_names);

}  // namespace brimvale::gtk

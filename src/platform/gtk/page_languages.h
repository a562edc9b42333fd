// The languages the web view tells its pages (navigator.language and
// Accept-Language), from the process's locale names.
#pragma once

#include <string>
#include <vector>

namespace brimvale::gtk {

// Turns locale names as GLib lists them ("zh_CN.UTF-8", "zh_CN", "zh", "C")
// into language tags ("zh-CN", "zh"), in order and without repeats in any
// case (the first spelling is kept). Only names of the language-tag shape,
// in ASCII whatever the process locale, are kept (a 2-3 letter language, an
// optional script, an optional 2-letter or 3-digit region): the "C" and
// "POSIX" locales, a LANGUAGE entry such as "portuguese" or a locale alias
// such as "univ.utf8" name none, and pages would read them as
// navigator.language, which Intl refuses as a tag (a RangeError in any
// library that formats numbers with it). Answers {"en-US"} when nothing is
// left.
std::vector<std::string> page_languages(const std::vector<std::string>& locale_names);

}  // namespace brimvale::gtk

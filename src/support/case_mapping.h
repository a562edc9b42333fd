// Full Unicode case mapping of UTF-8 text (SpecialCasing included: "ß"
// upper-cases to "SS", "İ" lower-cases to "i̇", a final "Σ" to "ς"), in the
// root locale, the way a language's standard to_lowercase/to_uppercase maps
// a whole string. ASCII-only text maps like tolower/toupper. Invalid UTF-8
// is decoded lossily first (each ill-formed subpart becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace brimvale::case_mapping {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace brimvale::case_mapping

/*
 * Maps UTF-8 text to lower or upper case. Pure ASCII text takes a byte-wise fast path. Anything
 * else is converted to UTF-16, mapped by ICU in the root locale and converted back. Any ICU
 * failure returns the input unmapped, lossily decoded when it was not valid UTF-8.
 */
#include "support/case_mapping.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

#include "support/utf8.h"

namespace brimvale::case_mapping {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using IcuMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// UTF-8 -> UTF-16 -> mapping -> UTF-8. Case mapping can lengthen a text
// (up to three code units per unit), so each step asks ICU for the size it
// needs when the first buffer is too small.
std::string map_with_icu(std::string_view text, IcuMapping mapping) {
  const std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::decode_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_length = 0;
  // This first call, with no buffer, only measures the UTF-16 length; the overflow status it sets
  // is reset before the real call.
  u_strFromUTF8(nullptr, 0, &wide_length, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::vector<UChar> wide(static_cast<std::size_t>(wide_length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) return valid;

  // The buffer has room for three units per input unit. "ß" is one unit and upper-cases to "SS",
  // two units, which fits in the four allocated.
  std::vector<UChar> mapped(static_cast<std::size_t>(wide_length) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t mapped_length =
      mapping(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_length, "", &status);
  // On overflow ICU has returned the length it needs, and the mapping is redone once with exactly
  // that much room.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    mapped.resize(static_cast<std::size_t>(mapped_length) + 1);
    status = U_ZERO_ERROR;
    mapped_length =
        mapping(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_length, "", &status);
  }
  if (U_FAILURE(status)) return valid;

  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_length, mapped.data(), mapped_length, &status);
  // The extra byte leaves room for the terminator ICU may write; the string is trimmed to the real
  // length below.
  std::string out(static_cast<std::size_t>(out_length) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, mapped.data(), mapped_length, &status);
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    // Only A to Z change, so "AbC-1" becomes "abc-1".
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return map_with_icu(text, u_strToLower);
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return map_with_icu(text, u_strToUpper);
}

}  // namespace brimvale::case_mapping

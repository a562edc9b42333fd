// UTF-8 helpers shared by every module: validation, lossy decoding, cutting at
// a character boundary and trimming by Unicode White_Space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brimvale::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid(std::string_view bytes);

// Decodes `bytes`, replacing each maximal ill-formed subpart with U+FFFD (the
// substitution of practice used by browsers and most runtimes).
std::string decode_lossy(std::string_view bytes);

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// character boundary. `text` is assumed valid UTF-8.
std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes);

// The shortest suffix of `text` holding at most `max_bytes` bytes and
// starting on a character boundary (the last characters of a text).
std::string_view tail_at_boundary(std::string_view text, std::size_t max_bytes);

// Length of the longest prefix of `bytes` that holds only whole characters:
// an incomplete but so far well-formed sequence at the very end is left out,
// so that a reader can keep it for the next chunk.
std::size_t complete_prefix_length(std::string_view bytes);

// Unicode White_Space property (U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

// `text` without leading and trailing White_Space characters. Invalid
// sequences are never trimmed.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace brimvale::utf8

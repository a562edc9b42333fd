/*
 * Reads UTF-8 one character at a time through decode_at, which checks each sequence against the
 * well-formed byte ranges. It reports either the code point and length, or how many bytes form an
 * ill-formed or cut-off part. Validation, lossy decoding, trimming and the chunk-boundary check
 * all step through text by that length; the cut helpers only look for continuation bytes.
 */
#include "support/utf8.h"

#include <cstdint>

namespace brimvale::utf8 {
namespace {

// Result of reading one character at `pos`: its code point and length, or
// the length of the maximal ill-formed subpart (code_point = kInvalid).
constexpr char32_t kInvalid = 0xFFFFFFFF;
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool truncated;  // well-formed so far but cut off by the end of input
};

Decoded decode_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, false};
  std::size_t need;
  char32_t cp;
  // Narrowed second-byte ranges refuse overlongs (E0, F0), surrogates (ED) and code points above
  // U+10FFFF (F4). Lead bytes C0, C1, F5 to FF and a lone continuation byte fall through to the
  // single-byte invalid case.
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kInvalid, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) return {kInvalid, i, true};
    const std::uint8_t b = byte(pos + i);
    const std::uint8_t lo = (i == 1) ? low : 0x80;
    const std::uint8_t hi = (i == 1) ? high : 0xBF;
    // The offending byte is not counted, so it starts the next read: the bytes E2 41 give one
    // invalid byte, then "A".
    if (b < lo || b > hi) return {kInvalid, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, false};
}

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.code_point == kInvalid) return false;
    pos += d.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    // Each ill-formed part becomes one U+FFFD, so E2 82 41 becomes U+FFFD followed by "A".
    if (d.code_point == kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] exists because text is longer than max_bytes. For "aé" (61 C3 A9) with a limit of 2,
  // byte A9 is a continuation, so the cut gives "a".
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

std::string_view tail_at_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // For C3 A9 61 with a limit of 2, the tail would start on A9, so it moves forward and gives "a".
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation(text[start])) ++start;
  return text.substr(start);
}

std::size_t complete_prefix_length(std::string_view bytes) {
  // Only the last three bytes can begin an unfinished sequence.
  const std::size_t from = bytes.size() > 3 ? bytes.size() - 3 : 0;
  for (std::size_t pos = from; pos < bytes.size(); ++pos) {
    if (is_continuation(bytes[pos])) continue;
    const Decoded d = decode_at(bytes, pos);
    // Continuation bytes are skipped so that only lead bytes are decoded. For 61 62 E2 82, the E2
    // sequence is cut off and 2 is returned; an ill-formed ending that is not truncated stays in
    // the prefix.
    if (d.truncated) return pos;
  }
  return bytes.size();
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (d.code_point == kInvalid || !is_white_space(d.code_point)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back over at most three continuation bytes to a possible lead byte. That byte counts
    // only if its sequence ends exactly at end, and an invalid or non-space character stops the
    // trimming.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
    const Decoded d = decode_at(text, start);
    if (d.code_point == kInvalid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace brimvale::utf8

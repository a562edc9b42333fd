// Small HTTP helpers of the self-update facility: reason phrases, the
// failure text of a status outside 200..299 and the reading of
// Content-Length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::updater {

// The standard reason phrase ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);

// "404 Not Found", "599 <unknown status code>".
std::string status_text(long status);

// The announced length: an optional leading "+" and decimal digits only, no
// overflow of 64 bits, the header text made of visible ASCII or tabs. None
// when the header is absent or does not read that way.
std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> header);

}  // namespace brimvale::updater

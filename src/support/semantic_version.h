// Semantic versions ("MAJOR.MINOR.PATCH" with an optional "-pre" and
// "+build"): parsing and the precedence order of the semantic-versioning
// rules. 0.3.10 is newer than 0.3.2; a pre-release comes before its release
// (1.0.0-rc.1 < 1.0.0); build metadata never changes the order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", without it
  std::string build;        // after "+", without it
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Numbers without leading zeros; an empty pre-release or build is refused.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first, then the pre-release identifiers (numeric ones
// compare as numbers and sort before alphanumeric ones; a longer list wins a
// tie). Build metadata is ignored, so equal precedence is not "newer".
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace brimvale

/*
 * Checks that a signature's trusted comment names the expected version and package file. The file
 * name is the last path segment of the package URL, and each name must appear as a whole word
 * separated by blanks or tabs.
 */
#include "shell/updater/trusted_comment.h"

#include <fmt/format.h>

#include "support/url.h"

namespace brimvale::updater {
namespace {

// Steps from word to word, comparing whole words only. In "version:0.3.31 file:x" the word
// "version:0.3.3" therefore does not match.
bool holds_word(std::string_view text, std::string_view word) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t start = text.find_first_not_of(kBlanks);
  while (start != std::string_view::npos) {
    // The last word has no blank after it; find_first_of then gives npos, which is clamped to the
    // text's end.
    const std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
    if (text.substr(start, end - start) == word) return true;
    start = text.find_first_not_of(kBlanks, end);
  }
  return false;
}

}  // namespace

std::string package_file_name(std::string_view package_url) {
  const std::string path = url::path_of(package_url);
  const std::size_t slash = path.rfind('/');
  // A path that ends in '/' yields an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status check_trusted_comment(std::string_view trusted_comment, std::string_view version,
                             std::string_view package_url) {
  const std::string file = package_file_name(package_url);
  if (holds_word(trusted_comment, fmt::format("version:{}", version)) &&
      holds_word(trusted_comment, fmt::format("file:{}", file))) {
    return {};
  }
  return make_error(fmt::format("the signature's trusted comment does not name version {} and file {}: \"{}\"",
                                version, file, trusted_comment));
}

}  // namespace brimvale::updater

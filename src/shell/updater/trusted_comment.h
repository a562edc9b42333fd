// What a package's signature vouches for beyond its bytes. The trusted
// comment is signed together with the signature, so it is where the release
// names the version and the file it signed: without that check, a validly
// signed older package could be offered again under a newer version.
//
// A release is signed with
//   minisign -S -m brimvale-desktop-0.3.3.run -t "version:0.3.3 file:brimvale-desktop-0.3.3.run"
// and the comment must hold both words (among others, separated by blanks or
// tabs, as minisign's own "timestamp:... file:..." comment is).
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::updater {

// The last segment of the URL's path (without query or fragment).
std::string package_file_name(std::string_view package_url);

// Fails unless `trusted_comment` holds the words "version:{version}" and
// "file:{file name of package_url}".
Status check_trusted_comment(std::string_view trusted_comment, std::string_view version,
                             std::string_view package_url);

}  // namespace brimvale::updater

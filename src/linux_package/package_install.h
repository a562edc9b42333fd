// The client's installed form under a prefix, as `cmake --install` lays it
// out and the Linux update package carries it (under the package's "tree"):
//   bin/brimvale-desktop                                 the client
//   lib/<app id>/gateway-bundle, lib/<app id>/node-runtime   its resource directory
//   share/icons/hicolor/<size>/apps/<app id>.png         its icons
//   share/applications/<app id>.desktop                  its menu entry
// and how a package's tree is installed over an earlier installation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::linux_package {

inline constexpr std::string_view kExecutableName = "brimvale-desktop";

struct InstallLayout {
  std::filesystem::path prefix;
  std::string app_id;

  std::filesystem::path executable() const { return prefix / "bin" / kExecutableName; }
  std::filesystem::path resource_dir() const { return prefix / "lib" / app_id; }
  std::filesystem::path icons_dir() const { return prefix / "share" / "icons"; }
  std::filesystem::path menu_entry() const { return prefix / "share" / "applications" / (app_id + ".desktop"); }
};

// Where the package installs: `variable` (BRIMVALE_INSTALL_PREFIX, which the
// updater sets to the prefix the running client came from) when it is set
// and not empty, else ~/.local. A relative prefix is refused.
Result<std::filesystem::path> choose_install_prefix(const char* variable,
                                                    const std::optional<std::filesystem::path>& home);

// Whether the installer can write the prefix where it installs: bin, lib and
// share, or, for one that is missing, the nearest folder it would be created
// in. Else "无法写入安装目录 {path}: {error}".
Status check_prefix_writable(const std::filesystem::path& prefix);

// Writes the menu entry `entry_file` that starts `executable` (mode 0644 when
// new; missing folders are created).
Status write_menu_entry(const std::filesystem::path& entry_file, const std::string& executable,
                        std::string_view app_id);

// Installs the package's `tree` into `target` so that a failure leaves the
// old version whole: every piece (the resource directory, each icon, the
// executable, the menu entry written for `target`'s executable) is first
// copied or written beside its place, and only when all are there
// are they switched over, each in one step (a folder is exchanged whole, so
// no file of an older gateway package stays; a client still running keeps
// its old files). A switch that fails puts back the pieces already
// switched; an old piece that cannot be put back stays where it was parked,
// and the error says where. The error text names the piece that failed.
Status install_package_tree(const InstallLayout& tree, const InstallLayout& target);

}  // namespace brimvale::linux_package

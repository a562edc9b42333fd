// A package tree as `cmake --install` lays it out under its own prefix, for
// the install tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "linux_package/package_install.h"
#include "test_environment.h"

namespace brimvale::linux_package {

inline constexpr char kAppId[] = "com.brimvale.desktop";

inline InstallLayout make_package_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const InstallLayout tree{root, kAppId};
  testing::write_text_file(tree.executable(), "#!/bin/sh\necho new client\n");
  fs::permissions(tree.executable(), fs::perms(0755));
  testing::write_text_file(tree.resource_dir() / "gateway-bundle" / "brimvale.mjs", "// new gateway\n");
  fs::create_directories(tree.resource_dir() / "node-runtime" / "linux-x64" / "bin");
  fs::create_symlink("/usr/bin/node", tree.resource_dir() / "node-runtime" / "linux-x64" / "bin" / "node");
  testing::write_text_file(tree.icons_dir() / "hicolor" / "32x32" / "apps" / (std::string(kAppId) + ".png"), "png 32");
  testing::write_text_file(tree.icons_dir() / "hicolor" / "256x256" / "apps" / (std::string(kAppId) + ".png"),
                           "png 256");
  // Written for the package's own prefix: the installer writes its own.
  testing::write_text_file(tree.menu_entry(), "[Desktop Entry]\nExec=/somewhere/else\n");
  return tree;
}

// The hidden names the installer's copies and atomic writes use beside
// their targets (".<name>.new-…", ".<name>.old-…", ".<name>.tmp-…"): none
// may stay behind in `dir` after an install.
inline std::vector<std::string> hidden_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* mark : {".new-", ".old-", ".tmp-"}) {
      if (name.find(mark) != std::string::npos) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

}  // namespace brimvale::linux_package

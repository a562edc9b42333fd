/*
 * Installs a package's file tree over an earlier installation and decides where it goes:
 * choose_install_prefix picks the prefix, check_prefix_writable probes it, and write_menu_entry
 * writes a menu entry on its own. install_package_tree stages each piece beside its destination
 * through StagedInstall, in the order resource directory, icons, executable, menu entry. Only when
 * all are staged does switch_all exchange them in that same order, undoing earlier switches in
 * reverse if one fails. StagedInstall's destructor runs on every exit and discards each staged
 * copy except an old piece that could not be put back.
 */
#include "linux_package/package_install.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "platform/posix/desktop_integration.h"
#include "platform/posix/files.h"
#include "platform/posix/staged_copy.h"

namespace brimvale::linux_package {
namespace {

namespace fs = std::filesystem;

// An existing directory is no error, so repeated staging into the same folder succeeds; the error
// text carries the path and the OS error text.
Status create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(fmt::format("创建目录失败 ({}): {}", dir.string(), posix::os_error_text(ec.value())));
  return {};
}

// Every piece of the new version, staged beside its place; switched over
// together, or not at all.
class StagedInstall {
 public:
  // Runs on every return from install_package_tree, after success or failure; pieces marked
  // old_kept are skipped so a parked old version is not deleted.
  ~StagedInstall() {
    for (const Piece& piece : pieces_) {
      if (!piece.old_kept) posix::discard_staged(piece.copy);
    }
  }

  // The target's folder is created first because the copy is staged beside the target; pieces are
  // appended in call order, which is the order switch_all later uses.
  Status stage(const fs::path& source, const fs::path& target) {
    if (Status created = create_folders(target.parent_path()); !created) return created;
    auto copy = posix::stage_copy(source, target);
    if (!copy) return make_error(fmt::format("安装文件失败 ({}): {}", target.string(), copy.error()));
    pieces_.push_back({std::move(*copy)});
    return {};
  }

  // Like stage, but the piece is written from `contents` with file mode `mode`.
  Status stage_contents(std::string_view contents, const fs::path& target, unsigned mode) {
    if (Status created = create_folders(target.parent_path()); !created) return created;
    auto copy = posix::stage_contents(contents, target, mode);
    if (!copy) return make_error(fmt::format("安装文件失败 ({}): {}", target.string(), copy.error()));
    pieces_.push_back({std::move(*copy)});
    return {};
  }

  // A missing icon folder stages nothing and succeeds. Each regular file keeps its relative path,
  // so from/hicolor/48x48/apps/a.png goes to to/hicolor/48x48/apps/a.png; the first file that
  // fails to stage ends the walk.
  Status stage_icons(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return {};
    // An error from construction, increment or the is_regular_file check sets ec, which ends the
    // loop and is reported after it.
    for (auto entry = fs::recursive_directory_iterator(from, ec); !ec && entry != fs::recursive_directory_iterator();
         entry.increment(ec)) {
      if (!entry->is_regular_file(ec)) continue;
      if (Status staged = stage(entry->path(), to / fs::relative(entry->path(), from)); !staged) return staged;
    }
    if (ec) return make_error(fmt::format("读取安装包失败 ({}): {}", from.string(), posix::os_error_text(ec.value())));
    return {};
  }

  // In order; a switch that fails puts back what was already switched. An
  // old piece that cannot be put back is kept where it lies, and the error
  // says where.
  Status switch_all() {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (Status switched = posix::switch_staged(pieces_[i].copy); !switched) {
        std::string error =
            fmt::format("安装文件失败 ({}): {}", pieces_[i].copy.target.string(), switched.error());
        // Counts j down from i-1 to 0, undoing in reverse order; with i=0 the body never runs. For
        // i=2, j takes 1 then 0.
        for (std::size_t j = i; j-- > 0;) {
          Piece& piece = pieces_[j];
          if (Status undone = posix::switch_back(piece.copy); !undone) {
            error += fmt::format("；恢复旧版本失败 ({}): {}", piece.copy.target.string(), undone.error());
            // Only a switch that replaced an old file leaves an old piece at copy.staged; marking
            // it keeps the destructor from discarding it.
            if (piece.copy.replaced_old) {
              piece.old_kept = true;
              error += fmt::format("，旧版本保留在 {}", piece.copy.staged.string());
            }
          }
        }
        // The message holds the failed switch plus every undo that also failed.
        return make_error(error);
      }
    }
    return {};
  }

 private:
  struct Piece {
    posix::StagedCopy copy;
    bool old_kept = false;  // the old piece could not be put back: it stays at copy.staged
  };
  std::vector<Piece> pieces_;
};

}  // namespace

// An empty variable counts as unset. The prefix is normalised, so "/opt/x/../app" becomes
// "/opt/app".
Result<fs::path> choose_install_prefix(const char* variable, const std::optional<fs::path>& home) {
  if (variable != nullptr && *variable != '\0') {
    const fs::path prefix(variable);
    if (!prefix.is_absolute()) return make_error(fmt::format("安装位置必须是绝对路径: {}", variable));
    return prefix.lexically_normal();
  }
  if (!home) return make_error("无法确定用户主目录");
  return *home / ".local";
}

Status check_prefix_writable(const fs::path& prefix) {
  for (const char* part : {"bin", "lib", "share"}) {
    fs::path dir = prefix / part;
    std::error_code ec;
    // A part that is missing is created in its nearest existing folder.
    while (dir != dir.root_path() && fs::symlink_status(dir, ec).type() == fs::file_type::not_found) {
      dir = dir.parent_path();
    }
    // The first of bin, lib, share that fails ends the check.
    if (Status writable = posix::probe_writable_directory(dir); !writable) {
      return make_error(fmt::format("无法写入安装目录 {}: {}", dir.string(), writable.error()));
    }
  }
  return {};
}

// The entry text is built before any folder is made, so bad text creates nothing.
Status write_menu_entry(const fs::path& entry_file, const std::string& executable, std::string_view app_id) {
  auto text = posix::menu_entry_text(executable, app_id);
  if (!text) return make_error(text.error());
  if (Status created = create_folders(entry_file.parent_path()); !created) return created;
  if (Status written = posix::write_file_atomically(entry_file, *text, /*create_parents=*/false, 0644); !written) {
    return make_error(fmt::format("写入菜单项失败 ({}): {}", entry_file.string(), written.error()));
  }
  return {};
}

// A failed stage returns at once; nothing old has been touched, and the destructor discards what
// was staged.
Status install_package_tree(const InstallLayout& tree, const InstallLayout& target) {
  StagedInstall install;
  if (Status staged = install.stage(tree.resource_dir(), target.resource_dir()); !staged) {
    return make_error(fmt::format("安装资源目录失败 ({}): {}", target.resource_dir().string(), staged.error()));
  }
  if (Status icons = install.stage_icons(tree.icons_dir(), target.icons_dir()); !icons) return icons;
  if (Status program = install.stage(tree.executable(), target.executable()); !program) return program;
  // The menu entry is a piece like the others: one that cannot be written
  // must fail the install before anything old is replaced.
  auto entry = posix::menu_entry_text(target.executable().string(), target.app_id);
  if (!entry) return make_error(entry.error());
  if (Status staged = install.stage_contents(*entry, target.menu_entry(), 0644); !staged) {
    return make_error(fmt::format("写入菜单项失败 ({}): {}", target.menu_entry().string(), staged.error()));
  }
  // Reached only when every piece is staged.
  return install.switch_all();
}

}  // namespace brimvale::linux_package

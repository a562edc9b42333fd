/*
 * Stages a file, a directory tree or a byte string under a hidden random name beside its target,
 * flushes it to disk, then puts it in place with an atomic exchange or, failing that, a move-aside
 * and rename. stage_copy and stage_contents build a StagedCopy. switch_staged puts it in place,
 * after which `staged` names whatever it displaced. switch_back reverses that with the same
 * exchange. discard_staged deletes whatever `staged` names at the time. The flags replaced_old and
 * switched carry the state between these calls, so they only make sense in that order.
 */
#include "platform/posix/staged_copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix/files.h"
#include "platform/posix/unique_fd.h"

namespace brimvale::posix {
namespace fs = std::filesystem;
namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

std::string hidden_name_beside(const fs::path& target, std::string_view kind) {
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // For target "/opt/app/bin" and kind "new" this gives "/opt/app/.bin.new-XXXXXX"; mkdtemp and
  // mkostemp overwrite the six X's in place, so the caller must keep the string mutable.
  return (parent / ("." + target.filename().string() + "." + std::string(kind) + "-XXXXXX")).string();
}

// A new, empty name beside `target` of its own, taken with a placeholder of
// the same kind as `target` (a folder or a file), so that a rename onto it
// replaces nothing but the placeholder.
Result<fs::path> take_name_beside(const fs::path& target) {
  struct stat info {};
  // lstat is used so that a symlink target counts as a file and gets a file placeholder, whatever
  // it points to.
  if (::lstat(target.c_str(), &info) != 0) return os_error(errno);
  std::string name = hidden_name_beside(target, "old");
  // The placeholder must match the target's kind because rename can replace an empty directory
  // only with a directory, and a file only with a file.
  if (S_ISDIR(info.st_mode)) {
    if (::mkdtemp(name.data()) == nullptr) return os_error(errno);
  } else {
    // Only the name is needed; the descriptor closes when fd leaves this block.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return os_error(errno);
  }
  return fs::path(name);
}

// Exchanges the two names; where the file system cannot, `second` is first
// moved aside to a name of its own (never onto anything else that was
// parked there) and `first` takes its place. Answers where `second`'s old
// contents now lie.
Result<fs::path> exchange(const fs::path& first, const fs::path& second) {
  // After a successful exchange, `first` holds second's old contents, so it is the answer.
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return first;
  // EINVAL or ENOSYS means the kernel or file system lacks RENAME_EXCHANGE; any other error is
  // real and is returned.
  if (errno != EINVAL && errno != ENOSYS) return os_error(errno);
  auto aside = take_name_beside(second);
  if (!aside) return make_error(aside.error());
  if (::rename(second.c_str(), aside->c_str()) != 0) {
    const int error_number = errno;
    ::remove(aside->c_str());
    return os_error(error_number);
  }
  if (::rename(first.c_str(), second.c_str()) != 0) {
    const int error_number = errno;
    // Tries to put second's old contents back; if that also fails, the error text names the path
    // where they now lie.
    if (::rename(aside->c_str(), second.c_str()) != 0) {
      return make_error(fmt::format("{}; {} is left at {}", os_error_text(error_number), second.string(),
                                    aside->string()));
    }
    return os_error(error_number);
  }
  return *aside;
}

// A file by fsync; a tree by syncfs, one call for all its files.
Status flush_to_disk(const std::string& path, bool tree) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (tree ? O_DIRECTORY : 0)));
  if (!fd.valid()) return os_error(errno);
  // syncfs flushes the whole file system that holds the tree, so a directory needs one call rather
  // than one per file.
  const bool flushed = (tree ? ::syncfs(fd.get()) : ::fsync(fd.get())) == 0;
  const int error_number = errno;
  if (!flushed) return os_error(error_number);
  return {};
}

Status stage_file(const fs::path& source, const std::string& staged, unsigned mode) {
  std::error_code ec;
  // overwrite_existing is required because mkostemp has already created the empty file at
  // `staged`.
  fs::copy_file(source, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) return os_error(ec.value());
  if (::chmod(staged.c_str(), mode) != 0) return os_error(errno);
  return flush_to_disk(staged, false);
}

Status stage_tree(const fs::path& source, const std::string& staged, unsigned mode) {
  // mkdtemp creates the directory with mode 0700; this gives it the source's bits before anything
  // is copied into it.
  if (::chmod(staged.c_str(), mode) != 0) return os_error(errno);
  std::error_code ec;
  // Copying into the existing staged directory fills it with the source's entries. copy_symlinks
  // recreates links rather than their targets.
  fs::copy(source, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return os_error(ec.value());
  return flush_to_disk(staged, true);
}

}  // namespace

Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& target) {
  struct stat info {};
  // stat follows symlinks, so a link source is staged as the type of what it points to.
  if (::stat(source.c_str(), &info) != 0) return os_error(errno);
  std::string staged = hidden_name_beside(target, "new");
  Status copied;
  if (S_ISDIR(info.st_mode)) {
    if (::mkdtemp(staged.data()) == nullptr) return os_error(errno);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    copied = stage_tree(source, staged, info.st_mode & 07777);
  } else if (S_ISREG(info.st_mode)) {
    UniqueFd fd(::mkostemp(staged.data(), O_CLOEXEC));
    if (!fd.valid()) return os_error(errno);
    // The empty file is closed so that copy_file can open it again by name.
    fd.reset();
    copied = stage_file(source, staged, info.st_mode & 07777);
  } else {
    // Sockets, devices and FIFOs are refused before any name is created.
    return os_error(EINVAL);
  }
  // The copy is built before checking `copied` so that discard_staged can remove a partial tree or
  // file; switched is false, so removal runs.
  StagedCopy copy{staged, target};
  if (!copied) {
    discard_staged(copy);
    return make_error(copied.error());
  }
  return copy;
}

Result<StagedCopy> stage_contents(std::string_view contents, const fs::path& target, unsigned mode) {
  std::string staged = hidden_name_beside(target, "new");
  UniqueFd fd(::mkostemp(staged.data(), O_CLOEXEC));
  if (!fd.valid()) return os_error(errno);
  StagedCopy copy{staged, target};
  Status written;
  // The loop resumes after short writes and retries at the same offset on EINTR; it stops at the
  // first other error.
  for (std::size_t at = 0; written.ok() && at < contents.size();) {
    const ssize_t count = ::write(fd.get(), contents.data() + at, contents.size() - at);
    if (count < 0 && errno != EINTR) written = os_error(errno);
    if (count > 0) at += static_cast<std::size_t>(count);
  }
  if (written.ok() && ::fchmod(fd.get(), mode) != 0) written = os_error(errno);
  if (written.ok() && ::fsync(fd.get()) != 0) written = os_error(errno);
  // The file is closed before discard_staged removes it or the copy is returned.
  fd.reset();
  if (!written) {
    discard_staged(copy);
    return make_error(written.error());
  }
  return copy;
}

Status switch_staged(StagedCopy& copy) {
  std::error_code ec;
  // symlink_status treats a dangling link at the target as existing, so the link gets exchanged
  // rather than overwritten.
  if (!fs::exists(fs::symlink_status(copy.target, ec))) {
    if (::rename(copy.staged.c_str(), copy.target.c_str()) != 0) return os_error(errno);
    copy.replaced_old = false;
  } else {
    auto old = exchange(copy.staged, copy.target);
    if (!old) return make_error(old.error());
    // From here on, `staged` names the displaced old piece; discard_staged and switch_back depend
    // on this.
    copy.staged = *old;
    copy.replaced_old = true;
  }
  copy.switched = true;
  return {};
}

Status switch_back(StagedCopy& copy) {
  if (!copy.switched) return {};
  if (copy.replaced_old) {
    // A second exchange puts the old piece back at `target` and leaves the new one at `staged`.
    auto undone = exchange(copy.staged, copy.target);
    if (!undone) return make_error(undone.error());
    copy.staged = *undone;
  } else if (::rename(copy.target.c_str(), copy.staged.c_str()) != 0) {
    return os_error(errno);
  }
  copy.switched = false;
  return {};
}

void discard_staged(const StagedCopy& copy) {
  std::error_code ec;
  if (copy.switched && !copy.replaced_old) return;  // nothing old to remove
  // remove_all handles both a file and a tree; errors go into ec and are dropped.
  fs::remove_all(copy.staged, ec);
}

}  // namespace brimvale::posix

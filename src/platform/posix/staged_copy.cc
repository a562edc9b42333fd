#include "platform/posix/staged_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/files.h"

namespace brimvale::posix {
namespace fs = std::filesystem;
namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

std::string staged_name(const fs::path& target) {
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (parent / ("." + target.filename().string() + ".new-XXXXXX")).string();
}

// Exchanges the two names; where the file system cannot, `first` goes to a
// new name beside it first. Answers where `first`'s old contents now lie.
Result<fs::path> exchange(const fs::path& first, const fs::path& second) {
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return first;
  if (errno != EINVAL && errno != ENOSYS) return os_error(errno);
  const fs::path aside = second.string() + ".old";
  if (::rename(second.c_str(), aside.c_str()) != 0) return os_error(errno);
  if (::rename(first.c_str(), second.c_str()) != 0) {
    const int error_number = errno;
    ::rename(aside.c_str(), second.c_str());
    return os_error(error_number);
  }
  return aside;
}

// A file by fsync; a tree by syncfs, one call for all its files.
Status flush_to_disk(const std::string& path, bool tree) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (tree ? O_DIRECTORY : 0));
  if (fd < 0) return os_error(errno);
  const bool flushed = (tree ? ::syncfs(fd) : ::fsync(fd)) == 0;
  const int error_number = errno;
  ::close(fd);
  if (!flushed) return os_error(error_number);
  return {};
}

Status stage_file(const fs::path& source, const std::string& staged, unsigned mode) {
  std::error_code ec;
  fs::copy_file(source, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) return os_error(ec.value());
  if (::chmod(staged.c_str(), mode) != 0) return os_error(errno);
  return flush_to_disk(staged, false);
}

Status stage_tree(const fs::path& source, const std::string& staged, unsigned mode) {
  if (::chmod(staged.c_str(), mode) != 0) return os_error(errno);
  std::error_code ec;
  fs::copy(source, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return os_error(ec.value());
  return flush_to_disk(staged, true);
}

}  // namespace

Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& target) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return os_error(errno);
  std::string staged = staged_name(target);
  Status copied;
  if (S_ISDIR(info.st_mode)) {
    if (::mkdtemp(staged.data()) == nullptr) return os_error(errno);
    copied = stage_tree(source, staged, info.st_mode & 07777);
  } else if (S_ISREG(info.st_mode)) {
    const int fd = ::mkostemp(staged.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    ::close(fd);
    copied = stage_file(source, staged, info.st_mode & 07777);
  } else {
    return os_error(EINVAL);
  }
  StagedCopy copy{staged, target};
  if (!copied) {
    discard_staged(copy);
    return make_error(copied.error());
  }
  return copy;
}

Status switch_staged(StagedCopy& copy) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(copy.target, ec))) {
    if (::rename(copy.staged.c_str(), copy.target.c_str()) != 0) return os_error(errno);
    copy.replaced_old = false;
  } else {
    auto old = exchange(copy.staged, copy.target);
    if (!old) return make_error(old.error());
    copy.staged = *old;
    copy.replaced_old = true;
  }
  copy.switched = true;
  return {};
}

Status switch_back(StagedCopy& copy) {
  if (!copy.switched) return {};
  if (copy.replaced_old) {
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
  fs::remove_all(copy.staged, ec);
}

}  // namespace brimvale::posix

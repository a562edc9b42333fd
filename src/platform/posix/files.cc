#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/posix/unique_fd.h"
#include "support/time_format.h"

namespace brimvale::posix {
namespace fs = std::filesystem;
namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends everything up to the end of the file; false with errno set on failure.
bool read_all(int fd, std::string& contents) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

// Follows symlinks (a chain of them) to the file that is really replaced.
fs::path resolve_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(current, ec)) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX

std::string temporary_name_pattern(const fs::path& target) {
  return "." + target.filename().string() + std::string(kTemporaryMark) + std::string(kTemporarySuffixLength, 'X');
}

// ".<name>.tmp-" and six letters or digits, as mkostemp fills the pattern.
bool is_temporary_name(std::string_view name) {
  if (name.size() < 1 + 1 + kTemporaryMark.size() + kTemporarySuffixLength || name.front() != '.') return false;
  const std::size_t mark = name.size() - kTemporarySuffixLength - kTemporaryMark.size();
  if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (const char c : name.substr(name.size() - kTemporarySuffixLength)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Replaces `target` with a temporary file beside it that `fill` writes: the
// file is flushed to disk and renamed over the target, then the directory is
// flushed. `fill` answers false with errno set when it fails.
template <typename Fill>
Status replace_with_temp_file(const fs::path& target, unsigned mode, Fill fill) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_stale_temporary_files(dir);
  std::string temp_name = (dir / temporary_name_pattern(target)).string();
  UniqueFd fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  const auto abandon = [&](int error_number) {
    ::unlink(temp_name.c_str());
    return Status(os_error(error_number));
  };
  if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
  if (!fill(fd.get())) return abandon(errno);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (::close(fd.release()) != 0) return abandon(errno);
  if (::rename(temp_name.c_str(), target.c_str()) != 0) return abandon(errno);
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read_file(const fs::path& path, ReadFailure* failure) {
  const auto fail = [&](int error_number) -> Result<std::string> {
    if (failure) *failure = ReadFailure{error_number == ENOENT || error_number == ENOTDIR, os_error_text(error_number)};
    return os_error(error_number);
  };
  // Without blocking: a FIFO or a device in a state file's place must not
  // hold the reader (and whatever lock it holds) until someone writes to it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    std::string text = "不是普通文件: " + path.string();
    if (failure) *failure = ReadFailure{false, text};
    return make_error(std::move(text));
  }
  std::string contents;
  if (!read_all(fd.get(), contents)) return fail(errno);
  return contents;
}

Result<std::string> read_own_file(const fs::path& path, ReadFailure* failure) {
  const auto fail = [&](int error_number, std::string text) -> Result<std::string> {
    if (failure) *failure = ReadFailure{error_number == ENOENT, text};
    return make_error(std::move(text));
  };
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(ELOOP, "目录不属于当前用户: " + dir.string());
    return fail(errno, os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(dir_fd.get(), &info) != 0) return fail(errno, os_error_text(errno));
  if (info.st_uid != ::getuid()) return fail(EPERM, "目录不属于当前用户: " + dir.string());
  // Without blocking: a FIFO planted in the file's place must not hold the
  // reader until someone writes to it.
  UniqueFd fd(::openat(dir_fd.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return fail(ELOOP, "文件不是当前用户的普通文件: " + path.string());
    return fail(errno, os_error_text(errno));
  }
  if (::fstat(fd.get(), &info) != 0) return fail(errno, os_error_text(errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    return fail(EPERM, "文件不是当前用户的普通文件: " + path.string());
  }
  std::string contents;
  if (!read_all(fd.get(), contents)) return fail(errno, os_error_text(errno));
  return contents;
}

Status create_private_directories(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (Status parent = create_private_directories(dir.parent_path()); !parent) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  return {};
}

namespace {

Status write_atomically(const fs::path& path, std::string_view contents, bool create_parents, unsigned new_file_mode,
                        bool private_file) {
  const fs::path target = resolve_target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (create_parents) {
    if (Status created = create_private_directories(dir); !created) return created;
  }
  if (private_file) {
    if (Status closed = tighten_private_directory(dir); !closed) return closed;
  }
  unsigned mode = new_file_mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  // The new file's mode is set on its own descriptor before any byte is in it.
  if (private_file) mode &= 0700;
  return replace_with_temp_file(target, mode, [&](int fd) { return write_all(fd, contents); });
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view contents, bool create_parents,
                             unsigned new_file_mode) {
  return write_atomically(path, contents, create_parents, new_file_mode, /*private_file=*/false);
}

Status write_private_file_atomically(const fs::path& path, std::string_view contents, bool create_parents) {
  return write_atomically(path, contents, create_parents, 0600, /*private_file=*/true);
}

Status tighten_private_directory(const fs::path& dir) {
  // One descriptor, no link followed: a link swapped in for the folder is
  // left alone rather than having its target's mode changed.
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) == 0) return {};
  if (::fchmod(fd.get(), info.st_mode & 07700) != 0) return os_error(errno);
  return {};
}

void remove_stale_temporary_files(const fs::path& dir, std::chrono::seconds untouched_for) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (now - modified <= untouched_for) continue;
    (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

Status append_to_file(const fs::path& path, std::string_view bytes, unsigned new_file_mode) {
  UniqueFd fd(open_private_append(path, new_file_mode));
  if (fd.get() < 0) return os_error(errno);
  if (!write_all(fd.get(), bytes)) return os_error(errno);
  return {};
}

int open_private_append(const fs::path& path, unsigned new_file_mode) {
  // Opened without blocking: a FIFO in the log's place would hold the opener
  // until a reader came. Only a regular file is taken.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     new_file_mode));
  if (!fd.valid()) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // A child gets this descriptor as its output: its writes block as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  // A log made by an earlier version with the umask's mode is closed to
  // others before anything more is appended.
  if (info.st_uid == ::getuid() && (info.st_mode & 077) != 0) (void)::fchmod(fd.get(), info.st_mode & 07700);
  return fd.release();
}

std::mutex& lock_for_file(const fs::path& path) {
  static std::mutex table_mutex;
  static std::map<std::string, std::mutex> locks;  // never shrinks: a handful of files
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) key = path.lexically_normal();
  std::lock_guard lock(table_mutex);
  return locks[key.string()];
}

Result<fs::path> keep_broken_copy(const fs::path& path) {
  std::string stamp = time_format::rfc3339_utc(time_format::now());
  for (char& c : stamp) {
    if (c == ':') c = '-';
  }
  fs::path copy = path;
  copy += ".broken-" + stamp;
  auto contents = read_file(path);
  if (!contents) return make_error(contents.error());
  if (Status written = write_private_file_atomically(copy, *contents, false); !written) {
    return make_error(written.error());
  }
  return copy;
}

std::optional<fs::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

Status make_private_directory(const fs::path& dir) {
  if (Status created = create_private_directories(dir); !created) return created;
  // The folder is checked and closed through one descriptor: a symlink
  // swapped in after a check by name would have its target changed.
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return make_error("目录不属于当前用户: " + dir.string());
    return os_error(errno);
  }
  struct stat info {};
  Status result;
  if (::fstat(fd.get(), &info) != 0) {
    result = os_error(errno);
  } else if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    result = make_error("目录不属于当前用户: " + dir.string());
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    result = os_error(errno);
  }
  return result;
}

namespace {

Result<fs::path> checked_private_directory(const fs::path& dir) {
  if (Status made = make_private_directory(dir); !made) return make_error(made.error());
  return dir;
}

}  // namespace

Result<fs::path> private_temp_directory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return checked_private_directory(fs::path(runtime) / "brimvale-desktop");
  }
  if (auto home = home_directory()) return checked_private_directory(*home / ".cache" / "brimvale-desktop" / "tmp");
  return make_error("无法确定用户目录");
}

Result<fs::path> private_cache_directory() {
  // A relative XDG_CACHE_HOME is invalid and ignored, as the XDG rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    return checked_private_directory(fs::path(cache) / "brimvale-desktop");
  }
  if (auto home = home_directory()) return checked_private_directory(*home / ".cache" / "brimvale-desktop");
  return make_error("无法确定用户目录");
}

namespace {

// One entry of a trusted path: this user's or root's, and closed to others'
// writes (a link's own mode bits mean nothing).
std::optional<std::string> untrusted_entry(const fs::path& entry) {
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return os_error_text(errno) + ": " + entry.string();
  if (info.st_uid != ::getuid() && info.st_uid != 0) return "不属于当前用户或 root: " + entry.string();
  if (S_ISLNK(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::nullopt;
  return "其他用户可写: " + entry.string();
}

// Every entry from the root down to `path` (absolute, normal form).
std::optional<std::string> untrusted_chain(const fs::path& path) {
  fs::path prefix = path.root_path();
  if (auto problem = untrusted_entry(prefix)) return problem;
  for (const fs::path& part : path.relative_path()) {
    if (part.empty()) continue;
    prefix /= part;
    if (auto problem = untrusted_entry(prefix)) return problem;
  }
  return std::nullopt;
}

}  // namespace

Status check_trusted_path(const fs::path& path) {
  std::error_code ec;
  fs::path written = fs::absolute(path, ec).lexically_normal();
  if (ec) return make_error(ec.message() + ": " + path.string());
  if (!written.has_filename() && written != written.root_path()) written = written.parent_path();
  if (auto problem = untrusted_chain(written)) return make_error(*problem);
  char* real = ::realpath(written.c_str(), nullptr);
  if (real == nullptr) return make_error(os_error_text(errno) + ": " + written.string());
  const fs::path resolved(real);
  std::free(real);
  if (auto problem = untrusted_chain(resolved)) return make_error(*problem);
  return {};
}

Status probe_writable_directory(const fs::path& dir) {
  std::string probe = (dir / ".brimvale-write-probe-XXXXXX").string();
  UniqueFd fd(::mkostemp(probe.data(), O_CLOEXEC));
  if (!fd.valid()) return make_error(os_error_text(errno));
  fd.reset();
  ::unlink(probe.c_str());
  return {};
}

}  // namespace brimvale::posix

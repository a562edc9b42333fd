// Files as the client keeps them: whole-file reads that tell "not found" from
// other failures, atomic replacement, an in-process lock per file, and the
// per-user private directory for files the client writes for itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::posix {

// The system's error text for an errno value, in the form the client shows
// ("No such file or directory (os error 2)").
std::string os_error_text(int error_number);

struct ReadFailure {
  bool not_found = false;  // the file (or a parent) does not exist
  std::string text;        // os_error_text of the failure
};

// Reads the whole file. Only a regular file is read (a link to one is
// followed): a FIFO, socket or device in its place answers an error at once
// rather than blocking the reader. On failure `failure` (when given) says
// whether the file was simply absent.
Result<std::string> read_file(const std::filesystem::path& path, ReadFailure* failure = nullptr);

// Reads a file in a folder that others may share (the gateway's log in the
// temporary folder): the folder and the file are opened without following a
// link and the file without blocking, and both must be this user's, the file
// a regular one; anything else answers an error text naming the path.
// `failure->not_found` is set when the folder or the file is missing.
Result<std::string> read_own_file(const std::filesystem::path& path, ReadFailure* failure = nullptr);

// Replaces `path` with `contents` atomically: a temporary file in the same
// directory is written, flushed to disk and renamed over the target, then the
// directory is flushed. A crash leaves the old or the new file, never a mix,
// but may leave the temporary file; the next write into that directory
// removes such leftovers (remove_stale_temporary_files).
// A symlink's target is replaced, not the link. An existing file keeps its
// mode; a new one gets `new_file_mode`. Missing parent directories are created
// with mode 0700 when `create_parents` is set.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             bool create_parents = true, unsigned new_file_mode = 0600);

// write_file_atomically for a file that holds secrets (the configuration, the
// env file): a new file is 0600, an existing one loses its group and other
// bits, and the folder it is in is closed to others (tighten_private_directory).
Status write_private_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                     bool create_parents = true);

// Takes group and other bits off `dir` when it is a real directory of this
// user (opened without following a link; changed on that descriptor). A link,
// a missing folder or another user's folder is left as it is.
Status tighten_private_directory(const std::filesystem::path& dir);

// Removes from `dir` the temporary files of the atomic writers above that a
// killed writer left behind: names of the writer's own form
// (".<name>.tmp-XXXXXX"), regular files of this user, untouched for more
// than `untouched_for` (a write in progress keeps its file fresh). Nothing
// else is touched, ".broken-" copies included. Best effort: a leftover that
// cannot be removed stays.
void remove_stale_temporary_files(const std::filesystem::path& dir,
                                  std::chrono::seconds untouched_for = std::chrono::minutes(10));

// Appends `bytes` to `path`, creating the file with `new_file_mode` when it
// is missing (for log files that a child then keeps appending to).
// A link at `path` is refused (ELOOP), anything but a regular file too
// (EINVAL; a FIFO is never waited on); an existing file of this user loses
// its group and other bits.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes, unsigned new_file_mode = 0600);
// The descriptor append_to_file writes through (or -1 with errno set), for
// callers that hand it to a child.
int open_private_append(const std::filesystem::path& path, unsigned new_file_mode = 0600);

// Creates `dir` and its missing parents with mode 0700 (existing ones are left
// as they are).
Status create_private_directories(const std::filesystem::path& dir);

// Creates `dir` as create_private_directories does, then checks that it is a
// real directory of this user and closes one that others could enter
// (mode 0700): for folders that hold secrets, made by an earlier version or
// by a library with looser modes.
Status make_private_directory(const std::filesystem::path& dir);

// The in-process lock that serialises read-change-write of one file. Paths
// naming the same file (after resolving symlinks and "..") share one lock.
std::mutex& lock_for_file(const std::filesystem::path& path);

// Copies a file that cannot be used aside as "<name>.broken-<UTC stamp>" and
// returns the copy's path.
Result<std::filesystem::path> keep_broken_copy(const std::filesystem::path& path);

// The user's home directory: $HOME when set and not empty, else the passwd
// entry; none when neither is known.
std::optional<std::filesystem::path> home_directory();

// The per-user private directory ($XDG_RUNTIME_DIR/brimvale-desktop, else
// ~/.cache/brimvale-desktop/tmp), created with mode 0700 and checked to be a
// real directory owned by this user and closed to others.
Result<std::filesystem::path> private_temp_directory();

// The per-user private directory on disk ($XDG_CACHE_HOME/brimvale-desktop,
// else ~/.cache/brimvale-desktop), checked as private_temp_directory is: for
// files too large to keep in the runtime folder, which is memory until the
// user logs out (update packages and their logs).
Result<std::filesystem::path> private_cache_directory();

// Whether `path` may be trusted to hold a program this user runs: it exists,
// and every entry on the way to it (as written, links included, and once
// resolved) belongs to this user or to root and cannot be changed by
// anyone else: no group or other write bit, a sticky folder such as /tmp
// included. Others may add entries to a sticky folder, and Node.js looks for
// packages in a node_modules folder in every folder above a script, so a
// /tmp/node_modules of theirs would run as this user. The answer is an error
// text naming the entry.
Status check_trusted_path(const std::filesystem::path& path);

// Whether this process can create a file in `dir` (tried with a probe file
// that is removed at once; permissions alone do not tell, e.g. for root on a
// read-only mount). An error text when not.
Status probe_writable_directory(const std::filesystem::path& dir);

}  // namespace brimvale::posix

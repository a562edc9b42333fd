/*
 * Tests for the POSIX file helpers, each working inside the folder that sandbox_dir gives. Atomic
 * writes are checked for new and kept modes, writes through symlinks, failures, killed writers and
 * the cleanup of temporary files that killed writers leave behind. Private writes and appends are
 * checked for closing loose modes and for refusing links and FIFOs, and reads for refusing
 * anything but a regular file without blocking. Further tests cover per-file locks, broken copies,
 * the private temp and cache folders, the writability probe and the home folder. The helpers age,
 * names_in, without_waiting and open_and_close exist only to set up or bound these cases.
 */
#include "platform/posix/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <random>

#include "test_environment.h"

namespace brimvale::posix {
namespace {

namespace fs = std::filesystem;
using testing::file_mode;
using testing::read_text_file;
using testing::sandbox_dir;
using testing::write_text_file;

// Writing into folders that do not exist yet creates them 0700 and the file 0600, while replacing
// an existing 0644 file keeps that mode instead of forcing 0600.
TEST(AtomicWrite, NewFilesArePrivateAndExistingModesStay) {
  const fs::path dir = sandbox_dir() / "state" / "deep";
  ASSERT_TRUE(write_file_atomically(dir / "new.json", "{}").ok());
  EXPECT_EQ(read_text_file(dir / "new.json"), "{}");
  EXPECT_EQ(file_mode(dir / "new.json"), 0600u);
  EXPECT_EQ(file_mode(dir), 0700u);

  write_text_file(dir / "shared.json", "old");
  chmod((dir / "shared.json").c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(dir / "shared.json", "new").ok());
  EXPECT_EQ(read_text_file(dir / "shared.json"), "new");
  EXPECT_EQ(file_mode(dir / "shared.json"), 0644u);
}

// Files that hold secrets, and the folder they are in, are closed to others
// also when an earlier version made them with the umask's modes.
TEST(PrivateWrite, ClosesAnExistingLooseFileAndItsFolderButNoLinkedFolder) {
  const fs::path state = sandbox_dir() / "state";
  write_text_file(state / "brimvale.json", "{}");
  // Both modes are loosened first, as the umask would leave them, so the private write itself has
  // to tighten the folder and the file.
  chmod(state.c_str(), 0755);
  chmod((state / "brimvale.json").c_str(), 0644);
  ASSERT_TRUE(write_private_file_atomically(state / "brimvale.json", "{\"token\":\"t\"}").ok());
  EXPECT_EQ(file_mode(state / "brimvale.json"), 0600u);
  EXPECT_EQ(file_mode(state), 0700u);
  ASSERT_TRUE(write_private_file_atomically(state / "env", "A=1").ok());
  EXPECT_EQ(file_mode(state / "env"), 0600u);

  // A folder reached through a link keeps its mode: no link is followed to
  // change a mode, and the write itself still succeeds.
  const fs::path shared = sandbox_dir() / "shared";
  fs::create_directories(shared);
  chmod(shared.c_str(), 0755);
  fs::create_directory_symlink(shared, sandbox_dir() / "linked");
  // Tightening a folder reached through a link still reports success; the mode check on `shared`
  // below shows the link was not followed to change anything.
  EXPECT_TRUE(tighten_private_directory(sandbox_dir() / "linked").ok());
  ASSERT_TRUE(write_private_file_atomically(sandbox_dir() / "linked" / "env", "A=1").ok());
  EXPECT_EQ(file_mode(shared), 0755u);
  EXPECT_EQ(file_mode(shared / "env"), 0600u);
}

TEST(AppendToFile, ClosesAnExistingLogAndRefusesALink) {
  const fs::path log = sandbox_dir() / "logs" / "gateway.log";
  write_text_file(log, "old\n");
  chmod(log.c_str(), 0644);
  ASSERT_TRUE(append_to_file(log, "new\n").ok());
  EXPECT_EQ(read_text_file(log), "old\nnew\n");
  EXPECT_EQ(file_mode(log), 0600u);

  // The link points at a file outside the logs folder; the refused append must leave that file's
  // single byte unchanged.
  const fs::path elsewhere = sandbox_dir() / "elsewhere.txt";
  write_text_file(elsewhere, "x");
  fs::create_symlink(elsewhere, sandbox_dir() / "logs" / "linked.log");
  EXPECT_FALSE(append_to_file(sandbox_dir() / "logs" / "linked.log", "new\n").ok());
  EXPECT_EQ(read_text_file(elsewhere), "x");
}

// The link is followed to its target, and the rename replaces the target file rather than the link
// itself.
TEST(AtomicWrite, ReplacesASymlinksTargetAndKeepsTheLink) {
  const fs::path real = sandbox_dir() / "real" / "brimvale.json";
  write_text_file(real, "old");
  const fs::path link = sandbox_dir() / "link.json";
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_file_atomically(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text_file(real), "new");
}

// A write that fails half-way (here: the file size limit, which binds root
// too) reports the system's error, keeps the old file and leaves no
// temporary file behind.
TEST(AtomicWrite, FailureLeavesTheOldFileAndNoLeftovers) {
  const fs::path dir = sandbox_dir() / "limited";
  write_text_file(dir / "a.json", "old");
  // The size limit is set only in a forked child, so the test process keeps writing without
  // limits.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, crossing the limit makes the write fail with EFBIG (os error 27)
    // instead of killing the process; the child reports the result through its exit code, 0 for
    // the expected error.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Status status = write_file_atomically(dir / "a.json", std::string(64 * 1024, 'n'));
    _exit(!status.ok() && status.error().find("os error 27") != std::string::npos ? 0 : 1);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the write did not fail with EFBIG";
  EXPECT_EQ(read_text_file(dir / "a.json"), "old");
  std::vector<std::string> names;
  // Only a.json may remain: a temporary file left over from the failed write would show up here.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.json"});
}

// A writer killed at any moment leaves the old or the new file, never a mix.
TEST(AtomicWrite, AKilledWriterNeverLeavesABrokenFile) {
  const fs::path path = sandbox_dir() / "kill" / "doc.json";
  // The two contents have different sizes and letters, so a truncated or interleaved file equals
  // neither.
  const std::string first(256 * 1024, 'a');
  const std::string second(300 * 1024, 'b');
  ASSERT_TRUE(write_file_atomically(path, first).ok());
  // The fixed seed makes the kill delays repeat from run to run.
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child alternates between the two contents forever; it ends only through the SIGKILL
      // below.
      for (int i = 0;; ++i) (void)write_file_atomically(path, i % 2 ? first : second);
    }
    // Each kill lands between 200 and 3199 microseconds in, at varying points of a write.
    usleep(200 + random() % 3000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string contents = read_text_file(path);
    ASSERT_TRUE(contents == first || contents == second) << "round " << round << ": " << contents.size();
  }
}

// Sets the modification time back by `by` and leaves the access time alone (UTIME_OMIT);
// AT_SYMLINK_NOFOLLOW ages a link itself, not its target. For example, minutes(11) gives now minus
// 660 seconds.
void age(const fs::path& path, std::chrono::seconds by) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - static_cast<time_t>(by.count()), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A writer killed in the middle of its write (by the kernel, at the file
// size limit) leaves its temporary file: a hidden copy of the document. The
// next write into that folder removes it once it is old enough to be no
// write's in progress, and touches nothing else.
TEST(AtomicWrite, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
  const fs::path dir = sandbox_dir() / "crashed";
  write_text_file(dir / "brimvale.json", "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the default action the kernel kills the writer at 4096 bytes, in the middle of its
    // write, so _exit(0) is reached only if the write never hit the limit.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)write_file_atomically(dir / "brimvale.json", std::string(1024 * 1024, 's'));
    _exit(0);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGXFSZ) << "the writer was not killed mid-write";
  EXPECT_EQ(read_text_file(dir / "brimvale.json"), "old");
  auto names = names_in(dir);
  // The sorted listing has a dot entry first, since '.' sorts before 'b', so names[0] is the
  // leftover temporary file.
  ASSERT_EQ(names.size(), 2u);
  const std::string leftover = names[0];
  ASSERT_TRUE(leftover.starts_with(".brimvale.json.tmp-")) << leftover;
  // The leftover holds exactly the 4096 bytes written before the kill.
  EXPECT_EQ(read_text_file(dir / leftover), std::string(4096, 's'));

  struct Entry {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;  // once untouched for 11 minutes
  };
  const auto file = [](const fs::path& path) { write_text_file(path, "x"); };
  // Only the killed writer's leftover and another document's leftover (hidden, a document name,
  // then ".tmp-" and six letters or digits, a regular file) are expected to go; broken copies,
  // other suffixes, unhidden names, an empty document name, a directory and a symlink must stay.
  const Entry entries[] = {
      {leftover, [](const fs::path&) {}, true},
      {".desktop.json.tmp-Ab3dE9", file, true},        // another document's leftover
      {"brimvale.json.broken-2026-01-02T03-04-05Z", file, false},
      {".brimvale.json.broken-2026-01-02T03-04-05Z", file, false},
      {".brimvale.json.tmp-ABC", file, false},         // not the writer's form
      {".brimvale.json.tmp-AB_DEF", file, false},
      {"brimvale.json.tmp-ABCDEF", file, false},       // not hidden
      {"..tmp-ABCDEF", file, false},                   // no document name
      {".dir.tmp-ABCDEF", [](const fs::path& path) { fs::create_directory(path); }, false},
      {".link.tmp-ABCDEF", [&dir](const fs::path& path) { fs::create_symlink(dir / "brimvale.json", path); }, false},
  };
  for (const auto& entry : entries) {
    entry.make(dir / entry.name);
    age(dir / entry.name, std::chrono::minutes(11));
  }
  // This temporary file is not aged, so it counts as a write still in progress and must survive
  // the next write.
  write_text_file(dir / ".brimvale.json.tmp-FRESH1", "a write in progress");

  ASSERT_TRUE(write_file_atomically(dir / "brimvale.json", "new").ok());
  EXPECT_EQ(read_text_file(dir / "brimvale.json"), "new");
  // symlink_status sees the planted link itself, whether or not its target exists, so a removed
  // link is told from a kept one.
  for (const auto& entry : entries) EXPECT_EQ(!fs::exists(fs::symlink_status(dir / entry.name)), entry.removed) << entry.name;
  EXPECT_TRUE(fs::exists(dir / ".brimvale.json.tmp-FRESH1"));
}

// A missing file sets not_found, while other errors, such as reading a directory, clear it; both
// texts end with the errno number.
TEST(ReadFile, TellsNotFoundFromOtherFailures) {
  ReadFailure failure;
  EXPECT_FALSE(read_file(sandbox_dir() / "missing", &failure).ok());
  EXPECT_TRUE(failure.not_found);
  EXPECT_EQ(failure.text, "No such file or directory (os error 2)");

  EXPECT_FALSE(read_file(sandbox_dir(), &failure).ok());
  EXPECT_FALSE(failure.not_found);
  EXPECT_EQ(failure.text, "Is a directory (os error 21)");
}

// Runs `call` on a thread; when it has not returned in time, `release`
// frees it (so a failing case still ends) and the case fails.
template <typename Call>
auto without_waiting(const char* name, Call call, const std::function<void()>& release) {
  // future.get() would block until the call returns, so release must run first to unblock a call
  // that hangs.
  auto future = std::async(std::launch::async, call);
  const bool prompt = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!prompt) release();
  EXPECT_TRUE(prompt) << name << ": the call waited";
  return future.get();
}

void open_and_close(const fs::path& path, int flags) {
  // O_NONBLOCK keeps this open from hanging when the FIFO has no peer; the descriptor is closed at
  // once, since the open alone is enough to wake a blocked counterpart.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// A state file is user-controllable: whatever stands in its place, a read
// answers at once, and only a regular file (or a link to one) is read.
TEST(ReadFile, TakesOnlyARegularFileAndNeverWaits) {
  const fs::path dir = sandbox_dir() / "state";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  write_text_file(dir / "plain", "text");
  fs::create_symlink(dir / "plain", dir / "link-to-plain");
  struct Case {
    const char* name;
    fs::path path;
  };
  for (const Case& c : {Case{"a FIFO", dir / "fifo"}, Case{"a link to a FIFO", dir / "link-to-fifo"},
                        Case{"a device", "/dev/null"}}) {
    ReadFailure failure;
    // If read_file hangs opening the FIFO, opening its write end lets that open return, and the
    // case then fails instead of hanging.
    const auto read = without_waiting(c.name, [&] { return read_file(c.path, &failure); },
                                      [&] { open_and_close(dir / "fifo", O_WRONLY); });
    EXPECT_FALSE(read.ok()) << c.name;
    EXPECT_FALSE(failure.not_found) << c.name;
    // The expected message is the fixed text followed by the path exactly as passed, the link's
    // path for the link case.
    EXPECT_EQ(failure.text, "不是普通文件: " + c.path.string()) << c.name;
  }
  // A link to a regular file is still read.
  EXPECT_EQ(read_file(dir / "link-to-plain").value_or("?"), "text");
}

TEST(AppendToFile, RefusesAFifoWithOrWithoutAReader) {
  const fs::path fifo = sandbox_dir() / "gateway.stderr.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto release = [&] { open_and_close(fifo, O_RDONLY); };
  // Without a reader, an open for writing could block; the release opens a reader so the call can
  // return.
  EXPECT_FALSE(without_waiting("no reader", [&] { return append_to_file(fifo, "line\n"); }, release).ok());
  // With a reader the open succeeds; the descriptor is still not taken.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(without_waiting("a reader", [&] { return append_to_file(fifo, "line\n"); }, release).ok());
  char byte = 0;
  // A return of 0 or -1 (EAGAIN, since the reader is non-blocking) means no byte reached the FIFO.
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into it
  ::close(reader);
}

TEST(FileLocks, OneLockPerFileWhateverThePath) {
  const fs::path dir = sandbox_dir() / "locks";
  fs::create_directories(dir / "sub");
  // Paths are normalised before lookup, so "sub/.." reaches the same lock object, while another
  // file gets a different one.
  EXPECT_EQ(&lock_for_file(dir / "a.json"), &lock_for_file(dir / "sub" / ".." / "a.json"));
  EXPECT_NE(&lock_for_file(dir / "a.json"), &lock_for_file(dir / "b.json"));
}

TEST(BrokenCopy, KeepsTheBytesBesideTheFile) {
  const fs::path path = sandbox_dir() / "cfg" / "brimvale.json";
  write_text_file(path, "{broken");
  const auto copy = keep_broken_copy(path);
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_EQ(copy->parent_path(), path.parent_path());
  // rfind with position 0 checks only that the copy's name starts with the document's name and
  // ".broken-".
  EXPECT_EQ(copy->filename().string().rfind("brimvale.json.broken-", 0), 0u);
  EXPECT_EQ(read_text_file(*copy), "{broken");
}

TEST(PrivateTempDirectory, IsOursAndClosed) {
  const auto dir = private_temp_directory();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->parent_path(), fs::path(getenv("XDG_RUNTIME_DIR")));
  EXPECT_EQ(file_mode(*dir), 0700u);

  // A folder loosened to 0777 is closed back to 0700 by the next call.
  chmod(dir->c_str(), 0777);
  ASSERT_TRUE(private_temp_directory().ok());
  EXPECT_EQ(file_mode(*dir), 0700u);

  // Without XDG_RUNTIME_DIR, the folder falls back to one under the home folder's .cache.
  unsetenv("XDG_RUNTIME_DIR");
  const auto fallback = private_temp_directory();
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(*fallback, testing::home_dir() / ".cache" / "brimvale-desktop" / "tmp");
}

// Update packages are kept on disk, not in the runtime folder (memory).
TEST(PrivateCacheDirectory, IsOnDiskOursAndClosed) {
  const auto dir = private_cache_directory();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, fs::path(getenv("XDG_CACHE_HOME")) / "brimvale-desktop");
  EXPECT_EQ(file_mode(*dir), 0700u);
  chmod(dir->c_str(), 0755);
  ASSERT_TRUE(private_cache_directory().ok());
  EXPECT_EQ(file_mode(*dir), 0700u);

  // Someone else's link in its place is refused.
  const fs::path elsewhere = testing::sandbox_dir() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path cache = testing::sandbox_dir() / "other-cache";
  fs::create_directories(cache);
  fs::create_directory_symlink(elsewhere, cache / "brimvale-desktop");
  // The cache root now holds a link in the folder's place, and the call must fail rather than
  // follow it.
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_FALSE(private_cache_directory().ok());

  // An empty or relative XDG_CACHE_HOME is ignored, and the folder falls back to .cache under the
  // home folder.
  for (const char* ignored : {"", "relative/cache"}) {
    setenv("XDG_CACHE_HOME", ignored, 1);
    EXPECT_EQ(private_cache_directory().value_or({}), testing::home_dir() / ".cache" / "brimvale-desktop") << ignored;
  }
}

TEST(ProbeWritableDirectory, CreatesNothingAndNamesTheFailure) {
  const fs::path dir = testing::sandbox_dir() / "probed";
  fs::create_directories(dir);
  // The probe succeeds without leaving a file behind, so the folder stays empty.
  EXPECT_TRUE(probe_writable_directory(dir).ok());
  EXPECT_TRUE(fs::is_empty(dir));
  write_text_file(dir / "file", "x");
  // Failures are reported as the os_error_text of the errno: ENOTDIR for a file, ENOENT for a
  // missing path.
  EXPECT_EQ(probe_writable_directory(dir / "file").error(), os_error_text(ENOTDIR));
  EXPECT_EQ(probe_writable_directory(dir / "missing").error(), os_error_text(ENOENT));
}

TEST(HomeDirectory, FromHomeElseThePasswordEntry) {
  EXPECT_EQ(home_directory(), testing::home_dir());
  // With HOME empty, the home folder comes from the password entry, which differs from the
  // sandbox's home.
  setenv("HOME", "", 1);
  const auto home = home_directory();
  ASSERT_TRUE(home.has_value());
  EXPECT_NE(*home, testing::home_dir());
}

}  // namespace
}  // namespace brimvale::posix

// The main() of every test executable: prepares the sandbox, then runs the
// selected cases (gtest_discover_tests runs one case per process).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "test_environment.h"
#include "x_server.h"

namespace brimvale::testing {
namespace {

std::filesystem::path sandbox;

void prepare_sandbox() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brimvale-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  sandbox = pattern;
  // Only our own variables are cleared; the rest (PATH, DISPLAY, ...) stays.
  std::vector<std::string> ours;
  for (char** entry = environ; *entry; ++entry) {
    std::string name(*entry);
    name = name.substr(0, name.find('='));
    if (name.rfind("BRIMVALE_", 0) == 0 && name != "BRIMVALE_KEEP_TEST_DIRS") ours.push_back(name);
  }
  for (const auto& name : ours) unsetenv(name.c_str());
  const std::pair<const char*, const char*> dirs[] = {
      {"HOME", "home"},           {"TMPDIR", "tmp"},
      {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& [variable, folder] : dirs) {
    const auto dir = sandbox / folder;
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0700);
    setenv(variable, dir.c_str(), 1);
  }
}

// A test that started gateways or shells from its sandbox must not leave
// them running: every process of ours whose command line or working
// directory lies in the sandbox is killed; an X server (its authority file
// lies there) is ended first with a signal that lets it remove its lock and
// socket.
void kill_sandbox_processes() {
  const std::string root = sandbox.string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0 || info.st_uid != getuid()) continue;
    std::string cmdline = read_text_file(entry.path() / "cmdline");
    std::error_code link_error;
    const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", link_error).string();
    if (cmdline.find(root) == std::string::npos && cwd.rfind(root, 0) != 0) continue;
    if (is_x_server(pid)) end_x_server(pid, std::chrono::milliseconds(5000));
    kill(pid, SIGKILL);
  }
}

void remove_sandbox() {
  if (sandbox.empty()) return;
  kill_sandbox_processes();
  if (std::getenv("BRIMVALE_KEEP_TEST_DIRS")) return;
  std::error_code ec;
  // Folders a test made read-only must not keep their contents alive.
  for (auto it = std::filesystem::recursive_directory_iterator(
           sandbox, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(sandbox, ec);
}

}  // namespace

const std::filesystem::path& sandbox_dir() { return sandbox; }
std::filesystem::path home_dir() { return sandbox / "home"; }
std::filesystem::path state_dir() { return home_dir() / ".brimvalecn"; }
std::filesystem::path source_dir() { return BRIMVALE_SOURCE_DIR; }
std::filesystem::path build_dir() { return BRIMVALE_BUILD_DIR; }

void write_text_file(const std::filesystem::path& path, const std::string& contents) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace brimvale::testing

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  brimvale::testing::prepare_sandbox();
  std::atexit(brimvale::testing::remove_sandbox);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

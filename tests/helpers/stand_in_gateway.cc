#include "stand_in_gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "test_environment.h"

namespace brimvale::testing {
namespace fs = std::filesystem;
namespace {

// The machine's node, found along PATH and resolved to its real file (never a
// wrapper that would look "node" up again).
fs::path machine_node() {
  const char* path = std::getenv("PATH");
  // Without PATH, the search falls back to a fixed list of usual folders.
  std::stringstream entries(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    // An empty PATH entry would stand for the current folder, so it is skipped.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "node";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      // canonical follows every symlink to the real file. On error it returns an empty path, which
      // the caller reports as no node.
      return fs::canonical(candidate, ec);
    }
  }
  return {};
}

void replace_symlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // Removing first lets every call relink, since create_symlink fails on an existing name. Each
  // call resets ec, so only create_symlink's outcome decides the failure.
  fs::remove(link, ec);
  fs::create_symlink(target, link, ec);
  if (ec) ADD_FAILURE() << "cannot link " << link << " -> " << target << ": " << ec.message();
}

}  // namespace

StandInBundle use_stand_in_bundle() {
  StandInBundle bundle;
  const fs::path app = sandbox_dir() / "app";
  bundle.bundle_dir = app / "gateway-bundle";
  bundle.node_path = app / "node-runtime" / "linux-x64" / "bin" / "node";
  bundle.real_node = machine_node();
  if (bundle.real_node.empty()) ADD_FAILURE() << "no node on PATH for the stand-in gateway";
  replace_symlink(source_dir() / "dev" / "gateway-bundle", bundle.bundle_dir);
  replace_symlink(bundle.real_node, bundle.node_path);
  // Set after both links exist, so a runner started afterwards finds the whole layout.
  set_env("BRIMVALE_GATEWAY_BUNDLE_DIR", bundle.bundle_dir.string());
  return bundle;
}


void write_scenarios(const std::string& json_text) {
  write_text_file(state_dir() / "stand-in-scenarios.json", json_text);
}

std::string read_recording(const std::string& mode) {
  return read_text_file(state_dir() / ("stand-in-record-" + mode + ".json"));
}

std::vector<std::vector<std::string>> read_recorded_calls() {
  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(read_text_file(state_dir() / "stand-in-calls.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    // Without exceptions, a bad line parses to a discarded value, which is not an array. It is
    // reported and skipped instead of ending the read.
    const auto call = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!call.is_array()) {
      ADD_FAILURE() << "not a recorded call: " << line;
      continue;
    }
    calls.push_back(call.get<std::vector<std::string>>());
  }
  return calls;
}

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose the port; getsockname then reads back which one was bound.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  // 0 when socket, bind or getsockname fails. The port is released on close, so another process
  // may take it before the test does.
  return port;
}

}  // namespace brimvale::testing

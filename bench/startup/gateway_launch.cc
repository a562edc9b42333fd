/*
 * Rebuilds how a running process was launched, from its /proc entries. The command line and the
 * environment are both split at NUL bytes, and each environment entry becomes a name/value pair at
 * its first '='. The port is the argument after "--port", so the gateway can be started again as
 * before.
 */
#include "gateway_launch.h"

#include <algorithm>
#include <cstdlib>

#include "process_memory.h"

namespace brimvale::bench {
namespace {

// Each NUL ends a word, so "a\0b\0" gives {"a", "b"}; bytes after the last NUL are dropped.
std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '\0') {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

}  // namespace

std::optional<GatewayLaunch> gateway_launch_of(pid_t pid) {
  GatewayLaunch launch;
  launch.argv = split_at_nul(read_file(proc_dir(pid) / "cmdline"));
  for (const std::string& entry : split_at_nul(read_file(proc_dir(pid) / "environ"))) {
    const auto equals = entry.find('=');
    if (equals != std::string::npos) launch.environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  const auto port = std::find(launch.argv.begin(), launch.argv.end(), "--port");
  // An unreadable cmdline gives an empty argv, and thus none; a non-numeric port parses to 0.
  if (launch.argv.empty() || port == launch.argv.end() || port + 1 == launch.argv.end()) return std::nullopt;
  launch.port = static_cast<std::uint16_t>(std::atoi((port + 1)->c_str()));
  return launch;
}

}  // namespace brimvale::bench

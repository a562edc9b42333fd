/*
 * Measures a window's process tree. measure_tree lists the root and its descendants and assigns
 * each a role: the root is the window, and the rest are sorted by substrings of their command
 * line. It parses each process's smaps into Pss per normalised mapping name plus Private_Dirty,
 * and sums these into per-role totals. settled_memory repeats measure_tree until the totals stop
 * moving.
 */
#include "process_memory.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/posix/process.h"

namespace brimvale::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path proc_dir(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

namespace {

struct ProcessMemory {
  MappingPss pss;
  double private_dirty_kib = 0;
};

// Pss of each mapping of a process: anonymous memory (stacks included) under
// "[anon]", shared memory segments under one name per kind; and the pages
// it wrote that no other process maps.
ProcessMemory process_memory(pid_t pid) {
  ProcessMemory memory;
  MappingPss& pss = memory.pss;
  std::ifstream in(proc_dir(pid) / "smaps");
  std::string line, mapping;
  // The Pss and Private_Dirty lines follow their mapping's header, so each value goes to the
  // mapping seen last. strtod skips the spaces and stops at " kB".
  while (std::getline(in, line)) {
    if (line.starts_with("Pss:")) {
      pss[mapping] += std::strtod(line.c_str() + 4, nullptr);
      continue;
    }
    if (line.starts_with("Private_Dirty:")) {
      memory.private_dirty_kib += std::strtod(line.c_str() + 14, nullptr);
      continue;
    }
    // A mapping's header: "start-end perms offset dev inode [name]".
    const auto dash = line.find('-');
    // A header is a line whose first non-hex character is a dash past the first column.
    // "7f12a000-7f12c000 rw-p ..." qualifies, while "Rss:" or "VmFlags:" lines stop at column 0.
    if (dash == std::string::npos || dash == 0 || line.find_first_not_of("0123456789abcdef") != dash) continue;
    std::istringstream words(line);
    std::string range, perms, offset, device, inode, name;
    words >> range >> perms >> offset >> device >> inode;
    // The name is the rest of the line after the inode, so names containing spaces stay whole.
    std::getline(words >> std::ws, name);
    if (name.empty()) name = "[anon]";
    if (name.starts_with("/memfd:")) name = "[memfd]";
    if (name.starts_with("/SYSV")) name = "[sysv shm]";
    if (name.starts_with("[anon:") || name.starts_with("[stack")) name = "[anon]";
    mapping = name;
  }
  return memory;
}

Role role_of(pid_t pid, pid_t root) {
  // The root counts as the window whatever its command line. Other processes are matched in order,
  // with the gateway first.
  if (pid == root) return kWindow;
  const std::string line = read_file(proc_dir(pid) / "cmdline");
  if (line.find("brimvale.mjs") != std::string::npos) return kGateway;
  if (line.find("WebKitWebProcess") != std::string::npos) return kWeb;
  if (line.find("WebKitNetworkProcess") != std::string::npos) return kNetwork;
  return kOther;
}

}  // namespace

TreeMemory measure_tree(pid_t root) {
  TreeMemory memory;
  std::vector<pid_t> pids = posix::process_descendants(root);
  pids.insert(pids.begin(), root);
  for (pid_t pid : pids) {
    const Role role = role_of(pid, root);
    const ProcessMemory process = process_memory(pid);
    for (const auto& [mapping, kib] : process.pss) {
      memory.pss_kib[role] += kib;
      memory.by_mapping[role][mapping] += kib;
    }
    memory.own_kib[role] += process.private_dirty_kib;
    if (role == kWeb) ++memory.web_processes;
  }
  return memory;
}

TreeMemory settled_memory(pid_t root) {
  // A first half-second pause before any sample.
  std::this_thread::sleep_for(milliseconds(500));
  std::vector<double> totals;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    TreeMemory sample = measure_tree(root);
    // The tracked total is the window's processes plus the gateway.
    totals.push_back(sample.window_kib() + sample.pss_kib[kGateway]);
    // Compares the last three totals, or fewer early on. For example, 200000, 201000 and 200500 kB
    // differ by 1000, which is under 1 % of 201000 (2010), so that sample is returned. After 5 s
    // the latest sample is returned anyway.
    const auto [low, high] = std::minmax_element(totals.end() - std::min<std::size_t>(totals.size(), 3), totals.end());
    if ((totals.size() >= 3 && *high - *low < 0.01 * *high) || Clock::now() > deadline) return sample;
    std::this_thread::sleep_for(milliseconds(250));
  }
}

}  // namespace brimvale::bench

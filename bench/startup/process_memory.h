// Proportional memory (Pss of /proc/PID/smaps) of a window's process tree,
// by process role and by mapping, for the start-up benchmark.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

namespace brimvale::bench {

// The processes a window brings, and the gateway the client starts.
enum Role { kWindow, kWeb, kNetwork, kGateway, kOther, kRoleCount };
inline constexpr std::array<const char*, kRoleCount> kRoleNames = {"window", "web", "network", "gateway", "other"};

using MappingPss = std::map<std::string, double>;  // kB by mapping name

struct TreeMemory {
  std::array<double, kRoleCount> pss_kib{};
  // The pages it wrote that no other process maps (Private_Dirty): unlike
  // PSS or USS, not moved by other programs on the machine mapping the same
  // libraries (a library's clean pages count as private only while no one
  // else maps them).
  std::array<double, kRoleCount> own_kib{};
  std::array<MappingPss, kRoleCount> by_mapping;
  int web_processes = 0;
  // The window's own processes, without the gateway.
  double window_kib() const { return pss_kib[kWindow] + pss_kib[kWeb] + pss_kib[kNetwork] + pss_kib[kOther]; }
};

// The whole file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
std::filesystem::path proc_dir(pid_t pid);

// `root` (the window's process) and every descendant, read once.
TreeMemory measure_tree(pid_t root);
// Samples the tree every 250 ms from half a second after the page's load
// (the web process composites and collects right after a load) until three
// samples in a row agree within 1 %, at most 5 s.
TreeMemory settled_memory(pid_t root);

}  // namespace brimvale::bench

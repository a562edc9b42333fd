/*
 * Decides whether a port, pid or answer belongs to the gateway this client supervises, using /proc
 * data from the posix helpers. is_gateway_process matches a process's resolved executable and
 * exact argument list. port_held_by_tree requires every socket listening on the port to lie inside
 * one process tree. confirm_gateway_listener applies that rule to supervised_pid and records or
 * withdraws the trusted port and pid pair, which bridge_gateway_port later reads.
 */
#include "gateway/ownership.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gateway/probes.h"
#include "gateway/spawn.h"
#include "platform/posix/listeners.h"
#include "platform/posix/process.h"
#include "platform/posix/process_of_this_user.h"
#include "utils/shell/runtime.h"

namespace brimvale::gateway {

namespace {

// The file the runtime link resolves to, as /proc/PID/exe shows it.
std::optional<std::filesystem::path> resolved_runtime() {
  const auto node = utils::get_node_path();
  if (!node) return std::nullopt;
  std::error_code error;
  // canonical resolves every link, so the result can be compared with the process's executable
  // path. Any error answers none.
  auto resolved = std::filesystem::canonical(*node, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace

bool is_gateway_process(pid_t pid, std::uint16_t port) {
  // Zero and negative pids are rejected before any /proc lookup.
  if (pid <= 0 || !posix::process_of_this_user(pid)) return false;
  const auto runtime = resolved_runtime();
  const auto entry = utils::bundle_entry();
  if (!runtime || !entry) return false;
  const auto executable = posix::process_executable(pid);
  if (!executable || *executable != *runtime) return false;
  const std::vector<std::string> arguments = posix::process_arguments(pid);
  // The arguments must equal, element for element, what gateway_arguments builds for this entry
  // script and port in one of the two bind modes. One extra or reordered argument rejects the
  // process.
  for (const char* bind_mode : {"loopback", "lan"}) {
    if (arguments == gateway_arguments(entry->entry_script, port, bind_mode)) return true;
  }
  return false;
}

bool is_adoptable_gateway(std::uint32_t pid, std::uint16_t port) {
  const auto process = static_cast<pid_t>(pid);
  return is_gateway_process(process, port) && port_held_by_tree(process, port);
}

std::optional<pid_t> supervised_pid(GatewayManager& manager) {
  {
    // child_mutex is released before the adopted state is read.
    std::lock_guard lock(manager.child_mutex);
    if (child_running(manager)) return manager.child->pid();
  }
  if (!manager.adopted.load()) return std::nullopt;
  const auto adopted = manager.get_adopted_pid();
  if (!adopted) return std::nullopt;
  return static_cast<pid_t>(*adopted);
}

bool port_held_by_tree(pid_t root, std::uint16_t port) {
  const std::vector<std::uint64_t> inodes = posix::listening_socket_inodes(port);
  if (inodes.empty()) return false;
  const std::vector<posix::SocketHolder> holders = posix::socket_holders(inodes);
  std::vector<pid_t> tree = posix::process_descendants(root);
  // The root is added so that sockets held by the root itself count as inside the tree.
  tree.push_back(root);
  // Every holder of every inode must be inside the tree and belong to this user. For example, with
  // inodes A and B, where A is held by the root and B by a process outside the tree, the answer is
  // false.
  for (std::uint64_t inode : inodes) {
    bool held = false;
    for (const posix::SocketHolder& holder : holders) {
      if (holder.inode != inode) continue;
      const bool in_tree = std::find(tree.begin(), tree.end(), holder.pid) != tree.end();
      if (!in_tree || !posix::process_of_this_user(holder.pid)) return false;
      held = true;
    }
    // Held by nobody we can see: another user's process, unless we are root.
    if (!held) return false;
  }
  return true;
}

bool confirm_gateway_listener(GatewayManager& manager, std::uint16_t port) {
  const auto root = supervised_pid(manager);
  if (root && port_held_by_tree(*root, port)) {
    manager.set_trusted(GatewayManager::TrustedGateway{port, *root});
    return true;
  }
  withdraw_gateway_trust(manager);
  return false;
}

bool supervised_gateway_ready(GatewayManager& manager) {
  const std::uint16_t port = manager.port.load();
  // Short-circuits in order: liveness, then the /ready probe, then the listener check, which
  // records trust.
  return gateway_alive(manager) && probe_ready(manager, port) && confirm_gateway_listener(manager, port);
}

void withdraw_gateway_trust(GatewayManager& manager) { manager.set_trusted(std::nullopt); }

std::optional<std::uint16_t> bridge_gateway_port(const GatewayManager& manager) {
  const auto trusted = manager.get_trusted();
  // Only a running check of the stored pid, with no socket scan.
  if (!trusted || !posix::process_running(trusted->pid)) return std::nullopt;
  return trusted->port;
}

}  // namespace brimvale::gateway

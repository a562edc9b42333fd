// Which process listens on a TCP port, from /proc: the listening sockets
// (state 0A) of /proc/net/tcp and /proc/net/tcp6 give socket inodes, and the
// /proc/*/fd links of the processes we may inspect give the owner of each
// inode. This stands in for "netstat -ano" on Windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brimvale::posix {

// One listening socket of a /proc/net/tcp{,6} table.
struct ListeningSocket {
  std::uint16_t port = 0;
  std::uint64_t inode = 0;
  uid_t uid = 0;
};

// Parses the text of a /proc/net/tcp or /proc/net/tcp6 table and yields its
// sockets in state 0A (listening). Malformed lines are skipped.
std::vector<ListeningSocket> parse_proc_net_tcp(std::string_view table);

// The inodes of every socket listening on `port` (IPv4 and IPv6).
std::vector<std::uint64_t> listening_socket_inodes(std::uint16_t port);

// One process that holds a socket open (a socket passed on to a child is
// held by both).
struct SocketHolder {
  std::uint64_t inode = 0;
  pid_t pid = 0;
  bool operator==(const SocketHolder&) const = default;
};

// Every process holding one of `inodes` open, as far as /proc lets us see
// (processes of other users are hidden unless we are privileged): a socket
// with no holder here may still be held by a process we cannot inspect.
std::vector<SocketHolder> socket_holders(const std::vector<std::uint64_t>& inodes);

// The process holding one of `inodes` open, lowest pid first; none when no
// readable /proc/PID/fd holds any of them (processes of other users are not
// readable unless we are privileged).
std::optional<pid_t> process_holding_socket(const std::vector<std::uint64_t>& inodes);

// The process listening on `port`, or none.
std::optional<pid_t> listening_process(std::uint16_t port);
// The same, but only when that process belongs to this user.
std::optional<pid_t> own_listening_process(std::uint16_t port);

}  // namespace brimvale::posix

/*
 * Finds which process listens on a TCP port using only /proc. The IPv4 and IPv6 tables are parsed
 * into listening sockets, and the inodes of those on the port are kept. Every process's descriptor
 * links are then scanned for "socket:[inode]" to find the holders. The lowest holder pid is the
 * answer, and own_listening_process also requires it to belong to this user.
 */
#include "platform/posix/listeners.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/process_of_this_user.h"

namespace brimvale::posix {

namespace {

// The state column's hex code for a socket in the listening state.
constexpr std::string_view kListenState = "0A";

// The next white-space-separated field of `text` from `pos`.
std::string_view next_field(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  // Leading blanks are skipped first, so a view that comes back empty means the line has no more
  // fields.
  std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return text.substr(start, pos - start);
}

template <typename T>
bool parse_number(std::string_view text, T& value, int base) {
  if (text.empty()) return false;
  // The whole text must be consumed, so "1F90x" fails; a value too large for T also fails through
  // from_chars' error.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// True when every character of `name` is a digit (a /proc process entry).
bool is_pid_name(const char* name) {
  // An empty name is not a pid.
  if (*name == '\0') return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

// Columns by index: 1 is the local "ADDR:PORT" with the port in hex, 3 the state, 7 the uid in
// decimal, 9 the inode. For example, "0100007F:1F90" gives port 8080.
std::vector<ListeningSocket> parse_proc_net_tcp(std::string_view table) {
  std::vector<ListeningSocket> sockets;
  std::size_t line_start = 0;
  bool header = true;
  while (line_start < table.size()) {
    std::size_t line_end = table.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = table.size();
    std::string_view line = table.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (header) {  // the column titles
      header = false;
      continue;
    }
    std::size_t pos = 0;
    std::string_view fields[10];
    for (auto& field : fields) field = next_field(line, pos);
    // An empty tenth field means the row has fewer than ten columns.
    if (fields[9].empty() || fields[3] != kListenState) continue;
    // The port follows the last colon of the local address.
    std::size_t colon = fields[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    ListeningSocket socket;
    unsigned long long inode = 0;
    // A row with inode 0 has no socket that a descriptor could name, so it is skipped.
    if (!parse_number(fields[1].substr(colon + 1), socket.port, 16) || !parse_number(fields[7], socket.uid, 10) ||
        !parse_number(fields[9], inode, 10) || inode == 0) {
      continue;
    }
    socket.inode = inode;
    sockets.push_back(socket);
  }
  return sockets;
}

std::vector<std::uint64_t> listening_socket_inodes(std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  // Both tables are read; one that cannot be read, such as without IPv6, is skipped.
  for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = read_file(table_path);
    if (!table) continue;
    for (const auto& socket : parse_proc_net_tcp(*table)) {
      if (socket.port == port) inodes.push_back(socket.inode);
    }
  }
  return inodes;
}

std::vector<SocketHolder> socket_holders(const std::vector<std::uint64_t>& inodes) {
  std::vector<SocketHolder> holders;
  if (inodes.empty()) return holders;
  std::vector<std::string> wanted;
  // wanted[i] is the link text of inodes[i], so a match's index leads back to its inode.
  for (auto inode : inodes) wanted.push_back("socket:[" + std::to_string(inode) + "]");

  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  while (dirent* entry = ::readdir(proc)) {
    if (!is_pid_name(entry->d_name)) continue;
    pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
    std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // gone, or another user's
    while (dirent* fd_entry = ::readdir(fds)) {
      // Skips "." and "..".
      if (fd_entry->d_name[0] == '.') continue;
      char target[64];
      std::string link = fd_dir + "/" + fd_entry->d_name;
      // readlink does not add a terminator; only the returned length is used.
      ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      std::string_view text(target, static_cast<std::size_t>(length));
      const auto found = std::find(wanted.begin(), wanted.end(), text);
      if (found == wanted.end()) continue;
      const SocketHolder holder{inodes[static_cast<std::size_t>(found - wanted.begin())], pid};
      // A process may hold one socket through several descriptors.
      if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return holders;
}

// With several holders the lowest pid is chosen; with none, the answer is empty.
std::optional<pid_t> process_holding_socket(const std::vector<std::uint64_t>& inodes) {
  std::optional<pid_t> lowest;
  for (const SocketHolder& holder : socket_holders(inodes)) {
    if (!lowest || holder.pid < *lowest) lowest = holder.pid;
  }
  return lowest;
}

std::optional<pid_t> listening_process(std::uint16_t port) {
  return process_holding_socket(listening_socket_inodes(port));
}

// A listener owned by another user answers empty, as if none were found.
std::optional<pid_t> own_listening_process(std::uint16_t port) {
  auto pid = listening_process(port);
  if (!pid || !process_of_this_user(*pid)) return std::nullopt;
  return pid;
}

}  // namespace brimvale::posix

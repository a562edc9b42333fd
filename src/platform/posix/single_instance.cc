#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/posix/files.h"
#include "platform/posix/unique_fd.h"
#include "support/log.h"

namespace brimvale::posix {
namespace {

// A later start's request: "show" and, when it has one, a blank and its
// launch id, then a line feed. A bare "show" (what earlier versions send)
// still shows the window.
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShowRequestWithId = "show ";
constexpr std::size_t kMaxRequestLength = kShowRequestWithId.size() + kMaxLaunchIdLength + 1;

bool fits_socket_address(const std::filesystem::path& path) {
  return path.string().size() < sizeof(sockaddr_un::sun_path);
}

// The fallback for a socket path that would be too long: a directory of this
// user's own in a shared place, which someone else may have made first.
Result<std::filesystem::path> fallback_instance_directory(const std::filesystem::path& base) {
  const auto dir = base / ("brimvale-desktop-" + std::to_string(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("无法创建单实例目录 " + dir.string() + ": " + os_error_text(errno));
  }
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return make_error("无法检查单实例目录 " + dir.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return make_error("单实例目录不安全（须为当前用户所有、权限 0700 的目录）: " + dir.string());
  }
  return dir;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (!fits_socket_address(path)) return make_error("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

// Reads one request line (up to kMaxRequestLength bytes): none when the
// peer sent no show request; else the launch id, empty when there was none
// or it was not acceptable.
std::optional<std::string> read_show_request(int client) {
  std::string received;
  char buffer[256];
  while (received.find('\n') == std::string::npos && received.size() < kMaxRequestLength) {
    const ssize_t n = recv(client, buffer, std::min(sizeof buffer, kMaxRequestLength - received.size()), 0);
    // A signal caught by this thread ends the wait early (the receive timeout
    // makes recv fail with EINTR even under SA_RESTART): not the request's end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string_view text(received);
  if (text.starts_with(kShowRequest)) return std::string();
  if (!text.starts_with(kShowRequestWithId)) return std::nullopt;
  // A line cut off at the limit held an id too long to be acceptable.
  const std::size_t line_end = text.find('\n');
  const std::string_view launch_id = text.substr(
      kShowRequestWithId.size(), line_end == std::string_view::npos ? line_end : line_end - kShowRequestWithId.size());
  if (line_end != std::string_view::npos && is_acceptable_launch_id(launch_id)) return std::string(launch_id);
  log::warn(log::target::kMain, "[Main] 第二个实例的启动标识无效，已忽略（{} 字节）", launch_id.size());
  return std::string();
}

void serve(int listen_fd, SingleInstance::SecondStartCallback on_second_instance) {
  for (;;) {
    const UniqueFd connection(accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int client = connection.get();
    timeval timeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto launch_id = peer_is_this_user(client) ? read_show_request(client) : std::nullopt;
    if (launch_id) {
      // Nothing may escape this thread: a failing callback would end the
      // client, and the next start must still be heard.
      try {
        on_second_instance(*launch_id);
      } catch (const std::exception& error) {
        log::error(log::target::kMain, "[Main] 处理第二个实例失败: {}", error.what());
      } catch (...) {
        log::error(log::target::kMain, "[Main] 处理第二个实例失败");
      }
      (void)send(client, "ok\n", 3, MSG_NOSIGNAL);
    }
  }
}

// Sends `request` on a fresh connection to the primary, which may still be
// setting up its socket; true when it answered "ok".
Result<bool> send_show_request(const std::filesystem::path& socket_path, const sockaddr_un& address,
                               std::string_view request) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid()) return make_error(os_error_text(errno));
    const int fd = connection.get();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (!peer_is_this_user(fd)) {
        return make_error("单实例套接字不属于当前用户: " + socket_path.string());
      }
      (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char answer[8];
      timeval timeout{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      ssize_t n;
      do {
        n = recv(fd, answer, sizeof answer, 0);
      } while (n < 0 && errno == EINTR);
      return n >= 2 && std::string_view(answer, 2) == "ok";
    }
    const int error = errno;
    connection.reset();
    if (std::chrono::steady_clock::now() > deadline) return make_error(os_error_text(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the primary is still starting
  }
}

// Tells the primary to show itself, with the launch id when it is acceptable.
Status ask_primary_to_show(const std::filesystem::path& socket_path, const std::string& launch_id) {
  auto address = socket_address(socket_path);
  if (!address) return make_error(address.error());
  if (!is_acceptable_launch_id(launch_id)) {
    auto answered = send_show_request(socket_path, *address, kShowRequest);
    if (!answered) return make_error(answered.error());
    return {};
  }
  auto answered = send_show_request(socket_path, *address, std::string(kShowRequestWithId) + launch_id + "\n");
  if (!answered) return make_error(answered.error());
  // An earlier version closes on a request with an id; it shows its window
  // for the bare one.
  if (!*answered) (void)send_show_request(socket_path, *address, kShowRequest);
  return {};
}

}  // namespace

Result<std::filesystem::path> instance_directory(const std::string& app_id,
                                                 const std::filesystem::path& fallback_base) {
  std::filesystem::path dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    dir = runtime;
  } else if (auto home = home_directory()) {
    dir = *home / ".cache" / "brimvale-desktop" / "run";
  } else {
    return make_error("无法确定用户目录");
  }
  if (!fits_socket_address(instance_socket_path(dir, app_id))) return fallback_instance_directory(fallback_base);
  if (Status created = create_private_directories(dir); !created) return make_error(created.error());
  return dir;
}

std::filesystem::path instance_lock_path(const std::filesystem::path& dir, const std::string& app_id) {
  return dir / (app_id + ".lock");
}

std::filesystem::path instance_socket_path(const std::filesystem::path& dir, const std::string& app_id) {
  return dir / (app_id + ".sock");
}

std::string launch_id_from_environment() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

bool is_acceptable_launch_id(std::string_view launch_id) {
  if (launch_id.empty() || launch_id.size() > kMaxLaunchIdLength) return false;
  for (char c : launch_id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte > '~') return false;  // blanks, control characters, non-ASCII
  }
  return true;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                const std::string& app_id,
                                                                const std::string& launch_id,
                                                                SecondStartCallback on_second_instance) {
  std::unique_ptr<SingleInstance> guard(new SingleInstance());
  const auto lock_path = instance_lock_path(dir, app_id);
  const auto socket_path = instance_socket_path(dir, app_id);
  guard->lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard->lock_fd_ < 0) return make_error(os_error_text(errno));
  if (flock(guard->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return make_error(os_error_text(errno));
    guard->role_ = Role::kSecondary;
    if (Status asked = ask_primary_to_show(socket_path, launch_id); !asked) return make_error(asked.error());
    return guard;
  }
  auto address = socket_address(socket_path);
  if (!address) return make_error(address.error());
  unlink(socket_path.c_str());  // left over by a primary that ended without clean-up
  guard->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (guard->listen_fd_ < 0) return make_error(os_error_text(errno));
  if (bind(guard->listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      listen(guard->listen_fd_, 8) != 0) {
    return make_error(os_error_text(errno));
  }
  guard->socket_path_ = socket_path;
  try {
    std::thread(serve, guard->listen_fd_, std::move(on_second_instance)).detach();
  } catch (const std::system_error& error) {
    return make_error(error.what());
  }
  return guard;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::wait_and_take(const std::filesystem::path& dir,
                                                                  const std::string& app_id,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::chrono::milliseconds poll_interval) {
  const auto lock_path = instance_lock_path(dir, app_id);
  UniqueFd opened(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!opened.valid()) return make_error(os_error_text(errno));
  const int fd = opened.get();
  std::unique_ptr<InstanceLock> lock(new InstanceLock(std::move(opened)));
  // flock has no time limit of its own; the client ends within moments of
  // starting an installer, so a short poll is cheap.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return make_error(os_error_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) return make_error("Brimvale桌面版 仍在运行");
    std::this_thread::sleep_for(poll_interval);
  }
  return lock;
}

InstanceLock::~InstanceLock() = default;

SingleInstance::~SingleInstance() {
  // The socket file goes with the primary; removing it while the lock is
  // still held cannot remove a later primary's. The listening thread keeps
  // running until the process ends; the lock is released with the process
  // (or by exec).
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
}

}  // namespace brimvale::posix

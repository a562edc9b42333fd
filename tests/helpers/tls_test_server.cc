/*
 * Builds HTTPS test fixtures: it drives the openssl program to make a certificate authority and a
 * loopback server certificate, runs a TLS server on a reserved loopback port, and drives minisign
 * to make and use a key pair. The server's constructor loads the certificate into an SSL_CTX,
 * binds, listens and starts an acceptor thread that polls the listening socket together with a
 * wake pipe. Each accepted socket gets its own thread, which completes the handshake, reads the
 * request head, records it and calls the handler routed to its exact path. Routes, recorded
 * requests, open sockets and connection threads share one mutex in Impl. The destructor sets
 * stopping, shuts the open sockets and writes the wake pipe, then joins the acceptor before the
 * connection threads.
 */
#include "tls_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/posix/process.h"
#include "platform/posix/files.h"

namespace brimvale::testing {
namespace fs = std::filesystem;

namespace {

// A failed write becomes a non-fatal test failure, and the caller never sees the error.
void write_fixture(const fs::path& path, std::string_view contents) {
  if (Status written = posix::write_file_atomically(path, contents); !written) ADD_FAILURE() << written.error();
}

// An unreadable file adds a test failure and yields an empty string, so callers such as to_base64
// go on with empty input.
std::string read_fixture(const fs::path& path) {
  auto contents = posix::read_file(path);
  if (!contents) ADD_FAILURE() << path << ": " << contents.error();
  return contents.value_or("");
}

}  // namespace

bool run_tool(const std::string& program, const std::vector<std::string>& args) {
  posix::SpawnOptions options;
  options.program = program;
  options.args = args;
  auto ran = posix::run_and_capture(options);
  // A false ok() means run_and_capture itself returned an error; a run that completed with an
  // unsuccessful status instead reports its captured stderr.
  if (!ran.ok()) {
    ADD_FAILURE() << program << ": " << ran.error();
    return false;
  }
  if (!ran->status.success()) {
    ADD_FAILURE() << program << " failed: " << ran->stderr_bytes;
    return false;
  }
  return true;
}

// The three openssl calls must run in this order, because the signing step reads the authority
// files and server.csr that the first two write. Their answers are not checked: a failed step has
// already added a test failure, and the paths are returned anyway.
TestCertificateAuthority TestCertificateAuthority::create(const fs::path& dir) {
  fs::create_directories(dir);
  TestCertificateAuthority made{dir / "authority.pem", dir / "server.pem", dir / "server.key"};
  const std::string authority_key = (dir / "authority.key").string();
  const std::string request = (dir / "server.csr").string();
  const std::string extensions = (dir / "server.ext").string();
  write_fixture(extensions,
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  // Each key is a fresh P-256 key, written unencrypted (-nodes) so that the server can load it
  // without a passphrase.
  const std::vector<std::string> ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> authority_args = {"req", "-x509"};
  authority_args.insert(authority_args.end(), ec_key.begin(), ec_key.end());
  authority_args.insert(authority_args.end(),
                        {"-keyout", authority_key, "-out", made.authority_pem.string(), "-days", "2", "-subj",
                         "/CN=Brimvale Test Authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign"});
  std::vector<std::string> request_args = {"req"};
  request_args.insert(request_args.end(), ec_key.begin(), ec_key.end());
  request_args.insert(request_args.end(),
                      {"-keyout", made.server_key.string(), "-out", request, "-subj", "/CN=127.0.0.1"});
  run_tool("openssl", authority_args);
  run_tool("openssl", request_args);
  // A fixed serial of 1 is enough because each authority made here signs a single certificate.
  run_tool("openssl", {"x509", "-req", "-in", request, "-CA", made.authority_pem.string(), "-CAkey", authority_key,
                       "-set_serial", "1", "-days", "2", "-extfile", extensions, "-out", made.server_pem.string()});
  return made;
}

// Returns the first header with that name. The argument must already be lower case, since parse
// lower-cases stored names; "Host" never matches.
std::optional<std::string> TlsTestServer::Request::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

struct TlsTestServer::Impl {
  SSL_CTX* context = nullptr;
  int listen_fd = -1;
  // The destructor writes to wake[1] so that the acceptor's poll on wake[0] returns even when no
  // client connects.
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  // Guards routes, requests, open_sockets and connections, and is the mutex that stopped waits
  // with. It is mutable so the const requests() can lock it.
  mutable std::mutex mutex;
  std::condition_variable stopped;
  std::map<std::string, std::shared_ptr<const Handler>> routes;  // shared: a large reply is not copied
  std::vector<Request> requests;
  // The destructor shuts these sockets down to break reads and writes still blocked on them; serve
  // removes its own socket on exit.
  std::vector<int> open_sockets;
  // Connection threads are joined only in the destructor, so this vector grows with every accepted
  // connection.
  std::vector<std::thread> connections;
  std::thread acceptor;

  class TlsConnection : public Connection {
   public:
    TlsConnection(Impl& server, SSL* ssl) : server_(server), ssl_(ssl) {}
    bool write(std::string_view bytes) override {
      while (!bytes.empty()) {
        // Writes in chunks of at most 1 MiB so that the size fits SSL_write's int. A 3 MiB reply
        // takes at least three calls, and the loop also copes with a shorter count.
        const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    void hold_until_shutdown() override {
      std::unique_lock lock(server_.mutex);
      // The predicate rechecks stopping, so a spurious wake-up does not return early and a call
      // made after shutdown began does not block.
      server_.stopped.wait(lock, [this] { return server_.stopping.load(); });
    }

   private:
    Impl& server_;
    SSL* ssl_;
  };

  void accept_loop() {
    while (!stopping) {
      pollfd entries[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // The poll has no timeout; an error such as EINTR simply polls again.
      if (::poll(entries, 2, -1) < 0) continue;
      // Any event on the wake pipe ends the loop, even when a connection is also pending.
      if (entries[1].revents != 0) return;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Recording the fd and starting its thread under one lock means that a socket the destructor
      // shuts down already has its thread in connections.
      std::lock_guard lock(mutex);
      open_sockets.push_back(fd);
      connections.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // Reads until the blank line that ends the head. A peer that closes first leaves a partial
      // head, which parse still tries; body bytes read along the way are ignored.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      // The request is recorded before its handler runs, so requests() shows it even while a
      // handler is held in hold_until_shutdown.
      if (auto request = parse(head)) {
        std::shared_ptr<const Handler> handler;
        {
          std::lock_guard lock(mutex);
          requests.push_back(*request);
          const auto found = routes.find(request->path);
          // The handler is copied out and called after the lock is released. A stalled handler
          // then blocks neither other connections nor route(), and a route replaced meanwhile
          // stays alive for this call.
          if (found != routes.end()) handler = found->second;
        }
        TlsConnection connection(*this, ssl);
        if (handler) {
          (*handler)(connection, *request);
        } else {
          connection.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    // Closing the fd and removing it from open_sockets happen under the destructor's lock. That
    // way the destructor never shuts a number that has already been closed and possibly reused.
    std::lock_guard lock(mutex);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::erase(open_sockets, fd);
  }

  // Method and path come from the first line by whitespace, and the version is left unread.
  // Headers run until an empty or "\r" line; lines without a colon are skipped. Leading spaces are
  // trimmed from values, so "Host:  a" gives ("host", "a"), and an all-spaces value becomes empty.
  // An empty head returns nullopt.
  static std::optional<Request> parse(const std::string& head) {
    std::istringstream lines(head);
    std::string line;
    if (!std::getline(lines, line)) return std::nullopt;
    Request request;
    std::istringstream first(line);
    first >> request.method >> request.path;
    while (std::getline(lines, line) && line != "\r" && !line.empty()) {
      if (line.back() == '\r') line.pop_back();
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    return request;
  }
};

TlsTestServer::TlsTestServer(const TestCertificateAuthority& authority)
    : ports_(PortRange::reserve(1)), impl_(std::make_unique<Impl>()) {
  // port() reads ports_, so this check must come before any use of port().
  if (!ports_) throw std::runtime_error("no free port block");
  impl_->context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(impl_->context, authority.server_pem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->context, authority.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test server certificate could not be loaded");
  }
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    throw std::runtime_error("the test server could not listen");
  }
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Setting and notifying under the mutex means that a hold_until_shutdown between its predicate
    // check and its wait cannot miss the wake-up.
    impl_->stopping = true;
    impl_->stopped.notify_all();
    // Connections still reading or writing end with their sockets.
    for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
  }
  (void)!::write(impl_->wake[1], "x", 1);
  // The acceptor is joined first, so no thread can be added to connections after the swap.
  impl_->acceptor.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    // The threads are joined outside the lock because each one takes the mutex again at the end of
    // serve.
    connections.swap(impl_->connections);
  }
  for (auto& connection : connections) connection.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
  // The context is freed only after every thread that made an SSL from it has been joined.
  SSL_CTX_free(impl_->context);
}

std::string TlsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void TlsTestServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A later route for the same path replaces the earlier one. Paths match exactly, so any query
  // string is part of the key.
  impl_->routes[path] = std::make_shared<const Handler>(std::move(handler));
}

void TlsTestServer::serve(const std::string& path, int status, std::string body, std::string extra_headers) {
  // For status 200 and body "abc" this gives "HTTP/1.1 200 Reason\r\nContent-Length:
  // 3\r\nConnection: close\r\n", then extra_headers, then "\r\nabc". Each extra header line must
  // therefore end in "\r\n".
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " Reason\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  serve_raw(path, std::move(reply));
}

void TlsTestServer::serve_raw(const std::string& path, std::string reply) {
  route(path, [reply = std::move(reply)](Connection& connection, const Request&) { connection.write(reply); });
}

std::vector<TlsTestServer::Request> TlsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

MinisignKeys MinisignKeys::create(const fs::path& dir) {
  fs::create_directories(dir);
  MinisignKeys keys{dir / "update.pub", dir / "update.key"};
  // -W makes the secret key without a password, and -f overwrites a pair already in dir.
  run_tool("minisign", {"-G", "-f", "-W", "-p", keys.public_key_file.string(), "-s", keys.secret_key_file.string()});
  return keys;
}

std::string MinisignKeys::public_key_setting() const { return to_base64(read_fixture(public_key_file)); }

std::string MinisignKeys::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
  static int counter = 0;
  // The counter is shared by every MinisignKeys in the process and gives each signed file a new
  // name, so earlier signatures stay in place.
  const fs::path file = secret_key_file.parent_path() / ("signed-" + std::to_string(++counter));
  write_fixture(file, data);
  std::vector<std::string> args = {"-S", "-s", secret_key_file.string(), "-m", file.string()};
  if (legacy) args.push_back("-l");
  if (!trusted_comment.empty()) args.insert(args.end(), {"-t", trusted_comment});
  run_tool("minisign", args);
  return to_base64(read_fixture(file.string() + ".minisig"));
}

std::string to_base64(std::string_view bytes) {
  // The encoded length counts the terminating NUL: 3 bytes give 5, which is four characters plus
  // the NUL.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string from_base64(std::string_view text) {
  // Decoded data is never longer than its Base64 text, so text.size() bytes suffice; newlines in
  // the text are skipped.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), "\n",
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  bytes.resize(length);
  return bytes;
}

}  // namespace brimvale::testing

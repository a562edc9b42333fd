// Test fixtures of the self-update: a certificate authority and a server
// certificate for 127.0.0.1 made with the openssl program, a small HTTPS
// server (OpenSSL) on a claimed loopback port whose routes write any bytes
// they like (odd status lines and headers, truncated or stalled bodies), and
// a throwaway minisign key pair made with the minisign program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "port_range.h"

namespace brimvale::testing {

// Runs a program to its end; fails the test (and answers false) when it
// does not exit 0.
bool run_tool(const std::string& program, const std::vector<std::string>& args);

struct TestCertificateAuthority {
  std::filesystem::path authority_pem;
  std::filesystem::path server_pem;
  std::filesystem::path server_key;
  // Makes all three in `dir`.
  static TestCertificateAuthority create(const std::filesystem::path& dir);
};

class TlsTestServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::optional<std::string> header(std::string_view lower_name) const;
  };
  // One accepted connection; the handler writes the whole reply.
  class Connection {
   public:
    virtual ~Connection() = default;
    virtual bool write(std::string_view bytes) = 0;
    // Blocks until the server shuts down: a body that never ends.
    virtual void hold_until_shutdown() = 0;
  };
  using Handler = std::function<void(Connection&, const Request&)>;

  explicit TlsTestServer(const TestCertificateAuthority& authority);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return ports_->low(); }
  // "https://127.0.0.1:{port}{path}".
  std::string url(std::string_view path) const;

  void route(const std::string& path, Handler handler);
  // A plain reply with Content-Length and the extra header lines.
  void serve(const std::string& path, int status, std::string body, std::string extra_headers = "");
  // A reply written exactly as given.
  void serve_raw(const std::string& path, std::string reply);

  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<PortRange> ports_;
  std::unique_ptr<Impl> impl_;
};

// A minisign key pair in `dir`, made without a password.
struct MinisignKeys {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;
  static MinisignKeys create(const std::filesystem::path& dir);
  // Base64 of the public-key file: the form of the configuration's pubkey.
  std::string public_key_setting() const;
  // Base64 of the .minisig file the tool writes for `data` (legacy: "Ed").
  std::string sign(const std::string& data, bool legacy = false, const std::string& trusted_comment = "") const;
};

std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);

}  // namespace brimvale::testing

#pragma once
// Test fixtures of the updater: an HTTPS server on 127.0.0.1 with a
// certificate authority of its own, and minisign key pairs that sign like
// minisign does. Everything is made with OpenSSL when the test runs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "updater/manifest.hpp"

namespace quillvane::test {

// One answer of the fixture server.
struct Route {
  Route(int status = 200, std::string body = {}, std::string location = {}, bool announce_length = true,
        size_t send_only = std::string::npos)
      : status(status),
        body(std::move(body)),
        location(std::move(location)),
        announce_length(announce_length),
        send_only(send_only) {}
  int status;
  std::string body;
  std::string location;  // sent as Location (redirects)
  bool announce_length;  // Content-Length, else the end of the connection ends the body
  size_t send_only;      // close after this many bytes of the body
};

class HttpsFixture {
 public:
  // Writes the authority's certificate into `dir`; listens at once.
  explicit HttpsFixture(const std::filesystem::path& dir);
  ~HttpsFixture();
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  void route(const std::string& path, Route r);
  std::string url(const std::string& path) const;
  const std::string& ca_file() const { return ca_file_; }
  int hits(const std::string& path) const;

 private:
  void serve();
  void answer(void* ssl);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::string ca_file_;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  bool stop_ = false;
  std::thread thread_;
};

// An Ed25519 key pair in minisign's shape.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The configured form: the base64 text of the public-key file.
  std::string public_key() const;
  // A signature file of `data` with `trusted_comment`. `algorithm` "ED"
  // signs the BLAKE2b-512 digest, "Ed" the bytes themselves.
  std::string sign(const std::string& data, const std::string& trusted_comment,
                   const std::string& algorithm = "ED") const;
  void use_key_id_of(const SigningKey& other);

 private:
  void* pkey_;
  uint8_t key_id_[8];
};

std::string base64(const std::string& bytes);
// "version:{v}\tplatform:{p}" as the packaging step writes it.
std::string trusted_comment(const std::string& version,
                            const std::string& platform = std::string(updater::platform_key()));

}  // namespace quillvane::test

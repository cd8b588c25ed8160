/*
 * Runs a small HTTPS server on a thread of its own and makes minisign keys and signatures, so that
 * a test can choose exactly what a client receives. The HttpsFixture constructor creates an
 * authority and a server certificate, writes the authority's to a file for clients to trust, and
 * starts the thread last. From then on the test thread sets routes and reads hit counts while the
 * server thread answers, and one mutex guards the routes, the counts and the stop flag they share.
 * SigningKey is independent of the server and only turns bytes into key and signature text.
 */
#include "fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace quillvane::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fixture: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" and "keyid" are computed from these two certificates, so the subject needs its public
  // key, and the issuer its own key identifier, before this runs.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the local extension is freed here. The -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* make_cert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day ahead, in seconds, so a small clock difference does no
  // harm.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // Copies the name, so the subject entry must already be in place. Without an issuer the
  // certificate names itself and is signed with its own key.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : cert;
  if (!issuer) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Clients connect by address, and an address is matched against an IP entry here, not a DNS
    // name.
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers every field set above. The call returns the
  // signature's length, or 0 on failure.
  check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign certificate");
  return cert;
}

// Repeats SSL_write until all bytes are taken, since one call may accept only a part. Empty data
// succeeds without a call.
bool write_all(SSL* ssl, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const int n = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Keeps OpenSSL types out of the header. SSL_CTX_free accepts null, so a Tls whose context was
// never made can be destroyed too.
struct HttpsFixture::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpsFixture::HttpsFixture(const std::filesystem::path& dir) : tls_(std::make_unique<Tls>()) {
  // A client that hangs up early must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* server_key = EVP_EC_gen("P-256");
  check(ca_key && server_key, "keys");
  X509* ca = make_cert(ca_key, "Quillvane test authority", nullptr, nullptr, 1);
  X509* server = make_cert(server_key, "127.0.0.1", ca, ca_key, 2);
  ca_file_ = (dir / "fixture-ca.pem").string();
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  check(f != nullptr, "CA file");
  PEM_write_X509(f, ca);
  std::fclose(f);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx, server) == 1 &&
            SSL_CTX_use_PrivateKey(tls_->ctx, server_key) == 1,
        "server context");
  // The context holds its own references to the server certificate and key, so these can go. The
  // authority is no longer needed either: clients read it from the file.
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(server_key);
  EVP_PKEY_free(ca_key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one and getsockname below reads it back. Fixtures
  // can therefore run side by side.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  check(listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listen_fd_, 16) == 0 && ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0,
        "listen");
  port_ = ntohs(addr.sin_port);
  // Started last because serve() uses the context and the socket. Clients may connect even before
  // it runs, as the socket already listens and queues them.
  thread_ = std::thread([this] { serve(); });
}

HttpsFixture::~HttpsFixture() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The loop sees the flag after its current wait or connection. The socket is closed only after
  // the join, so the thread never polls a closed descriptor.
  thread_.join();
  ::close(listen_fd_);
}

// Replaces an earlier route of the same path, also while the server runs. The hit count of the
// path goes on.
void HttpsFixture::route(const std::string& path, Route r) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(r);
}

std::string HttpsFixture::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Counts requests with and without a route. A request is counted before its answer is sent, so a
// client that has its answer finds it included.
int HttpsFixture::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

// One connection at a time; a poll with a short wait lets the destructor
// stop the loop.
void HttpsFixture::serve() {
  while (true) {
    {
      // Held only for this look at the flag, so that route() and hits() need not wait for a poll
      // or a connection.
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one by one, so a silent client would otherwise block the loop, and
    // with it the destructor's join, for good.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) answer(ssl);
    SSL_free(ssl);
    ::close(fd);
  }
}

void HttpsFixture::answer(void* handle) {
  SSL* ssl = static_cast<SSL*>(handle);
  std::string head;
  char buffer[4096];
  // Stops at the blank line that ends the request head, or at 64 KiB. A request body is not waited
  // for.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t space = head.find(' ');
  const size_t end = head.find(' ', space + 1);
  if (space == std::string::npos || end == std::string::npos) return;
  // For "GET /pkg HTTP/1.1" the spaces are at 3 and 8, which gives the 4 characters from 4 on:
  // "/pkg". A query string would be part of the path.
  const std::string path = head.substr(space + 1, end - space - 1);
  // Copied under the lock and sent without it, so a later route() cannot alter an answer on its
  // way.
  Route r;
  {
    std::lock_guard lock(mutex_);
    ++hits_[path];
    const auto it = routes_.find(path);
    if (it == routes_.end())
      r = Route{404, "not found"};
    else
      r = it->second;
  }
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Fixture\r\nConnection: close\r\n";
  if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
  // Announces the whole body even if send_only cuts it, so that the client can notice the missing
  // bytes.
  if (r.announce_length) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "\r\n";
  out += r.body.substr(0, r.send_only);
  if (write_all(ssl, out) && r.send_only == std::string::npos) SSL_shutdown(ssl);
  // A cut body ends without close_notify, as a dropped connection does.
}

SigningKey::SigningKey() {
  pkey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  check(pkey_ != nullptr, "Ed25519 key");
  check(RAND_bytes(key_id_, sizeof key_id_) == 1, "key id");
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

// Gives this key pair the id of another, so that its signatures pass a comparison of ids and fail
// only the cryptographic check.
void SigningKey::use_key_id_of(const SigningKey& other) { std::copy_n(other.key_id_, 8, key_id_); }

std::string SigningKey::public_key() const {
  uint8_t raw[32];
  size_t size = sizeof raw;
  check(EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(pkey_), raw, &size) == 1, "raw key");
  // Algorithm, key id and key make 2 + 8 + 32 = 42 bytes, which is 56 characters of base64.
  std::string line = "Ed" + std::string(reinterpret_cast<const char*>(key_id_), 8) +
                     std::string(reinterpret_cast<const char*>(raw), 32);
  char id[17];
  // Prints the id from its last byte to its first. Each call writes two digits and a NUL that the
  // next one overwrites, hence 17 bytes.
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", key_id_[7 - i]);
  return base64("untrusted comment: minisign public key " + std::string(id, 16) + "\n" + base64(line) + "\n");
}

namespace {
std::string ed25519(EVP_PKEY* key, const std::string& message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  uint8_t sig[64];
  size_t size = sizeof sig;
  // The digest is null because Ed25519 does its own hashing and takes the message in one call.
  check(ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const uint8_t*>(message.data()), message.size()) == 1,
        "Ed25519 signature");
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<const char*>(sig), size);
}
}  // namespace

std::string SigningKey::sign(const std::string& data, const std::string& trusted_comment,
                             const std::string& algorithm) const {
  auto* key = static_cast<EVP_PKEY*>(pkey_);
  std::string signed_bytes = data;
  if (algorithm == "ED") {
    uint8_t digest[64];
    unsigned int size = 0;
    check(EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) == 1, "BLAKE2b");
    signed_bytes.assign(reinterpret_cast<const char*>(digest), size);
  }
  const std::string sig = ed25519(key, signed_bytes);
  // The second signature covers the first one plus the comment, so neither a changed comment nor
  // one moved from another signature verifies.
  const std::string global = ed25519(key, sig + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         base64(algorithm + std::string(reinterpret_cast<const char*>(key_id_), 8) + sig) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n";
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 4 bytes need 4 * 2 + 1 = 9. The count it returns leaves out the NUL, and resize drops
  // it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string trusted_comment(const std::string& version, const std::string& platform) {
  return "timestamp:1765886400\tversion:" + version + "\tplatform:" + platform;
}

}  // namespace quillvane::test

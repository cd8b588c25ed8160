/*
 * Downloads one https address into memory with libcurl, bounded by the caller's byte limit, and
 * turns every failure into a message. https_get sets up a handle and runs the transfer on the
 * calling thread, while libcurl hands each piece of the body to on_body. The two share a Transfer
 * on https_get's stack, which collects the body and remembers why a piece was refused. Progress
 * callbacks run inside that same call, and the body is returned only after the status and length
 * checks pass.
 */
#include "updater/fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/version.hpp"

namespace quillvane::updater {
namespace {

struct Transfer {
  std::string body;
  uint64_t max_bytes = 0;
  bool too_large = false;
  bool started = false;
  const FetchProgress* progress = nullptr;
  CURL* curl = nullptr;

  // Reports the start at most once, with the announced length, or nullopt when libcurl gives -1
  // for unknown. It waits for the first accepted piece because the response headers have been read
  // by then.
  void start() {
    if (started) return;
    started = true;
    if (!progress || !progress->started) return;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    progress->started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never grows past the limit, while reaching it exactly is
  // allowed: with a limit of 10 and 8 bytes held, a piece of 2 is kept and one of 3 is refused.
  if (t->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->start();
  t->body.append(data, n);
  if (n > 0 && t->progress && t->progress->chunk) t->progress->chunk(n);
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Whole multiples of 1048576 read as MiB, so 5242880 gives "5 MiB", while 1500000 stays "1500000
// bytes" rather than being rounded.
std::string size_text(uint64_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] + 32) : url[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

Result<std::string> https_get(const std::string& url, const FetchOptions& options, const FetchProgress* progress) {
  if (!is_https_url(url)) return err("Only https addresses are fetched, not " + url);
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return err("The download could not be set up");
  CURL* c = curl.get();
  Transfer t;
  t.max_bytes = options.max_bytes;
  t.progress = progress;
  t.curl = c;
  char error[CURL_ERROR_SIZE] = {};
  const std::string agent = "Quillvane/" + std::string(base::kVersion);
  // The chain stops at the first option libcurl refuses, and nothing is then fetched, so a
  // transfer can't run without its certificate checks or its https-only redirects.
  bool set = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L) == CURLE_OK &&
             // A server that stops sending ends the download instead of
             // holding it (and the page's prompt) forever.
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  if (set && !options.ca_file.empty()) set = curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str()) == CURLE_OK;
  if (!set) return err("The download could not be set up");

  const CURLcode rc = curl_easy_perform(c);
  // Tested before the result code, because a refusal by on_body comes back as a write error and
  // would otherwise be reported as an unreachable server.
  if (t.too_large) return err("The download is larger than " + size_text(options.max_bytes));
  if (rc == CURLE_PARTIAL_FILE) return err("The download was cut short");
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return err("The update server answered HTTP " + std::to_string(status));
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) return err("The update server redirected to an address that is not https");
  if (rc != CURLE_OK)
    return err("The update server could not be reached: " + std::string(error[0] ? error : curl_easy_strerror(rc)));
  // CURLOPT_FAILONERROR only catches statuses from 400 up; a 304, for example, gets this far and
  // is refused here.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return err("The update server answered HTTP " + std::to_string(status));
  // The length the server announced is the length of the body it meant.
  curl_off_t length = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0 &&
      static_cast<uint64_t>(length) != t.body.size())
    return err("The download was cut short");
  // An empty body may never reach on_body, so the start is reported here; after any accepted piece
  // this does nothing.
  t.start();
  return std::move(t.body);
}

}  // namespace quillvane::updater

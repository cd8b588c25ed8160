#pragma once
// HTTPS downloads with libcurl: https only, also on every redirect, the
// server's certificate checked against the system's store (or the given
// authority file) and its name against the address. Any thread may call;
// the call blocks until the download has ended.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quillvane::updater {

struct FetchOptions {
  // Empty: the system's certificate store. Tests pass their own authority.
  std::string ca_file;
  uint64_t max_bytes = 1 << 20;  // a longer body is refused
};

struct FetchProgress {
  // Once, when the body begins (or ends empty): its announced size, if any.
  std::function<void(std::optional<uint64_t>)> started;
  std::function<void(uint64_t)> chunk;  // bytes that just arrived
};

// Whether the address begins with "https://" (any case) and has more.
bool is_https_url(std::string_view url);

// The body of a 2xx answer. A body shorter than announced, a refused
// redirect, an untrusted certificate or an HTTP error fails with its text.
Result<std::string> https_get(const std::string& url, const FetchOptions& options,
                              const FetchProgress* progress = nullptr);

}  // namespace quillvane::updater

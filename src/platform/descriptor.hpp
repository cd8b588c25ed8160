#pragma once
// The one holder of a file descriptor, and the one loop that writes all of a
// buffer to one. No OS type appears here.
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace quillvane::platform {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `data`, going on after a short write or EINTR; 0 or the
// errno that stopped it. `written` (when given) gets what did go out.
int write_all_fd(int fd, std::string_view data, size_t* written = nullptr);

// An anonymous file in memory holding `data` and then a NUL byte, sealed
// against any change of its content or size, so another process handed the
// descriptor can map it and trust what it reads. `name` only labels it.
Result<UniqueFd> sealed_memory_file(const char* name, std::string_view data);
// The same holding the pieces one after the other, then the NUL.
Result<UniqueFd> sealed_memory_file(const char* name, std::span<const std::string_view> pieces);

// Whether the descriptor is such a file: sealed against shrinking and
// writing, so a mapping of it stays whole and unchanged while it is read.
bool is_sealed_memory_file(int fd);

}  // namespace quillvane::platform

#pragma once
// The file-system seams of the descriptor-based calls, for the finder tests.
#include <map>
#include <mutex>
#include <string>

namespace quillvane::test {

// Counts the opens of files for hashing, by file name, while it lives.
class OpenCounter {
 public:
  OpenCounter();
  ~OpenCounter();
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  int opens(const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::string, int> opens_;
};

// Off: paths resolve component by component, as without openat2.
void use_openat2(bool enabled);

}  // namespace quillvane::test

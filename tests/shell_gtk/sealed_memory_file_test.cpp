// The sealed file in memory that carries a large reply to the web process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/descriptor.hpp"

namespace quillvane::platform {
namespace {

TEST(SealedMemoryFile, HoldsTheBytesAndANulAndRefusesEveryChange) {
  // Empty, small and 3 MiB contents; the last spans many pages.
  for (const std::string& data : {std::string(), std::string("{\"a\":1}"), std::string(3 << 20, 'x')}) {
    auto file = sealed_memory_file("test", data);
    ASSERT_TRUE(file) << file.error();
    const int fd = file->get();
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // The extra byte is the closing NUL. It also gives an empty text a size of 1, without which
    // the mapping below would fail, as a length of 0 cannot be mapped.
    ASSERT_EQ(size, static_cast<off_t>(data.size() + 1));
    void* at = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(at, MAP_FAILED);
    const char* text = static_cast<const char*>(at);
    EXPECT_EQ(std::string(text, data.size()), data);
    EXPECT_EQ(text[data.size()], '\0');
    ::munmap(at, static_cast<size_t>(size));

    // No writer, grower or shrinker, and no seal can be taken off.
    EXPECT_EQ(::fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    EXPECT_EQ(::pwrite(fd, "y", 1, 0), -1);
    EXPECT_NE(::ftruncate(fd, 0), 0);
    EXPECT_NE(::ftruncate(fd, size + 10), 0);
    // A shared writable mapping would change the file without any write call, so the seal has to
    // refuse it as well.
    EXPECT_EQ(::mmap(nullptr, 1, PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  }
}

TEST(SealedMemoryFile, JoinsPiecesAndIsKnownSealed) {
  const std::string big(1 << 20, 'b');
  // No pieces at all and empty pieces both give a file of just the NUL.
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {"", ""}, {"{\"a\":", "", "[1,2]", "}"}, {"x", big, "y"}};
  for (const auto& pieces : cases) {
    std::string want;
    for (std::string_view p : pieces) want.append(p);
    auto file = sealed_memory_file("test", pieces);
    ASSERT_TRUE(file) << file.error();
    const off_t size = ::lseek(file->get(), 0, SEEK_END);
    ASSERT_EQ(size, static_cast<off_t>(want.size() + 1));
    // Filled with '?' so that a byte that was not read cannot pass for the closing NUL.
    std::string got(static_cast<size_t>(size), '?');
    ASSERT_EQ(::pread(file->get(), got.data(), got.size(), 0), size);
    EXPECT_EQ(got, want + '\0');
    EXPECT_TRUE(is_sealed_memory_file(file->get()));
  }
  // A file in memory that could still shrink under a reader is not one.
  UniqueFd open(::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_TRUE(open.valid());
  EXPECT_FALSE(is_sealed_memory_file(open.get()));
  // The write seal alone is not enough: the file can still be cut short, and a reader that has it
  // mapped would then fault on the lost pages.
  ASSERT_EQ(::fcntl(open.get(), F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_FALSE(is_sealed_memory_file(open.get()));
}

}  // namespace
}  // namespace quillvane::platform

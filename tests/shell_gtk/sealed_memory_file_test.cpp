// The sealed file in memory that carries a large reply to the web process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/descriptor.hpp"

namespace quillvane::platform {
namespace {

TEST(SealedMemoryFile, HoldsTheBytesAndANulAndRefusesEveryChange) {
  for (const std::string& data : {std::string(), std::string("{\"a\":1}"), std::string(3 << 20, 'x')}) {
    auto file = sealed_memory_file("test", data);
    ASSERT_TRUE(file) << file.error();
    const int fd = file->get();
    const off_t size = ::lseek(fd, 0, SEEK_END);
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
    EXPECT_EQ(::mmap(nullptr, 1, PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  }
}

}  // namespace
}  // namespace quillvane::platform

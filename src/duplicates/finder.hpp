#pragma once
// The duplicate finder: groups of files with identical content in the cached
// scan of one drive. Files are grouped by recorded size, then by the SHA-256
// of their first 16 KiB, and only then read whole, so that few bytes are read.
// Blocking; any thread that may wait (the hashing runs on the work pool).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/records.hpp"
#include "scanner/cache.hpp"

namespace quillvane::duplicates {

inline constexpr uint64_t kPrefixHashBytes = 16384;
inline constexpr size_t kHashBufferBytes = 65536;

// Holds the cache lock only while it walks the tree and copies candidates.
// Links of one file (same device and inode, read from the opened
// descriptor) count as one file: the first in the walk's order stays a
// candidate, the others leave the search. A file read whole that no longer
// has its recorded size leaves it too.
// Errors: "Invalid drive letter: {}", "cache lock poisoned",
// "No scan cached for drive {}:". Saves the report as the drive's saved
// report; a failed save is ignored. On the drive's key, or on its text read
// first.
Result<records::DuplicateReport> find_duplicates_in_cache(scanner::ScannerState& state, const scanner::DriveKey& drive,
                                                          uint64_t min_size, uint64_t limit_groups,
                                                          bool include_system);
Result<records::DuplicateReport> find_duplicates_in_cache(scanner::ScannerState& state, std::string_view drive,
                                                          uint64_t min_size, uint64_t limit_groups,
                                                          bool include_system);

// Digests as 64 lower-case hex digits; none when the file cannot be opened
// or read. `path` is a scanned drive path ("C:/a/b"): it is resolved from the
// drive's mount point without following any link or crossing a mount, and
// anything that is not a regular file (a fifo, a device, a link put in the
// file's place since the scan) counts as unreadable; opening never blocks.
// The prefix covers the first min(size, 16384) bytes of the recorded size.
// The whole file is read only while it holds exactly the recorded `size`:
// one that grew or shrank since the scan has none, and is read no further
// than one byte past `size`.
std::optional<std::string> partial_file_hash(std::string_view path, uint64_t size);
std::optional<std::string> full_file_hash(std::string_view path, uint64_t size);

// The bytes every search's reads of files have returned so far.
uint64_t bytes_read_for_testing();

}  // namespace quillvane::duplicates

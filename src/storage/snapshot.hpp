#pragma once
// Snapshots on disk: per drive "{key}.snapshot" (zstd-compressed positional
// MessagePack of the full scan) and "{key}.meta.json", in the local data
// folder's "snapshots". Saves of one drive are serialised; files are replaced
// by rename, so a reader never meets a torn file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "scanner/records.hpp"

namespace quillvane::storage {

std::filesystem::path snapshots_dir();
std::filesystem::path snapshot_file_path(std::string_view key);
std::filesystem::path snapshot_meta_path(std::string_view key);

// Only a key of one letter A to Z names files; any other answers
// "Invalid drive letter: {}" and touches nothing.
Status save_snapshot_file(std::string_view key, const scanner::ScanResult& scan);
// None when the drive has no snapshot (or the key is not a letter).
Result<std::optional<scanner::ScanResult>> load_snapshot_file(std::string_view key);
std::optional<scanner::SnapshotMeta> read_snapshot_meta(std::string_view key);

void backfill_allocated_sizes(scanner::FolderEntry& folder);

// Parses the metadata JSON; refuses repeated keys and non-integers.
std::optional<scanner::SnapshotMeta> parse_snapshot_meta(std::string_view json);

// Decompresses one zstd stream, failing once the output passes `limit`.
Result<std::string> decompress_bounded(std::string_view compressed, uint64_t limit);
Result<std::string> compress_zstd(std::string_view data);
// The default limit: a share of the machine's memory.
uint64_t decompressed_snapshot_limit();
void set_decompressed_snapshot_limit_for_testing(uint64_t limit);

}  // namespace quillvane::storage

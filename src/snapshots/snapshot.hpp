#pragma once
// Snapshots on disk: per drive "{key}.snapshot" (zstd-compressed positional
// MessagePack of the full scan) and "{key}.meta.json", in the local data
// folder's "snapshots". Saves of one drive are serialised; files are replaced
// by rename, so a reader never meets a torn file. A snapshot is encoded
// straight into the compressor and decoded straight from the decompressor:
// neither side holds the decompressed stream whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/msgpack.hpp"
#include "records/records.hpp"

namespace quillvane::snapshots {

std::filesystem::path snapshots_dir();
std::filesystem::path snapshot_file_path(std::string_view key);
std::filesystem::path snapshot_meta_path(std::string_view key);

// Only a key of one letter A to Z names files; any other answers
// "Invalid drive letter: {}" and touches nothing.
Status save_snapshot_file(std::string_view key, const records::ScanResult& scan);
// None when the drive has no snapshot (or the key is not a letter).
// `memory_used`, when given, gets what the decoded records take.
Result<std::optional<records::ScanResult>> load_snapshot_file(std::string_view key, uint64_t* memory_used = nullptr);
std::optional<records::SnapshotMeta> read_snapshot_meta(std::string_view key);

void backfill_allocated_sizes(records::FolderEntry& folder);

// Parses the metadata JSON; refuses repeated keys and non-integers.
std::optional<records::SnapshotMeta> parse_snapshot_meta(std::string_view json);

// Decompresses a zstd stream into one buffer, failing ("Snapshot is too
// large: ...") once the output would pass `limit`; the size the frames
// record is checked, never trusted to size the buffer.
Result<std::string> decompress_bounded(std::string_view compressed, uint64_t limit);
// One frame at level 3 that ends with the content's checksum, as every
// stored file is written.
Result<std::string> compress_zstd(std::string_view data);
// What loading a stored file may take in all, the decompressed stream and the
// decoded records together: a quarter of the memory (the physical memory, or
// the process's address-space limit when that is lower).
uint64_t snapshot_memory_limit();
void set_snapshot_memory_limit_for_testing(uint64_t limit);

// The text of no reply built from a tree or a report passes this.
inline constexpr uint64_t kMaxReplyBytes = uint64_t{512} << 20;
// Whether a reply of `bytes` of text may be built by a command that already
// holds `held` bytes of loaded records: the text within kMaxReplyBytes (or
// the lower cap in QUILLVANE_REPLY_LIMIT_BYTES, which tests set), and the
// text with the copy it is written from (counted as much again) within what
// the memory bound of stored files leaves beside `held`.
bool reply_fits(uint64_t bytes, uint64_t held = 0);
// Called with the bytes written so far after every piece a save writes into
// its new file (a test stops a save part-way with it); null for none.
using SnapshotWriteHook = std::function<void(uint64_t written)>;
void set_snapshot_write_hook_for_testing(SnapshotWriteHook* hook);

// A save encodes runs of siblings of about this many entries on the work
// pool's threads, splitting only folders of more; nullopt restores the
// default. Tests make it small to split a small tree everywhere.
void set_snapshot_chunk_entries_for_testing(std::optional<uint64_t> entries);

// Reads a stored zstd file of MessagePack with `read`, the file and its
// decompressed stream a window at a time, everything the decoding holds
// within snapshot_memory_limit(), each block counted as the allocator holds
// it. A file whose input yields nothing for more than 1 MiB, or whose
// content fails its checksum, is damaged ("Snapshot is damaged: ...").
// False when the file is not there; the reader's or the stream's error
// otherwise. `memory_used` as for load_snapshot_file.
Result<bool> load_stored_file(const std::string& path, const std::function<Status(records::MsgpackDecoder&)>& read,
                              uint64_t* memory_used = nullptr);
// The most the last load's decoding held, by its own count.
uint64_t last_load_memory_peak_for_testing();
// The bytes of its file the last load read.
uint64_t last_load_input_bytes_for_testing();

// A .meta.json file holds a few numbers: one larger than this is damaged.
inline constexpr uint64_t kMaxMetaBytes = uint64_t{64} << 10;

}  // namespace quillvane::snapshots

#include "snapshots/snapshot.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data_dirs.hpp"
#include "platform/allocator.hpp"
#include "platform/files.hpp"
#include "records/fields.hpp"
#include "records/flat_json_read.hpp"
#include "records/json.hpp"
#include "records/msgpack.hpp"

namespace quillvane::snapshots {

using records::FolderEntry;
using records::ScanResult;
using records::SnapshotMeta;

namespace {

// Every stored file is one frame at level 3 that ends with its content's
// checksum, so a damaged byte is told from another tree.
Status set_frame_parameters(ZSTD_CCtx* cctx) {
  for (const auto& [param, value] : {std::pair{ZSTD_c_compressionLevel, 3}, std::pair{ZSTD_c_checksumFlag, 1}}) {
    const size_t r = ZSTD_CCtx_setParameter(cctx, param, value);
    if (ZSTD_isError(r)) return err(ZSTD_getErrorName(r));
  }
  return {};
}

bool is_letter_key(std::string_view key) { return key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z'; }

// One save at a time per drive: both files of a save belong together.
std::mutex& save_lock(char letter) {
  static std::array<std::mutex, 26> locks;
  return locks[static_cast<size_t>(letter - 'A')];
}

std::atomic<uint64_t> g_limit_override{0};

std::atomic<SnapshotWriteHook*> g_write_hook{nullptr};

constexpr size_t kJobBytes = size_t{1} << 20;
// The file goes to the disk while the rest is encoded, in steps of this
// many compressed bytes, so the final sync waits only for the last of it.
constexpr uint64_t kWritebackBytes = uint64_t{4} << 20;

// One zstd frame at level 3, compressed on several threads, written piece by
// piece into the new file.
class FrameWriter {
 public:
  explicit FrameWriter(platform::AtomicFileWriter& file) : file_(file), out_(ZSTD_CStreamOutSize(), '\0') {}
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  ~FrameWriter() { ZSTD_freeCCtx(cctx_); }

  Status start() {
    if (!cctx_) return err("Could not create the zstd compressor");
    if (auto st = set_frame_parameters(cctx_); !st) return st;
    // A library built without threads refuses these and compresses on ours.
    // The walk is over when the save runs, so every core this process may
    // use gets a worker; each holds a job's input and output, so small jobs
    // keep the save's memory a small share of the tree's.
    (void)ZSTD_CCtx_setParameter(cctx_, ZSTD_c_nbWorkers, static_cast<int>(platform::usable_cores()));
    (void)ZSTD_CCtx_setParameter(cctx_, ZSTD_c_jobSize, static_cast<int>(kJobBytes));
    // Jobs start afresh rather than reloading the end of the one before:
    // measured a tenth less compressor work, and no larger a file.
    (void)ZSTD_CCtx_setParameter(cctx_, ZSTD_c_overlapLog, 1);
    return {};
  }
  Status feed(std::string_view data, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    for (;;) {
      ZSTD_outBuffer ob{out_.data(), out_.size(), 0};
      const size_t left = ZSTD_compressStream2(cctx_, &ob, &in, mode);
      if (ZSTD_isError(left)) return err(ZSTD_getErrorName(left));
      if (ob.pos) {
        if (auto e = file_.write(std::string_view(out_.data(), ob.pos))) return err(*e);
        written_ += ob.pos;
        if (written_ - handed_to_disk_ >= kWritebackBytes) {
          file_.start_writeback();
          handed_to_disk_ = written_;
        }
        if (SnapshotWriteHook* hook = g_write_hook.load()) (*hook)(written_);
      }
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return {};
    }
  }

 private:
  platform::AtomicFileWriter& file_;
  ZSTD_CCtx* cctx_ = ZSTD_createCCtx();
  std::string out_;
  uint64_t written_ = 0;
  uint64_t handed_to_disk_ = 0;
};

// Runs of siblings of about this many entries (about 300 KiB of stream) are
// encoded apart; a folder of more is split into runs of its children.
constexpr uint64_t kChunkEntries = 2048;
std::atomic<uint64_t> g_chunk_entries{kChunkEntries};

uint64_t entries_of(const records::TreeNode& n) {
  if (n.is_file()) return 1;
  const FolderEntry& f = n.folder();
  return 1 + f.file_count + f.subfolder_count;
}

// The stream cut into its order: bytes the planning encodes (the heads and
// tails of split folders, the scan's own fields), and runs of siblings the
// workers encode.
struct Piece {
  std::string glue;
  const records::TreeNode* first = nullptr;
  size_t count = 0;
};

class Planner {
 public:
  explicit Planner(uint64_t chunk) : chunk_(chunk), encoder_(glue_) {}

  Status plan(const ScanResult& scan) {
    if (auto st = records::write_scan_result_head_msgpack(scan, encoder_); !st) return st;
    if (auto st = children(scan.root); !st) return st;
    if (auto st = records::write_scan_result_tail_msgpack(scan, encoder_); !st) return st;
    close_glue();
    return {};
  }
  std::vector<Piece> take() { return std::move(pieces_); }

 private:
  Status children(const FolderEntry& folder) {
    const records::TreeNode* nodes = folder.children.data();
    size_t begin = 0;
    uint64_t run = 0;
    for (size_t i = 0; i < folder.children.size(); ++i) {
      const uint64_t n = entries_of(nodes[i]);
      if (n <= chunk_ || nodes[i].is_file()) {
        if (run && run + n > chunk_) {
          add_run(nodes + begin, i - begin);
          begin = i;
          run = 0;
        }
        run += n;
        continue;
      }
      if (run) add_run(nodes + begin, i - begin);
      const FolderEntry& sub = nodes[i].folder();
      if (auto st = records::write_folder_node_head_msgpack(sub, encoder_); !st) return st;
      if (auto st = children(sub); !st) return st;
      if (auto st = records::write_folder_node_tail_msgpack(sub, encoder_); !st) return st;
      begin = i + 1;
      run = 0;
    }
    if (run) add_run(nodes + begin, folder.children.size() - begin);
    return {};
  }
  void close_glue() {
    if (glue_.empty()) return;
    pieces_.push_back(Piece{std::move(glue_), nullptr, 0});
    glue_.clear();
  }
  void add_run(const records::TreeNode* first, size_t count) {
    close_glue();
    pieces_.push_back(Piece{{}, first, count});
  }

  uint64_t chunk_;
  std::string glue_;
  records::MsgpackEncoder encoder_;
  std::vector<Piece> pieces_;
};

// The runs encoded on the work pool, a bounded number at a time, and fed to
// the compressor in the stream's order with the glue between them. A run is
// taken by whichever comes first, a worker or the feeding thread once it
// needs it, so the save goes on even with no worker free.
class ChunkedEncode {
 public:
  ChunkedEncode(std::vector<Piece> pieces, size_t in_flight)
      : pieces_(std::move(pieces)), slots_(pieces_.size()), in_flight_(std::max<size_t>(in_flight, 1)) {}
  ChunkedEncode(const ChunkedEncode&) = delete;
  ChunkedEncode& operator=(const ChunkedEncode&) = delete;
  ~ChunkedEncode() {
    // Runs still queued are claimed here and dropped; running ones finish.
    for (Slot& slot : slots_) {
      uint8_t pending = kPending;
      slot.state.compare_exchange_strong(pending, kDropped);
    }
    group_.wait();
  }

  Status run(FrameWriter& frame) {
    size_t next = 0;    // the first piece not yet handed out
    size_t queued = 0;  // runs handed out and not yet fed: those from i to next
    for (size_t i = 0; i < pieces_.size(); ++i) {
      for (; next < pieces_.size() && queued < in_flight_; ++next) {
        if (!pieces_[next].first) continue;
        ++queued;
        group_.run([this, next] { encode(next); });
      }
      Piece& piece = pieces_[i];
      if (!piece.first) {
        if (auto st = frame.feed(piece.glue, ZSTD_e_continue); !st) return st;
        std::string().swap(piece.glue);
        continue;
      }
      Slot& slot = slots_[i];
      encode(i);
      {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return slot.state.load() == kDone; });
      }
      --queued;
      if (!slot.status) return slot.status;
      if (auto st = frame.feed(slot.bytes, ZSTD_e_continue); !st) return st;
      // The run's buffer goes to a later run: buffers made and freed on
      // several threads grew the process by more than they held.
      slot.bytes.clear();
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(slot.bytes));
    }
    return frame.feed({}, ZSTD_e_end);
  }

 private:
  static constexpr uint8_t kPending = 0, kTaken = 1, kDone = 2, kDropped = 3;
  struct Slot {
    std::atomic<uint8_t> state{kPending};
    std::string bytes;
    Status status;
  };

  void encode(size_t i) {
    Slot& slot = slots_[i];
    uint8_t pending = kPending;
    if (!slot.state.compare_exchange_strong(pending, kTaken)) return;
    const Piece& piece = pieces_[i];
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        slot.bytes = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    try {
      records::MsgpackEncoder encoder(slot.bytes);
      slot.status = records::write_tree_nodes_msgpack(piece.first, piece.count, encoder);
    } catch (const std::exception& e) {
      // Told as the save's failure rather than thrown on a pool thread.
      slot.status = err(std::string("Could not encode the snapshot: ") + e.what());
    }
    {
      std::lock_guard lock(mutex_);
      slot.state.store(kDone);
    }
    done_.notify_all();
  }

  std::vector<Piece> pieces_;
  std::vector<Slot> slots_;
  size_t in_flight_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::string> spare_;
  oneapi::tbb::task_group group_;
};

}  // namespace

void set_snapshot_chunk_entries_for_testing(std::optional<uint64_t> entries) {
  g_chunk_entries.store(entries.value_or(kChunkEntries));
}

std::filesystem::path snapshots_dir() {
  auto dir = app::local_data_dir() / "snapshots";
  platform::make_dirs(dir.string(), 0700);
  return dir;
}

std::filesystem::path snapshot_file_path(std::string_view key) {
  return snapshots_dir() / (std::string(key) + ".snapshot");
}

std::filesystem::path snapshot_meta_path(std::string_view key) {
  return snapshots_dir() / (std::string(key) + ".meta.json");
}

uint64_t snapshot_memory_limit() {
  if (const uint64_t o = g_limit_override.load()) return o;
  // A quarter keeps a crafted or damaged file from taking the machine down.
  return platform::usable_memory_bytes() / 4;
}

void set_snapshot_memory_limit_for_testing(uint64_t limit) { g_limit_override.store(limit); }

bool reply_fits(uint64_t bytes, uint64_t held) {
  static const uint64_t cap = [] {
    uint64_t c = kMaxReplyBytes;
    if (const auto text = platform::env("QUILLVANE_REPLY_LIMIT_BYTES")) {
      uint64_t v = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
      if (ec == std::errc() && end == text->data() + text->size()) c = std::min(c, v);
    }
    return c;
  }();
  const uint64_t bound = snapshot_memory_limit();
  const uint64_t room = bound > held ? bound - held : 0;
  return bytes <= cap && bytes <= room / 2;
}

namespace {
std::string too_large_text(uint64_t limit) {
  return "Snapshot is too large: loading it would take more than " + std::to_string(limit) + " bytes of memory";
}
}  // namespace

namespace {
// The sum of the sizes the frames record, or ZSTD_CONTENTSIZE_UNKNOWN /
// ZSTD_CONTENTSIZE_ERROR (a frame without it, or damaged).
uint64_t recorded_size(std::string_view data) {
  uint64_t total = 0;
  while (!data.empty()) {
    const unsigned long long one = ZSTD_getFrameContentSize(data.data(), data.size());
    if (one == ZSTD_CONTENTSIZE_ERROR || one == ZSTD_CONTENTSIZE_UNKNOWN) return one;
    const size_t frame = ZSTD_findFrameCompressedSize(data.data(), data.size());
    if (ZSTD_isError(frame) || frame == 0) return ZSTD_CONTENTSIZE_ERROR;
    if (one > UINT64_MAX - total) return ZSTD_CONTENTSIZE_ERROR;
    total += one;
    data.remove_prefix(frame);
  }
  return total;
}

// The largest decompression window (as a power of two) a load may give the
// decoder: a frame that asks for more than a quarter of the limit is
// refused before its window is made.
// (The library's default, 2^27, is its upper end; 2^10 its least.)
int window_log_max(uint64_t limit) {
  int log = 27;
  while (log > 10 && (uint64_t{1} << log) > limit / 4) --log;
  return log;
}

// A decompressor's failure as told: a frame whose window would not fit is
// too large, like any other content past the limit.
std::string zstd_error_text(size_t code, uint64_t limit) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge) return too_large_text(limit);
  if (ZSTD_getErrorCode(code) == ZSTD_error_checksum_wrong)
    return "Snapshot is damaged: its content does not match its checksum";
  return ZSTD_getErrorName(code);
}
}  // namespace

Result<std::string> compress_zstd(std::string_view data) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) return err("Could not create the zstd compressor");
  if (auto st = set_frame_parameters(cctx.get()); !st) return std::move(st).take_error();
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(n)) return err(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

Result<std::string> decompress_bounded(std::string_view compressed, uint64_t limit) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds) return err("Could not create the zstd decoder");
  (void)ZSTD_DCtx_setParameter(ds.get(), ZSTD_d_windowLogMax, window_log_max(limit));
  // The output grows by what really arrives: the size a frame records is
  // checked against it, never used to size it.
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::string out, scratch(ZSTD_DStreamOutSize(), '\0');
  size_t pending = compressed.empty() ? 0 : 1;  // 0 once a frame is complete
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer ob{scratch.data(), scratch.size(), 0};
    const size_t in_before = in.pos;
    pending = ZSTD_decompressStream(ds.get(), &ob, &in);
    if (ZSTD_isError(pending)) return err(zstd_error_text(pending, limit));
    if (ob.pos > limit - std::min<uint64_t>(limit, out.size())) return err(too_large_text(limit));
    out.append(scratch.data(), ob.pos);
    if (ob.pos == 0 && in.pos == in_before) break;
  }
  if (pending != 0) return err("The snapshot is incomplete: its zstd frame ends early");
  const uint64_t recorded = recorded_size(compressed);
  if (recorded != ZSTD_CONTENTSIZE_ERROR && recorded != ZSTD_CONTENTSIZE_UNKNOWN) {
    if (out.size() > recorded) return err("The snapshot is longer than its frames say");
    if (out.size() < recorded) return err("The snapshot is shorter than its frames say");
  }
  return out;
}

namespace {
// The decompressed bytes of a stored file, read from the file and
// decompressed a window at a time; refuses once they pass the memory limit.
// Holds one buffer of the file's bytes and the decompressor's own window,
// which the decoder counts (memory_bytes).
class ZstdFileSource final : public records::MsgpackSource {
 public:
  explicit ZstdFileSource(uint64_t limit) : ds_(ZSTD_createDStream()), limit_(limit) {}
  ZstdFileSource(const ZstdFileSource&) = delete;
  ZstdFileSource& operator=(const ZstdFileSource&) = delete;
  ~ZstdFileSource() override { ZSTD_freeDStream(ds_); }

  // Opens the file and reads its first piece. `missing` tells a file that
  // is not there.
  Status open(const std::string& path, bool& missing) {
    if (!ds_) return err("Could not create the zstd decoder");
    (void)ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, window_log_max(limit_));
    if (auto e = file_.open(path, &missing)) return err(*e);
    left_in_file_ = file_.size();
    std::string error;
    if (!fill(error)) return err(std::move(error));
    const unsigned long long recorded = ZSTD_getFrameContentSize(in_buf_.get(), in_.size);
    if (recorded != ZSTD_CONTENTSIZE_ERROR && recorded != ZSTD_CONTENTSIZE_UNKNOWN) recorded_ = recorded;
    return {};
  }
  // What the first frame says it holds; 0 when it does not say. Refused
  // when too large, never used to size anything.
  uint64_t recorded_size() const { return recorded_.value_or(0); }

  bool read(char* into, size_t room, size_t& got, std::string& error) override {
    ZSTD_outBuffer ob{into, room, 0};
    while (ob.pos < ob.size) {
      if (in_.pos == in_.size && !file_done_ && !fill(error)) return false;
      if (in_.pos == in_.size && file_done_ && pending_ == 0) break;  // every frame is complete
      const size_t out_before = ob.pos, in_before = in_.pos;
      pending_ = ZSTD_decompressStream(ds_, &ob, &in_);
      if (ZSTD_isError(pending_)) {
        error = zstd_error_text(pending_, limit_);
        return false;
      }
      if (ob.pos == out_before && in_.pos == in_before && (file_done_ || in_.pos < in_.size)) {
        error = "The snapshot is incomplete: its zstd frame ends early";
        return false;
      }
      if (!yields(ob.pos - out_before, in_.pos - in_before)) {
        error = "Snapshot is damaged: more than 1 MiB of its data decompresses to nothing";
        return false;
      }
    }
    got = ob.pos;
    if (produced_ > limit_) {
      error = too_large_text(limit_);
      return false;
    }
    return true;
  }
  // Bytes of the file read so far.
  uint64_t input_read() const { return input_read_; }
  uint64_t unread_hint() const override {
    // A generous compression ratio of what is still to be read; never more
    // than the frame says.
    const uint64_t by_input = (left_in_file_ + (in_.size - in_.pos)) * 32;
    if (recorded_) return std::min(by_input, *recorded_ > produced_ ? *recorded_ - produced_ : 0);
    return by_input;
  }
  uint64_t memory_bytes() const override {
    return platform::allocator_cost().held(kInBytes) + ZSTD_sizeof_DStream(ds_);
  }
  // Reads to the end of the last frame, keeping nothing.
  Status drain() {
    std::string scratch(ZSTD_DStreamOutSize(), '\0');
    for (;;) {
      size_t got = 0;
      std::string error;
      if (!read(scratch.data(), scratch.size(), got, error)) return err(std::move(error));
      if (got < scratch.size()) return {};
    }
  }

 private:
  // Reading costs time by what the file holds, not by how long it says it
  // is: a run of input that yields nothing (holes read as zeros are empty
  // blocks; skippable frames) or input beyond what a compressor could have
  // made of the output is damage, not data.
  bool yields(size_t out, size_t in) {
    produced_ += out;
    consumed_ += in;
    idle_ = out ? 0 : idle_ + in;
    return idle_ <= kIdleInput && consumed_ <= produced_ + produced_ / 1024 + kIdleInput;
  }

  // The next piece of the file into the input buffer.
  bool fill(std::string& error) {
    size_t got = 0;
    if (auto e = file_.read(in_buf_.get(), kInBytes, got)) {
      error = std::move(*e);
      return false;
    }
    input_read_ += got;
    in_ = ZSTD_inBuffer{in_buf_.get(), got, 0};
    left_in_file_ -= std::min<uint64_t>(left_in_file_, got);
    if (got == 0) file_done_ = true;
    return true;
  }

  static constexpr size_t kInBytes = size_t{128} << 10;
  static constexpr uint64_t kIdleInput = uint64_t{1} << 20;
  ZSTD_DStream* ds_;
  platform::FileReader file_;
  std::unique_ptr<char[]> in_buf_{new char[kInBytes]};
  ZSTD_inBuffer in_{nullptr, 0, 0};
  uint64_t left_in_file_ = 0;
  bool file_done_ = false;
  uint64_t limit_;
  size_t pending_ = 0;
  uint64_t produced_ = 0;
  uint64_t consumed_ = 0;  // input the decompressor took
  uint64_t idle_ = 0;      // of it since the last output
  uint64_t input_read_ = 0;
  std::optional<uint64_t> recorded_;
};

std::atomic<uint64_t> g_last_load_peak{0};
std::atomic<uint64_t> g_last_load_input{0};
}  // namespace

uint64_t last_load_memory_peak_for_testing() { return g_last_load_peak.load(); }
uint64_t last_load_input_bytes_for_testing() { return g_last_load_input.load(); }

Result<bool> load_stored_file(const std::string& path, const std::function<Status(records::MsgpackDecoder&)>& read,
                              uint64_t* memory_used) {
  const uint64_t limit = snapshot_memory_limit();
  // Decompressed and decoded as one stream: the records are built as the
  // bytes arrive, and neither the file nor its decompressed stream is ever
  // held whole.
  ZstdFileSource source(limit);
  struct Told {
    const ZstdFileSource& source;
    ~Told() { g_last_load_input.store(source.input_read()); }
  } told{source};
  bool missing = false;
  if (auto st = source.open(path, missing); !st) {
    if (missing) return false;
    return std::move(st).take_error();
  }
  if (source.recorded_size() > limit) return err(too_large_text(limit));
  records::MsgpackDecoder decoder(source);
  decoder.set_memory_budget(limit, too_large_text(limit));
  decoder.set_allocator_cost(platform::allocator_cost());
  Status read_status = read(decoder);
  g_last_load_peak.store(decoder.memory_peak());
  // Bytes after the value are not looked at, but the frame must be whole and
  // within the limit; a failure of the stream itself is the one reported, as
  // when the stream was decompressed before it was decoded. A file refused
  // for what it holds is not read on.
  const auto kind = decoder.error_kind();
  if (kind != records::MsgpackErrorKind::Source && kind != records::MsgpackErrorKind::MemoryLimit &&
      kind != records::MsgpackErrorKind::OutOfRange)
    if (auto st = source.drain(); !st) return std::move(st).take_error();
  if (!read_status) return std::move(read_status).take_error();
  if (memory_used) *memory_used = decoder.memory_used();
  return true;
}

void set_snapshot_write_hook_for_testing(SnapshotWriteHook* hook) { g_write_hook.store(hook); }

Status save_snapshot_file(std::string_view key, const ScanResult& scan) {
  if (!is_letter_key(key)) return err("Invalid drive letter: " + std::string(key));
  std::lock_guard lock(save_lock(key[0]));
  // What saves killed before their rename left behind goes first.
  platform::remove_stale_temporaries(snapshot_file_path(key).string());
  platform::remove_stale_temporaries(snapshot_meta_path(key).string());
  {
    // The scan's runs of siblings are encoded on several threads and fed to
    // the compressor in order, straight into a new file that replaces the
    // old one only once it is whole. A run a thread and two more in flight
    // keep the threads busy and the save's memory a small share of the tree's.
    Planner planner(g_chunk_entries.load());
    if (auto st = planner.plan(scan); !st) return st;
    platform::AtomicFileWriter file;
    if (auto e = file.open(snapshot_file_path(key).string())) return err(*e);
    FrameWriter frame(file);
    if (auto st = frame.start(); !st) return st;
    const auto threads = static_cast<size_t>(oneapi::tbb::this_task_arena::max_concurrency());
    ChunkedEncode chunks(planner.take(), threads + 2);
    if (auto st = chunks.run(frame); !st) return st;
    if (auto e = file.commit()) return err(*e);
  }
  SnapshotMeta meta;
  meta.saved_at = platform::unix_millis_now();
  meta.drive_total = scan.drive_total;
  meta.drive_used = scan.drive_used;
  meta.file_count = scan.root.file_count;
  meta.folder_count = scan.root.subfolder_count;
  std::string json;
  records::write_snapshot_meta_json(meta, json);
  if (auto e = platform::write_file_atomic(snapshot_meta_path(key).string(), json)) return err(*e);
  return {};
}

void backfill_allocated_sizes(FolderEntry& folder) {
  folder.allocated_size = folder.total_size;
  for (records::TreeNode& child : folder.children) {
    if (FolderEntry* sub = child.as_folder())
      backfill_allocated_sizes(*sub);
    else
      child.file().allocated_size = child.file().size;
  }
}

Result<std::optional<ScanResult>> load_snapshot_file(std::string_view key, uint64_t* memory_used) {
  if (!is_letter_key(key)) return std::optional<ScanResult>();
  std::optional<ScanResult> scan;
  auto loaded = load_stored_file(
      snapshot_file_path(key).string(),
      [&](records::MsgpackDecoder& d) {
        auto r = records::read_scan_result_msgpack(d);
        if (!r) return Status(std::move(r).take_error());
        scan = std::move(*r);
        return Status{};
      },
      memory_used);
  if (!loaded) return std::move(loaded).take_error();
  if (!*loaded) return std::optional<ScanResult>();
  ScanResult& result = *scan;
  if (!result.size_on_disk_measured) {
    backfill_allocated_sizes(result.root);
    for (auto& f : result.largest_files) f.allocated_size = f.size;
    for (auto& c : result.category_totals) c.allocated_size = c.total_size;
  }
  return scan;
}

// An object of its keys (others skipped, none repeated) or an array of its
// values, in the order of its field table; integers only, a signed field
// taking any integer it can hold.
std::optional<SnapshotMeta> parse_snapshot_meta(std::string_view json) {
  return records::read_flat_json<SnapshotMeta>(json);
}

std::optional<SnapshotMeta> read_snapshot_meta(std::string_view key) {
  if (!is_letter_key(key)) return std::nullopt;
  std::string text;
  // A file larger than metadata can be is damaged, and is not read.
  if (platform::read_file_whole(snapshot_meta_path(key).string(), text, nullptr, kMaxMetaBytes)) return std::nullopt;
  return parse_snapshot_meta(text);
}

}  // namespace quillvane::snapshots

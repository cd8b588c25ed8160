#pragma once
// Stored (MessagePack) form of the scan and duplicate records.
//
// Writers append the positional form only: every record is an array of all
// its fields in declaration order, integers and headers in their smallest
// form. Readers take that form, the keyed form (a map from field names or
// field numbers), binary values where arrays stand, and arrays that stop
// before a record's trailing defaulted fields. Our writer makes none of
// these others, but stored files are not only ours: a file written by an
// earlier version lacks the fields added since, and other writers of the
// same stored form key records by name or by number, or write lists of
// bytes as binary. docs/formats/snapshot.md describes the layout; the
// fields, their keys and defaults come from records/fields.hpp.
//
// A decoder reads one buffer that outlives it, or a source a window at a
// time; texts are copied into the records. Readers fail with the decoder's error text; `error_kind()` tells
// which kind of failure it was. Nothing here keeps state between calls or
// takes a lock. Builds with clang 14 (linked by the fuzz targets).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator_cost.hpp"
#include "base/result.hpp"
#include "records/records.hpp"

namespace quillvane::records {

// ---------------------------------------------------------------- writing

// Appends MessagePack values to a caller-owned buffer.
class MsgpackEncoder {
 public:
  explicit MsgpackEncoder(std::string& out) : out_(&out) {}

  // Streams instead of collecting: once the buffer holds `threshold` bytes
  // at the start of a record, `sink` is handed it to take away (it leaves
  // the buffer empty); a failing sink's text ends the writing. flush() hands
  // over what is left.
  using Sink = std::function<Status(std::string&)>;
  void set_sink(Sink sink, size_t threshold) {
    sink_ = std::move(sink);
    threshold_ = threshold;
  }
  Status flush() { return sink_ ? sink_(*out_) : Status{}; }

  void write_nil();
  void write_bool(bool v);
  void write_u64(uint64_t v);
  void write_i64(int64_t v);
  // Fail only for lengths no MessagePack header can hold (2^32 or more).
  Status write_text(std::string_view s);
  Status write_array_header(size_t count);

  std::string& buffer() const { return *out_; }

 private:
  void put(uint8_t b) { out_->push_back(static_cast<char>(b)); }
  // A marker and its big-endian value of `bytes` bytes.
  void put_marked(uint8_t marker, uint64_t v, int bytes);
  std::string* out_;
  Sink sink_;
  size_t threshold_ = 0;
};

Status write_scan_result_msgpack(const ScanResult& r, MsgpackEncoder& e);
Status write_folder_entry_msgpack(const FolderEntry& f, MsgpackEncoder& e);
Status write_tree_node_msgpack(const TreeNode& n, MsgpackEncoder& e);
// A scan's stream in pieces, for writers that encode its tree's runs of
// siblings apart: the head, every run of the root's children in turn, then
// the tail make the bytes of write_scan_result_msgpack. A folder node's head
// and tail go around its children the same way.
Status write_scan_result_head_msgpack(const ScanResult& r, MsgpackEncoder& e);
Status write_scan_result_tail_msgpack(const ScanResult& r, MsgpackEncoder& e);
Status write_folder_node_head_msgpack(const FolderEntry& f, MsgpackEncoder& e);
Status write_folder_node_tail_msgpack(const FolderEntry& f, MsgpackEncoder& e);
// `count` nodes of a children list, without the list's header.
Status write_tree_nodes_msgpack(const TreeNode* nodes, size_t count, MsgpackEncoder& e);
Status write_file_entry_msgpack(const FileEntry& f, MsgpackEncoder& e);
Status write_scan_error_msgpack(const ScanError& s, MsgpackEncoder& e);
Status write_category_total_msgpack(const CategoryTotal& c, MsgpackEncoder& e);
Status write_duplicate_group_msgpack(const DuplicateGroup& g, MsgpackEncoder& e);
Status write_duplicate_report_msgpack(const DuplicateReport& r, MsgpackEncoder& e);
Status write_saved_duplicates_msgpack(const SavedDuplicates& s, MsgpackEncoder& e);

// Single fields, positional form: the value alone.
Status write_opt_i64_field_msgpack(std::optional<int64_t> v, MsgpackEncoder& e);
Status write_bool_field_msgpack(bool v, MsgpackEncoder& e);

// ---------------------------------------------------------------- reading

enum class MsgpackErrorKind : uint8_t {
  None,
  EndOfData,       // input ends inside a marker, length, number or text
  Type,            // a MessagePack type the record, field or key does not take
  OutOfRange,      // an integer the field cannot hold; category index 9+; tag 2+
  Text,            // text bytes that are not UTF-8
  InvalidLength,   // positional record ends before its required fields
  LengthMismatch,  // positional record longer than its fields; category map not of 1 entry
  MissingField,    // keyed record lacks a required field
  DuplicateField,  // keyed record gives a field twice
  UnknownName,     // category name or tree-node tag not accepted
  DepthLimit,      // opening an array or map would use up the nesting budget
  ReservedMarker,  // 0xc1 where a value is expected
  MemoryLimit,     // the decoded values would take more memory than the budget allows
  Source,          // the stream the decoder reads from failed (its own text)
};

// Arrays and maps that may be open at once, plus one: a loader's decoder
// allows 1023 levels.
inline constexpr uint32_t kMsgpackNestingBudget = 1024;
// A declared list length never pre-sizes more than this many bytes of entries.
inline constexpr size_t kMsgpackPresizeBytes = size_t{1} << 20;

enum class MsgpackType : uint8_t { Nil, Bool, UInt, SInt, Float, Str, Bin, Array, Map, Ext };

// One marker with its header and, for strings, binaries and extensions, its
// payload (a view into the input). Array and map contents are not read.
struct MsgpackToken {
  MsgpackType type = MsgpackType::Nil;
  bool boolean = false;
  int8_t ext_type = 0;
  uint32_t length = 0;  // bytes of Str/Bin/Ext; elements of Array; entries of Map
  uint64_t u = 0;       // UInt
  int64_t i = 0;        // SInt: an integer stored in a signed form
  double f = 0;
  std::string_view bytes;
};

// Where a streaming decoder's bytes come from (a decompressor, say).
class MsgpackSource {
 public:
  virtual ~MsgpackSource() = default;
  // Fills `room` bytes at `into` unless the stream ends first; `got` tells
  // how many (0: the end). False, with `error` set, when the stream fails.
  virtual bool read(char* into, size_t room, size_t& got, std::string& error) = 0;
  // About how many bytes are still to come; bounds what declared list
  // lengths may pre-size.
  virtual uint64_t unread_hint() const = 0;
  // What the source itself holds (its buffers, a decompressor's window); a
  // decoder's memory budget counts it.
  virtual uint64_t memory_bytes() const { return 0; }
};

// The longest text a field keeps, and what the field is called in the
// refusal ("name": "Snapshot is damaged: a name of 2000 bytes, longer than
// 1024"). The default caps nothing.
struct MsgpackTextCap {
  uint64_t max = UINT64_MAX;
  std::string_view what;
};

// Cursor over MessagePack data: one buffer that outlives it, or a source
// read a window at a time. The record readers below use its low-level
// calls; each failing call stores the error and returns false.
class MsgpackDecoder {
 public:
  explicit MsgpackDecoder(std::string_view data, uint32_t nesting_budget = kMsgpackNestingBudget)
      : data_(data), budget_(nesting_budget) {}
  // `window_bytes`: how much is read from the source at a time.
  explicit MsgpackDecoder(MsgpackSource& source, uint32_t nesting_budget = kMsgpackNestingBudget,
                          size_t window_bytes = size_t{1} << 20)
      : budget_(nesting_budget), source_(&source), window_bytes_(window_bytes ? window_bytes : 1) {}

  size_t position() const { return static_cast<size_t>(base_) + pos_; }
  // Bytes at hand without reading the source.
  size_t remaining() const { return data_.size() - pos_; }
  // The texts of tokens read while a pin is held stay valid until the last
  // pin is let go: the window then moves to new memory instead of being
  // shifted. Pins nest.
  void pin() { ++pins_; }
  void unpin() {
    if (pins_ && --pins_ == 0) release_retired();
  }
  uint32_t nesting_budget() const { return budget_; }
  MsgpackErrorKind error_kind() const { return kind_; }
  const std::string& error_text() const { return error_; }
  Err take_error() { return Err{std::move(error_)}; }

  // Reads the next token; 0xc1 and a short input fail. A string, binary or
  // extension longer than `cap` is refused at its header, before its bytes
  // are read, and so is one that the memory budget could never hold.
  bool next(MsgpackToken& t, const MsgpackTextCap& cap = {});
  // Consumes a nil and returns true when the next marker is one.
  bool take_nil();
  // Reads and drops one complete value (or the contents of one just read);
  // the bytes of its texts are read past, never held, whatever their length.
  bool skip_value();
  bool skip_contents(const MsgpackToken& t);
  // Nesting budget: one unit per open array or map.
  bool enter();
  void leave() { ++budget_; }
  // Number of list entries of `entry_bytes` each worth reserving for a
  // declared count: at most kMsgpackPresizeBytes, and never more than the
  // unread input could back, counting what open lists already reserved.
  size_t claim_presize(uint64_t declared, size_t entry_bytes);
  void release_presize(size_t claimed) { presized_ -= claimed; }

  // Memory the decoding takes, counted before it is asked for: the decoded
  // values as they are built (records, their texts, the lists that hold
  // them), the windows read from the source and what the source holds.
  // Reading fails (MemoryLimit) with `text` once the count would pass
  // `bytes`. Unlimited unless set.
  void set_memory_budget(uint64_t bytes, std::string text) {
    memory_budget_ = bytes;
    memory_text_ = std::move(text);
  }
  // How each block the decoding asks the heap for is counted: by default
  // the bytes asked for; a loader gives the allocator's own cost
  // (platform::allocator_cost()), so the count is what the heap holds.
  void set_allocator_cost(const AllocatorCost& cost) { cost_ = cost; }
  // What the heap holds for a block of `request` bytes.
  uint64_t held(uint64_t request) const { return cost_.held(request); }
  uint64_t held_string(uint64_t length) const { return cost_.held_string(length); }
  // What the decoded records take.
  uint64_t memory_used() const { return records_ + scratch_; }
  // The most the count reached, windows and source included.
  uint64_t memory_peak() const { return peak_; }
  // What a record or list keeps; false (the error stored) once over budget.
  bool charge(uint64_t bytes) { return count(records_, bytes); }
  // Gives back what a list charged beyond what it kept.
  void refund(uint64_t bytes) { records_ -= std::min(records_, bytes); }
  // Whether `bytes` more would fit for a moment (a list's old buffer while
  // it moves to a larger one); nothing stays charged.
  bool fits_briefly(uint64_t bytes) {
    const uint64_t mark = scratch_;
    const bool ok = count(scratch_, bytes);
    scratch_ = mark;
    return ok;
  }
  // What decoding holds only for a while (the buffered values of a tree
  // node), given back by reset_scratch.
  bool charge_scratch(uint64_t bytes) { return count(scratch_, bytes); }
  uint64_t scratch_mark() const { return scratch_; }
  void reset_scratch(uint64_t mark) { scratch_ = mark; }

  bool fail(MsgpackErrorKind kind, std::string text);
  // "Snapshot is damaged: a {what} of {size} bytes, longer than {max}".
  bool fail_too_long(std::string_view what, uint64_t size, uint64_t max);
  // Type error: "invalid type: {found}, expected {expected}".
  bool fail_type(const MsgpackToken& found, std::string_view expected);
  // Copies the failure of a decoder that read on this one's behalf.
  bool fail_from(MsgpackDecoder& other);

 private:
  bool read_token(MsgpackToken& t, const MsgpackTextCap& cap, bool skip);
  bool need(size_t n);
  bool refill(size_t n);
  // Reads past `n` bytes a window at a time.
  bool discard(uint64_t n);
  void release_retired();
  uint64_t be(size_t n);
  static uint64_t add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
  uint64_t in_use() const { return add(add(add(records_, scratch_), windows_), source_ ? source_->memory_bytes() : 0); }
  bool count(uint64_t& counter, uint64_t bytes) {
    counter = add(counter, bytes);
    const uint64_t total = in_use();
    if (total > memory_budget_) return fail(MsgpackErrorKind::MemoryLimit, memory_text_);
    peak_ = std::max(peak_, total);
    return true;
  }

  std::string_view data_;
  size_t pos_ = 0;
  uint32_t budget_;
  // Streaming: the window and the windows still pinned.
  MsgpackSource* source_ = nullptr;
  std::unique_ptr<char[]> window_, spare_;
  size_t window_bytes_ = 0, window_cap_ = 0, spare_cap_ = 0;
  struct Retired {
    std::unique_ptr<char[]> bytes;
    size_t cap;
  };
  std::vector<Retired> retired_;
  uint64_t base_ = 0;  // stream offset of the window's first byte
  uint32_t pins_ = 0;
  // Whether a token's bytes were handed out from the window: only then must
  // a pinned window be kept when the decoder moves on.
  bool viewed_ = false;
  bool source_done_ = false;
  bool source_failed_ = false;
  size_t presized_ = 0;
  uint64_t memory_budget_ = UINT64_MAX;
  std::string memory_text_;
  AllocatorCost cost_;
  uint64_t records_ = 0;
  uint64_t scratch_ = 0;
  uint64_t windows_ = 0;  // what the window, the spare and the retired windows hold
  uint64_t peak_ = 0;
  MsgpackErrorKind kind_ = MsgpackErrorKind::None;
  std::string error_;
};

// "integer `5`", "string \"abc\"", "map", ... for error texts.
std::string describe_msgpack_value(const MsgpackToken& t);

// Each reader takes the decoder positioned at one value and leaves it after
// that value on success. Bytes after the value are not looked at.
Result<ScanResult> read_scan_result_msgpack(MsgpackDecoder& d);
Result<FolderEntry> read_folder_entry_msgpack(MsgpackDecoder& d);
Result<FileEntry> read_file_entry_msgpack(MsgpackDecoder& d);
Result<TreeNode> read_tree_node_msgpack(MsgpackDecoder& d);
Result<ScanError> read_scan_error_msgpack(MsgpackDecoder& d);
Result<CategoryTotal> read_category_total_msgpack(MsgpackDecoder& d);
Result<FileCategory> read_file_category_msgpack(MsgpackDecoder& d);
Result<DuplicateGroup> read_duplicate_group_msgpack(MsgpackDecoder& d);
Result<DuplicateReport> read_duplicate_report_msgpack(MsgpackDecoder& d);
Result<SavedDuplicates> read_saved_duplicates_msgpack(MsgpackDecoder& d);

}  // namespace quillvane::records

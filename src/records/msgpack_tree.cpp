// Tree nodes. A node in the array form (the tag first, as our writer puts
// it) is read straight into its record. A node may also be a map whose
// "kind" entry stands anywhere, so everything else of it (for a folder its
// whole subtree) is decoded into a value tree; the record is built from that
// tree afterwards, and the subtree's nodes are read from it, never from the
// bytes again.
//
// The value tree references texts in the input and is consumed as records
// are built, so a subtree's buffered values are freed as its records grow.
// Recursion: decoding takes one nesting unit per array or map, so the depth
// of both passes is bounded by the decoder's budget.
#include <algorithm>
#include <new>
#include <type_traits>

#include "base/text.hpp"
#include "records/msgpack_internal.hpp"

namespace quillvane::records::msgpack_detail {

namespace {

constexpr std::string_view kTreeNode = "internally tagged enum TreeNode";

template <class R>
bool field_key_in(std::string_view key) {
  const RecordShape& s = kShape<R>;
  for (int k = 0; k < s.field_count; ++k)
    if (s.keys[k] == key) return true;
  return false;
}

// One decoded MessagePack value; 16 bytes. Str holds valid UTF-8 only (other
// strings are kept as Bin). Arrays own `count` values, maps 2 × `count`
// (key, value, key, value, ...), in stored order with repeats kept.
class BufferedValue {
 public:
  BufferedValue() = default;
  BufferedValue(const BufferedValue&) = delete;
  BufferedValue& operator=(const BufferedValue&) = delete;
  BufferedValue(BufferedValue&& o) noexcept { steal(o); }
  BufferedValue& operator=(BufferedValue&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  ~BufferedValue() { release(); }

  static BufferedValue scalar(const MsgpackToken& t) {
    BufferedValue v;
    v.type = t.type;
    v.boolean = t.boolean;
    v.ext_type = t.ext_type;
    switch (t.type) {
      case MsgpackType::UInt:
        v.p.u = t.u;
        break;
      case MsgpackType::SInt:
        v.p.i = t.i;
        break;
      case MsgpackType::Float:
        v.p.f = t.f;
        break;
      case MsgpackType::Str:
      case MsgpackType::Bin:
      case MsgpackType::Ext:
        v.p.data = t.bytes.data();
        v.count = t.length;
        if (t.type == MsgpackType::Str && !text::is_valid_utf8(t.bytes)) v.type = MsgpackType::Bin;
        break;
      default:
        break;
    }
    return v;
  }
  static BufferedValue container(MsgpackType type, BufferedValue* items, uint32_t count) {
    BufferedValue v;
    v.type = type;
    v.p.items = items;
    v.count = count;
    return v;
  }

  // The token that the value was decoded from (contents of containers aside).
  MsgpackToken token() const {
    MsgpackToken t;
    t.type = type;
    t.boolean = boolean;
    t.ext_type = ext_type;
    t.length = count;
    switch (type) {
      case MsgpackType::UInt:
        t.u = p.u;
        break;
      case MsgpackType::SInt:
        t.i = p.i;
        break;
      case MsgpackType::Float:
        t.f = p.f;
        break;
      case MsgpackType::Str:
      case MsgpackType::Bin:
      case MsgpackType::Ext:
        t.bytes = std::string_view(p.data, count);
        break;
      default:
        break;
    }
    return t;
  }

  MsgpackType type = MsgpackType::Nil;
  bool boolean = false;
  int8_t ext_type = 0;
  uint32_t count = 0;
  BufferedValue* items() const { return p.items; }
  std::string_view bytes() const { return {p.data, count}; }

 private:
  union Payload {
    uint64_t u;
    int64_t i;
    double f;
    const char* data;
    BufferedValue* items;
  };
  Payload p{0};

  size_t slots() const {
    if (type == MsgpackType::Array) return count;
    if (type == MsgpackType::Map) return size_t{count} * 2;
    return 0;
  }
  void steal(BufferedValue& o) {
    type = o.type;
    boolean = o.boolean;
    ext_type = o.ext_type;
    count = o.count;
    p = o.p;
    o.type = MsgpackType::Nil;
    o.count = 0;
  }
  void release() {
    if (type != MsgpackType::Array && type != MsgpackType::Map) return;
    const size_t n = slots();
    for (size_t k = 0; k < n; ++k) p.items[k].~BufferedValue();
    ::operator delete(p.items);
    type = MsgpackType::Nil;
  }
};
static_assert(sizeof(BufferedValue) == 16);

// Collects the values of one array or map. Pre-sized from the declared
// count within the decoder's pre-size allowance; grows, up to the declared
// count, as values really arrive. Its memory counts as the decoder's scratch.
class ValueList {
 public:
  ValueList(MsgpackDecoder& d, uint64_t declared) : d_(d), declared_(declared) {
    claimed_ = d.claim_presize(declared, sizeof(BufferedValue));
    if (claimed_) ok_ = grow_to(claimed_);
  }
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList() {
    destroy();
    d_.release_presize(claimed_);
  }

  // False when the decoder's memory budget is used up.
  bool ok() const { return ok_; }
  bool push(BufferedValue&& v) {
    if (size_ == cap_ && !grow_to(std::min<uint64_t>(declared_, std::max<size_t>(16, cap_ * 2)))) return false;
    new (&items_[size_++]) BufferedValue(std::move(v));
    return true;
  }

  BufferedValue take(MsgpackType type, uint32_t count) {
    BufferedValue v = BufferedValue::container(type, items_, count);
    items_ = nullptr;
    size_ = cap_ = 0;
    return v;
  }

 private:
  bool grow_to(size_t cap) {
    // The old values are held while they move: the new room is charged
    // first, then the old room must fit beside it.
    const uint64_t old_room = d_.held(cap_ * sizeof(BufferedValue));
    if (!d_.charge_scratch(d_.held(cap * sizeof(BufferedValue)) - old_room) || !d_.fits_briefly(old_room)) return false;
    auto* fresh = static_cast<BufferedValue*>(::operator new(cap * sizeof(BufferedValue)));
    for (size_t k = 0; k < size_; ++k) {
      new (&fresh[k]) BufferedValue(std::move(items_[k]));
      items_[k].~BufferedValue();
    }
    ::operator delete(items_);
    items_ = fresh;
    cap_ = cap;
    return true;
  }
  void destroy() {
    for (size_t k = 0; k < size_; ++k) items_[k].~BufferedValue();
    ::operator delete(items_);
  }

  MsgpackDecoder& d_;
  uint64_t declared_;
  size_t claimed_ = 0;
  BufferedValue* items_ = nullptr;
  size_t size_ = 0, cap_ = 0;
  bool ok_ = true;
};

bool decode_value(MsgpackDecoder& d, BufferedValue& out);

bool decode_from(MsgpackDecoder& d, const MsgpackToken& t, BufferedValue& out) {
  if (t.type != MsgpackType::Array && t.type != MsgpackType::Map) {
    out = BufferedValue::scalar(t);
    return true;
  }
  if (!d.enter()) return false;
  const uint64_t n = t.type == MsgpackType::Map ? uint64_t{t.length} * 2 : t.length;
  ValueList list(d, n);
  if (!list.ok()) return false;
  for (uint64_t k = 0; k < n; ++k) {
    BufferedValue v;
    if (!decode_value(d, v) || !list.push(std::move(v))) return false;
  }
  out = list.take(t.type, t.length);
  d.leave();
  return true;
}

bool decode_value(MsgpackDecoder& d, BufferedValue& out) {
  MsgpackToken t;
  return d.next(t) && decode_from(d, t, out);
}

// Whether a map-form node's key may name a field of a file or a folder (a
// key of another type is kept, to be refused as the record is built), and
// the cap of the text it names.
static_assert(kKey<FileEntry, 0> == "name" && kKey<FileEntry, 1> == "path" && kKey<FolderEntry, 0> == "name" &&
              kKey<FolderEntry, 1> == "path");
bool node_key_cap(const MsgpackToken& key, MsgpackTextCap& cap) {
  cap = {};
  if (key.type == MsgpackType::UInt) {
    if (key.u == 0) cap = kNameCap;
    if (key.u == 1) cap = kPathCap;
    return key.u < std::max(kFieldCount<FileEntry>, kFieldCount<FolderEntry>);
  }
  if (key.type != MsgpackType::Str && key.type != MsgpackType::Bin) return true;
  if (key.bytes == kNameCap.what) cap = kNameCap;
  if (key.bytes == kPathCap.what) cap = kPathCap;
  return field_key_in<FileEntry>(key.bytes) || field_key_in<FolderEntry>(key.bytes);
}

bool is_kind_key(const BufferedValue& v) {
  return (v.type == MsgpackType::Str || v.type == MsgpackType::Bin) && v.bytes() == "kind";
}

bool category_from_buffered(MsgpackDecoder& d, const BufferedValue& v, FileCategory& out) {
  if (v.type != MsgpackType::Map) return category_id_from(d, v.token(), out, "enum FileCategory");
  if (v.count != 1)
    return d.fail(MsgpackErrorKind::LengthMismatch,
                  "map had incorrect length " + std::to_string(v.count) + ", expected 1");
  const BufferedValue& key = v.items()[0];
  const BufferedValue& value = v.items()[1];
  if (!category_id_from(d, key.token(), out, "variant identifier")) return false;
  if (value.type != MsgpackType::Nil) return d.fail_type(value.token(), "nil");
  return true;
}

bool read_tree_node_buffered(MsgpackDecoder& d, BufferedValue&& node, TreeNode& out);

bool tree_nodes_from_buffered(MsgpackDecoder& d, BufferedValue&& list, std::vector<TreeNode>& out) {
  const BufferedValue v(std::move(list));
  if (v.type == MsgpackType::Bin) {
    if (v.count == 0) return true;
    MsgpackToken byte;
    byte.type = MsgpackType::UInt;
    byte.u = static_cast<uint8_t>(v.bytes()[0]);
    return d.fail_type(byte, kTreeNode);
  }
  if (v.type != MsgpackType::Array) return d.fail_type(v.token(), "a sequence");
  if (!d.charge(d.held(uint64_t{v.count} * sizeof(TreeNode)))) return false;
  out.reserve(v.count);
  for (uint32_t k = 0; k < v.count; ++k) {
    TreeNode node;
    if (!read_tree_node_buffered(d, std::move(v.items()[k]), node)) return false;
    out.push_back(std::move(node));
  }
  return true;
}

// Reads fields from one buffered value each.
struct BufferedSource {
  MsgpackDecoder& d;
  BufferedValue* v = nullptr;
  MsgpackTextCap cap{};  // checked when the value was buffered

  bool u64(uint64_t& out) { return u64_from(d, v->token(), out); }
  bool boolean(bool& out) { return bool_from(d, v->token(), out); }
  bool text(std::string_view& out) { return text_from(d, v->token(), out, v->type == MsgpackType::Str); }
  bool opt_text(std::optional<std::string_view>& out) {
    if (v->type == MsgpackType::Nil) return true;
    std::string_view s;
    if (!text(s)) return false;
    out = s;
    return true;
  }
  bool opt_i64(std::optional<int64_t>& out) {
    if (v->type == MsgpackType::Nil) return true;
    int64_t x = 0;
    if (!i64_from(d, v->token(), x)) return false;
    out = x;
    return true;
  }
  bool category(FileCategory& out) { return category_from_buffered(d, *v, out); }
  bool tree_nodes(std::vector<TreeNode>& out) { return tree_nodes_from_buffered(d, std::move(*v), out); }
};

// A file or folder from the rest of a node: `count` values of an array, or
// `count` pairs of a map (a "kind" key among them is unknown to both
// records and dropped).
template <class R>
bool record_from_buffered(MsgpackDecoder& d, MsgpackType type, BufferedValue* items, uint32_t count,
                          draft_t<R>& draft) {
  const RecordShape& s = kShape<R>;
  BufferedSource src{d};
  if (type == MsgpackType::Array) {
    if (!read_positional_fields<R>(
            d, count, src, [&](size_t k) { src.v = &items[k]; }, draft))
      return false;
    if (count > s.field_count)
      return d.fail(MsgpackErrorKind::LengthMismatch, "array had incorrect length " + std::to_string(count) +
                                                          ", expected " + std::to_string(s.field_count));
    return true;
  }
  uint32_t given = 0;
  for (uint32_t k = 0; k < count; ++k) {
    int id = -1;
    if (!field_id_from_key(d, s, items[2 * k].token(), id)) return false;
    if (id < 0) continue;
    if (given >> id & 1u) return fail_duplicate(d, s.keys[id]);
    given |= 1u << id;
    src.v = &items[2 * k + 1];
    if (!read_field_numbered<R>(static_cast<size_t>(id), src, draft)) return false;
  }
  return check_required(d, s, given);
}

bool build_node(MsgpackDecoder& d, bool is_folder, MsgpackType type, BufferedValue* items, uint32_t count,
                TreeNode& out) {
  if (is_folder) {
    FolderDraft draft;
    if (!record_from_buffered<FolderEntry>(d, type, items, count, draft)) return false;
    if (!d.charge(d.held(sizeof(FolderEntry)))) return false;
    out = TreeNode(FolderBox());
    return finish_record<FolderEntry>(d, std::move(draft), out.folder());
  }
  FileDraft draft;
  if (!record_from_buffered<FileEntry>(d, type, items, count, draft)) return false;
  out = TreeNode(FileEntry());
  return finish_record<FileEntry>(d, std::move(draft), out.file());
}

bool read_tree_node_buffered(MsgpackDecoder& d, BufferedValue&& node, TreeNode& out) {
  const BufferedValue v(std::move(node));
  bool is_folder = false;
  if (v.type == MsgpackType::Array) {
    if (v.count == 0) return fail_missing(d, "kind");
    if (!tree_kind_from(d, v.items()[0].token(), is_folder)) return false;
    return build_node(d, is_folder, MsgpackType::Array, v.items() + 1, v.count - 1, out);
  }
  if (v.type == MsgpackType::Map) {
    const BufferedValue* tag = nullptr;
    for (uint32_t k = 0; k < v.count; ++k) {
      if (!is_kind_key(v.items()[2 * k])) continue;
      if (tag) return fail_duplicate(d, "kind");
      tag = &v.items()[2 * k + 1];
    }
    if (!tag) return fail_missing(d, "kind");
    if (!tree_kind_from(d, tag->token(), is_folder)) return false;
    return build_node(d, is_folder, MsgpackType::Map, v.items(), v.count, out);
  }
  return d.fail_type(v.token(), kTreeNode);
}

}  // namespace

namespace {
// A node in the array form, tag first: its record is read straight from the
// decoder, every field in place.
template <class R>
bool stream_node(MsgpackDecoder& d, uint32_t count, TreeNode& out) {
  const RecordShape& s = kShape<R>;
  const PinGuard pin(d);
  draft_t<R> draft;
  StreamSource src{d, true};
  if (!read_positional_fields<R>(
          d, count, src, [](size_t) {}, draft))
    return false;
  if (count > s.field_count)
    return d.fail(MsgpackErrorKind::LengthMismatch, "array had incorrect length " + std::to_string(count) +
                                                        ", expected " + std::to_string(s.field_count));
  if constexpr (std::is_same_v<R, FolderEntry>) {
    if (!d.charge(d.held(sizeof(FolderEntry)))) return false;
    out = TreeNode(FolderBox());
    return finish_record<FolderEntry>(d, std::move(draft), out.folder());
  } else {
    out = TreeNode(FileEntry());
    return finish_record<FileEntry>(d, std::move(draft), out.file());
  }
}
}  // namespace

bool read_tree_node(MsgpackDecoder& d, TreeNode& out) {
  MsgpackToken t;
  if (!d.next(t)) return false;
  bool is_folder = false;
  if (t.type == MsgpackType::Array) {
    if (!d.enter()) return false;
    if (t.length == 0) return fail_missing(d, "kind");
    MsgpackToken tag;
    if (!d.next(tag) || !tree_kind_from(d, tag, is_folder)) return false;
    const uint32_t n = t.length - 1;
    if (!(is_folder ? stream_node<FolderEntry>(d, n, out) : stream_node<FileEntry>(d, n, out))) return false;
    d.leave();
    return true;
  }
  if (t.type != MsgpackType::Map) return d.fail_type(t, kTreeNode);
  // The "kind" entry may stand anywhere: the rest is buffered, its texts
  // views into the input, and the node's buffered values are gone once its
  // record is built.
  const PinGuard pin(d);
  struct Scratch {
    MsgpackDecoder& d;
    uint64_t mark;
    ~Scratch() { d.reset_scratch(mark); }
  } scratch{d, d.scratch_mark()};
  BufferedValue rest;
  if (!d.enter()) return false;
  ValueList list(d, uint64_t{t.length} * 2);
  if (!list.ok()) return false;
  uint32_t pairs = 0;
  bool seen = false;
  for (uint32_t k = 0; k < t.length; ++k) {
    MsgpackToken key;
    if (!d.next(key)) return false;
    if ((key.type == MsgpackType::Str || key.type == MsgpackType::Bin) && key.bytes == "kind") {
      if (seen) return fail_duplicate(d, "kind");
      MsgpackToken tag;
      if (!d.next(tag) || !tree_kind_from(d, tag, is_folder)) return false;
      seen = true;
      continue;
    }
    // A value no field takes is read past, never held; a name or path is
    // refused at its header when longer than it may be.
    MsgpackTextCap cap;
    if (!node_key_cap(key, cap)) {
      if (!d.skip_value()) return false;
      continue;
    }
    BufferedValue kv, vv;
    MsgpackToken vt;
    if (!decode_from(d, key, kv) || !d.next(vt, cap) || !decode_from(d, vt, vv)) return false;
    if (!list.push(std::move(kv)) || !list.push(std::move(vv))) return false;
    ++pairs;
  }
  if (!seen) return fail_missing(d, "kind");
  rest = list.take(MsgpackType::Map, pairs);
  d.leave();
  return build_node(d, is_folder, rest.type, rest.items(), rest.count, out);
}

bool read_tree_nodes(MsgpackDecoder& d, std::vector<TreeNode>& out) {
  return read_list(
      d, out, [] { return kTreeNode; }, read_tree_node);
}

}  // namespace quillvane::records::msgpack_detail

/*
 * Turns a file name into an extension and an extension into a category. The extension is a slice
 * of the name after its last dot, except for versioned shared libraries, where a walk back over
 * the number parts finds the "so". Categories are listed as rows in two tables, which are hashed
 * into one slot table at compile time. A lookup folds ASCII case, packs the bytes into a word and
 * probes that table, so it allocates nothing. The tables are constant and shared by all callers,
 * and the functions keep no state, so calls need no order.
 */
#include "scanner/filters.hpp"

#include "base/text.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace quillvane::scanner {

using records::FileCategory;
using records::FileEntry;

namespace {
bool all_digits(std::string_view s) {
  // The part between two adjacent dots is empty and counts as no number, so "a..6" is not taken
  // for a versioned library.
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// NAME.so.N[.N...]: a shared library's version parts come after its
// extension, so the extension is "so"; where it stands, if it is one.
std::optional<size_t> versioned_library_extension(std::string_view name) {
  // One past the part under test; it moves left to the dot after each number. For "libc.so.6" the
  // part "6" moves it from 9 to 7, then the dot at 4 gives "so" and the result is 5.
  size_t end = name.size();
  bool versioned = false;
  for (;;) {
    // The name must not be empty, or end - 1 would wrap. Later rounds keep end above 0, because a
    // dot at 0 returns before it can become the new end.
    const size_t dot = name.rfind('.', end - 1);
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view part = name.substr(dot + 1, end - dot - 1);
    if (all_digits(part)) {
      versioned = true;
      end = dot;
      continue;
    }
    if (versioned && part.size() == 2 && text::ascii_lower(part[0]) == 's' && text::ascii_lower(part[1]) == 'o')
      return dot + 1;
    return std::nullopt;
  }
}
}  // namespace

// The result is a view into the bytes of the name and lasts only as long as they do;
// file_extension makes an owned, folded copy.
std::optional<std::string_view> file_extension_slice(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".bashrc" has no extension, and neither has "name.".
  // Refusing the trailing dot also keeps the last part non-empty, which the back() calls below
  // need.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string_view last = name.substr(dot + 1);
  // Only a name ending in digits can be a library's version parts.
  if (last.back() >= '0' && last.back() <= '9')
    if (const std::optional<size_t> so = versioned_library_extension(name)) return name.substr(*so, 2);
  // Also reached by names that end in a digit but hold no library: "song.mp3" gives "mp3" and
  // "data.2024" gives "2024".
  return last;
}

std::optional<std::string> file_extension(std::string_view name) {
  const std::optional<std::string_view> slice = file_extension_slice(name);
  if (!slice) return std::nullopt;
  return text::ascii_lower(*slice);
}

namespace {
using C = FileCategory;
// Rows must be written in lower case: a lookup folds the extension asked for, not the row.
struct Row {
  std::string_view ext;
  FileCategory cat;
};
// Each extension stands in one row; nothing of five bytes or more is listed.
constexpr std::array kTable = {
    Row{"c", C::Code},          Row{"h", C::Code},          Row{"md", C::Document},     Row{"7z", C::Archive},
    Row{"gz", C::Archive},      Row{"xz", C::Archive},      Row{"js", C::Code},         Row{"ts", C::Code},
    Row{"rs", C::Code},         Row{"py", C::Code},         Row{"cs", C::Code},         Row{"go", C::Code},
    Row{"rb", C::Code},         Row{"sh", C::Code},         Row{"mp4", C::Video},       Row{"mkv", C::Video},
    Row{"avi", C::Video},       Row{"mov", C::Video},       Row{"wmv", C::Video},       Row{"flv", C::Video},
    Row{"m4v", C::Video},       Row{"mpg", C::Video},       Row{"vob", C::Video},       Row{"mp3", C::Audio},
    Row{"wav", C::Audio},       Row{"aac", C::Audio},       Row{"ogg", C::Audio},       Row{"wma", C::Audio},
    Row{"m4a", C::Audio},       Row{"mid", C::Audio},       Row{"jpg", C::Image},       Row{"png", C::Image},
    Row{"gif", C::Image},       Row{"bmp", C::Image},       Row{"tif", C::Image},       Row{"svg", C::Image},
    Row{"raw", C::Image},       Row{"psd", C::Image},       Row{"ico", C::Image},       Row{"pdf", C::Document},
    Row{"doc", C::Document},    Row{"xls", C::Document},    Row{"ppt", C::Document},    Row{"txt", C::Document},
    Row{"rtf", C::Document},    Row{"odt", C::Document},    Row{"ods", C::Document},    Row{"csv", C::Document},
    Row{"zip", C::Archive},     Row{"rar", C::Archive},     Row{"tar", C::Archive},     Row{"bz2", C::Archive},
    Row{"iso", C::Archive},     Row{"cab", C::Archive},     Row{"tgz", C::Archive},     Row{"exe", C::Application},
    Row{"msi", C::Application}, Row{"dll", C::Application}, Row{"bat", C::Application}, Row{"cmd", C::Application},
    Row{"com", C::Application}, Row{"app", C::Application}, Row{"apk", C::Application}, Row{"deb", C::Application},
    Row{"rpm", C::Application}, Row{"sys", C::System},      Row{"tmp", C::System},      Row{"log", C::System},
    Row{"dat", C::System},      Row{"bak", C::System},      Row{"inf", C::System},      Row{"reg", C::System},
    Row{"dmp", C::System},      Row{"etl", C::System},      Row{"jsx", C::Code},        Row{"tsx", C::Code},
    Row{"cpp", C::Code},        Row{"hpp", C::Code},        Row{"php", C::Code},        Row{"css", C::Code},
    Row{"xml", C::Code},        Row{"yml", C::Code},        Row{"webm", C::Video},      Row{"mpeg", C::Video},
    Row{"flac", C::Audio},      Row{"opus", C::Audio},      Row{"aiff", C::Audio},      Row{"jpeg", C::Image},
    Row{"tiff", C::Image},      Row{"webp", C::Image},      Row{"heic", C::Image},      Row{"docx", C::Document},
    Row{"xlsx", C::Document},   Row{"pptx", C::Document},   Row{"epub", C::Document},   Row{"java", C::Code},
    Row{"html", C::Code},       Row{"json", C::Code},       Row{"yaml", C::Code},       Row{"toml", C::Code},
};
// Linux's own kinds; its two package kinds pass the five-byte rule.
constexpr std::array kLinuxTable = {
    Row{"so", C::Application}, Row{"run", C::Application},      Row{"elf", C::Application},
    Row{"ko", C::System},      Row{"appimage", C::Application}, Row{"flatpak", C::Application},
};
// The length of "appimage", and also the number of bytes a 64-bit key can hold. A longer row would
// need a wider key, since the shift in pack would reach 64.
constexpr size_t kLongest = 8;

// The tables as one open-addressed hash table keyed by the extension's
// bytes packed into a word: a lookup is a multiply, a shift and one or two
// compares, where the scan of the rows cost a fifth of the walk's own time.
struct Slot {
  // The packed bytes do not tell a short text from one padded with NULs, so the length is compared
  // along with the key. It also marks a used slot, so a row needs at least one byte.
  uint64_t key = 0;
  uint8_t len = 0;  // 0: empty
  FileCategory cat = C::Other;
};
constexpr size_t kSlotBits = 8;
constexpr size_t kSlots = size_t{1} << kSlotBits;

constexpr uint64_t pack(std::string_view s) {
  uint64_t k = 0;
  // The first byte goes lowest: "gz" packs to 0x7A67. The cast to unsigned char keeps a byte above
  // 127 from spreading its sign over the higher bytes.
  for (size_t i = 0; i < s.size(); ++i) k |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return k;
}
constexpr size_t slot_of(uint64_t key, size_t len) {
  // Keeps the top 8 bits of the product, so the result is below kSlots without a modulo.
  return static_cast<size_t>(((key + len) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

constexpr std::array<Slot, kSlots> build_slots() {
  std::array<Slot, kSlots> slots{};
  const auto put = [&slots](const Row& r) {
    const uint64_t key = pack(r.ext);
    // Takes the first free slot from the home slot on, wrapping at the end. Equal keys are not
    // looked for: a repeated extension would fill a second slot, and lookups would go on answering
    // the earlier row.
    size_t i = slot_of(key, r.ext.size());
    while (slots[i].len != 0) i = (i + 1) % kSlots;
    slots[i] = Slot{key, static_cast<uint8_t>(r.ext.size()), r.cat};
  };
  for (const Row& r : kTable) put(r);
  for (const Row& r : kLinuxTable) put(r);
  return slots;
}
constexpr std::array<Slot, kSlots> kSlotTable = build_slots();
// The free half is what ends the unbounded probe in category_for_extension. The 100 and 6 rows now
// stand against a limit of 128; past that, raise kSlotBits.
static_assert(kTable.size() + kLinuxTable.size() <= kSlots / 2, "the table stays sparse");
}  // namespace

FileCategory category_for_extension(std::optional<std::string_view> extension) {
  if (!extension) return C::Other;
  // Leading dots are dropped, so ".GZ" and "gz" get the same answer.
  std::string_view e = *extension;
  while (!e.empty() && e.front() == '.') e.remove_prefix(1);
  if (e.empty() || e.size() > kLongest) return C::Other;
  uint64_t key = 0;
  // Must lay out the bytes exactly as pack does, or no key would match.
  for (size_t i = 0; i < e.size(); ++i) key |= uint64_t{static_cast<unsigned char>(text::ascii_lower(e[i]))} << (8 * i);
  for (size_t i = slot_of(key, e.size());; i = (i + 1) % kSlots) {
    const Slot& s = kSlotTable[i];
    if (s.len == 0) return C::Other;
    if (s.key == key && s.len == e.size()) return s.cat;
  }
}

FileCategory category_for_file(std::optional<std::string_view> extension, bool executable) {
  // Only a missing extension lets the execute bit decide: an executable "run.py" stays Code, and
  // an empty but present extension gives Other.
  if (!extension && executable) return C::Application;
  return category_for_extension(extension);
}

FileEntry make_file_entry(std::string_view path, std::string_view name, uint64_t size) {
  FileEntry f;
  const auto ext = file_extension(name);
  // The execute bit is unknown here, so a name without an extension gets Other.
  f.category = category_for_extension(ext ? std::optional<std::string_view>(*ext) : std::nullopt);
  f.set_text(path, name, ext ? std::optional<std::string_view>(*ext) : std::nullopt);
  f.size = size;
  f.allocated_size = size;
  return f;
}

}  // namespace quillvane::scanner

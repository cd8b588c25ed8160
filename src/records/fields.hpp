#pragma once
// One field table per record: each field's key, how it is reached in the
// record (a data member, or a getter and a setter) and whether a stored
// record may lack it. The value's C++ type is its kind. The JSON text
// writer, the JSON value writer, the MessagePack writer and the readers all
// walk these tables, so a field is added with one line here (and its member).
//
// Fields stand in declaration order, the order of every encoding. A field
// whose value is optional may be missing from a map (it then has no value);
// a defaulted one may also be missing from the end of an array (it then
// takes its default, 0 or false), so defaulted fields come last.
// Builds with clang 14 (linked by the fuzz targets).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/records.hpp"

namespace quillvane::records {

// ---------------------------------------------------------------- access

// What a reader fills before the record is made. For most records the
// record itself; a record whose texts share one block keeps them as views
// into the input until it is finished (see FileDraft).
template <class R>
struct Draft {
  using type = R;
};
template <class R>
using draft_t = typename Draft<R>::type;

template <class D>
auto& record_of(D& d) {
  if constexpr (requires { d.record; })
    return d.record;
  else
    return d;
}

template <class T>
struct MemberPointer;
template <class C, class V>
struct MemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};

// A data member, read and written in place.
template <auto Member>
struct Data {
  using Value = typename MemberPointer<decltype(Member)>::Value;
  template <class R>
  static const Value& get(const R& r) {
    return r.*Member;
  }
  template <class D>
  static Value& slot(D& d) {
    return record_of(d).*Member;
  }
};

// A value given by a getter of the record and taken by a setter of the
// record, or by a member of its draft.
template <auto Get, auto Set>
struct Via {
  template <class R>
  static auto get(const R& r) {
    return (r.*Get)();
  }
  template <class R>
  using Value = std::decay_t<decltype((std::declval<const R&>().*Get)())>;
  // False for a text a draft takes (FileDraft::name), which the record
  // holds only as part of its one text block.
  static constexpr bool sets_record = std::is_member_function_pointer_v<decltype(Set)>;
  template <class D, class V>
  static void set(D& d, V&& v) {
    if constexpr (std::is_member_function_pointer_v<decltype(Set)>)
      (record_of(d).*Set)(std::forward<V>(v));
    else
      d.*Set = std::forward<V>(v);
  }
};

// ---------------------------------------------------------------- tables

enum class Presence : uint8_t { required, defaulted };

template <class Access, Presence P = Presence::required>
struct Field {
  using access = Access;
  static constexpr Presence presence = P;
  std::string_view key;
};

template <class Access, Presence P = Presence::required>
constexpr Field<Access, P> field(std::string_view key) {
  return {key};
}
template <auto Member, Presence P = Presence::required>
constexpr Field<Data<Member>, P> field(std::string_view key) {
  return {key};
}
inline constexpr Presence defaulted = Presence::defaulted;

// Fields<R>::name ("FileEntry", as read errors name the record) and
// Fields<R>::list, a tuple of fields. A record without a table has none.
template <class R>
struct Fields;

template <class R>
concept HasFields = requires {
  Fields<R>::list;
};

template <class R>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(Fields<R>::list)>>;

template <class R, size_t I>
using field_t = std::tuple_element_t<I, std::decay_t<decltype(Fields<R>::list)>>;

template <class R, size_t I>
inline constexpr std::string_view kKey = std::get<I>(Fields<R>::list).key;

// Calls f(std::integral_constant<size_t, I>) for every field in order while
// it returns true; false when it stopped.
template <class R, class F, size_t... I>
constexpr bool each_field_impl(F&& f, std::index_sequence<I...>) {
  return (f(std::integral_constant<size_t, I>{}) && ...);
}
template <class R, class F>
constexpr bool each_field(F&& f) {
  return each_field_impl<R>(std::forward<F>(f), std::make_index_sequence<kFieldCount<R>>{});
}

// Calls f(std::integral_constant<size_t, I>) for every field in order.
template <class R, class F, size_t... I>
constexpr void for_each_field_impl(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<size_t, I>{}), ...);
}
template <class R, class F>
constexpr void for_each_field(F&& f) {
  for_each_field_impl<R>(std::forward<F>(f), std::make_index_sequence<kFieldCount<R>>{});
}

// Calls f(std::integral_constant<size_t, I>) for the field numbered `id`.
template <class R, class F, size_t... I>
bool at_field_impl(size_t id, F&& f, std::index_sequence<I...>) {
  bool result = false;
  (void)((id == I ? (result = f(std::integral_constant<size_t, I>{}), true) : false) || ...);
  return result;
}
template <class R, class F>
bool at_field(size_t id, F&& f) {
  return at_field_impl<R>(id, std::forward<F>(f), std::make_index_sequence<kFieldCount<R>>{});
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// The value type of field I of R.
template <class R, size_t I>
using value_t = std::decay_t<decltype(field_t<R, I>::access::get(std::declval<const R&>()))>;

// A stored map must give the field: neither optional nor defaulted.
template <class R, size_t I>
constexpr bool required_in_map() {
  return field_t<R, I>::presence == Presence::required && !is_optional_v<value_t<R, I>>;
}

// Leading fields an array must hold: all before the first defaulted one.
template <class R>
constexpr size_t required_in_array() {
  size_t n = 0;
  bool open = true;
  each_field<R>([&](auto i) {
    if (field_t<R, decltype(i)::value>::presence == Presence::defaulted) open = false;
    if (open) ++n;
    return true;
  });
  return n;
}

template <class R>
constexpr uint32_t required_in_map_bits() {
  uint32_t bits = 0;
  each_field<R>([&](auto i) {
    if (required_in_map<R, decltype(i)::value>()) bits |= 1u << decltype(i)::value;
    return true;
  });
  return bits;
}

template <class R>
constexpr bool defaulted_fields_trail() {
  bool seen = false, ok = true;
  each_field<R>([&](auto i) {
    const bool d = field_t<R, decltype(i)::value>::presence == Presence::defaulted;
    if (seen && !d) ok = false;
    seen = seen || d;
    return true;
  });
  return ok;
}

// ---------------------------------------------------------------- the records

// A file's texts are one block (RecordText), made when the record is done.
struct FileDraft {
  FileEntry record;
  std::string_view name, path;
  std::optional<std::string_view> extension;
};
template <>
struct Draft<FileEntry> {
  using type = FileDraft;
};

// A folder's texts are taken into its record when its children start, so
// that a streaming reader may let the bytes they came from go; the views
// then point at the record's own block (a keyed record may still give a
// text after its children, which the finish then takes).
struct FolderDraft {
  FolderEntry record;
  std::string_view name, path;
  bool taken = false;
  void take_texts() {
    record.set_text(path, name);
    name = record.text.name();
    path = record.text.path();
    taken = true;
  }
  bool texts_taken_as_they_stand() const {
    return taken && name.data() == record.text.name().data() && path.data() == record.text.path().data();
  }
};
template <>
struct Draft<FolderEntry> {
  using type = FolderDraft;
};

template <>
struct Fields<FileEntry> {
  static constexpr std::string_view name = "FileEntry";
  static constexpr auto list = std::make_tuple(                                //
      field<Via<&FileEntry::name, &FileDraft::name>>("name"),                  //
      field<Via<&FileEntry::path, &FileDraft::path>>("path"),                  //
      field<&FileEntry::size>("size"),                                         //
      field<Via<&FileEntry::extension, &FileDraft::extension>>("extension"),   //
      field<&FileEntry::category>("category"),                                 //
      field<Via<&FileEntry::modified, &FileEntry::set_modified>>("modified"),  //
      field<Via<&FileEntry::accessed, &FileEntry::set_accessed>>("accessed"),  //
      field<Via<&FileEntry::created, &FileEntry::set_created>>("created"),     //
      field<&FileEntry::is_hidden>("isHidden"),                                //
      field<&FileEntry::is_system>("isSystem"),                                //
      field<&FileEntry::is_readonly>("isReadonly"),                            //
      field<&FileEntry::allocated_size, defaulted>("allocatedSize"),           //
      field<&FileEntry::cloud_only, defaulted>("cloudOnly"));
};

template <>
struct Fields<FolderEntry> {
  static constexpr std::string_view name = "FolderEntry";
  static constexpr auto list = std::make_tuple(                                    //
      field<Via<&FolderEntry::name, &FolderDraft::name>>("name"),                  //
      field<Via<&FolderEntry::path, &FolderDraft::path>>("path"),                  //
      field<&FolderEntry::total_size>("totalSize"),                                //
      field<&FolderEntry::file_count>("fileCount"),                                //
      field<&FolderEntry::subfolder_count>("subfolderCount"),                      //
      field<&FolderEntry::children>("children"),                                   //
      field<&FolderEntry::has_children>("hasChildren"),                            //
      field<&FolderEntry::children_loaded>("childrenLoaded"),                      //
      field<Via<&FolderEntry::modified, &FolderEntry::set_modified>>("modified"),  //
      field<Via<&FolderEntry::accessed, &FolderEntry::set_accessed>>("accessed"),  //
      field<&FolderEntry::error>("error"),                                         //
      field<&FolderEntry::allocated_size, defaulted>("allocatedSize"),             //
      field<&FolderEntry::cloud_only_size, defaulted>("cloudOnlySize"));
};

template <>
struct Fields<ScanError> {
  static constexpr std::string_view name = "ScanError";
  static constexpr auto list = std::make_tuple(field<&ScanError::path>("path"),  //
                                               field<&ScanError::message>("message"));
};

template <>
struct Fields<CategoryTotal> {
  static constexpr std::string_view name = "CategoryTotal";
  static constexpr auto list = std::make_tuple(field<&CategoryTotal::category>("category"),     //
                                               field<&CategoryTotal::total_size>("totalSize"),  //
                                               field<&CategoryTotal::file_count>("fileCount"),  //
                                               field<&CategoryTotal::allocated_size, defaulted>("allocatedSize"));
};

template <>
struct Fields<ScanResult> {
  static constexpr std::string_view name = "ScanResult";
  static constexpr auto list = std::make_tuple(                //
      field<&ScanResult::root>("root"),                        //
      field<&ScanResult::drive_total>("driveTotal"),           //
      field<&ScanResult::drive_used>("driveUsed"),             //
      field<&ScanResult::drive_free>("driveFree"),             //
      field<&ScanResult::scan_duration_ms>("scanDurationMs"),  //
      field<&ScanResult::errors>("errors"),                    //
      field<&ScanResult::largest_files>("largestFiles"),       //
      field<&ScanResult::category_totals>("categoryTotals"),   //
      field<&ScanResult::size_on_disk_measured, defaulted>("sizeOnDiskMeasured"));
};

template <>
struct Fields<DriveInfo> {
  static constexpr std::string_view name = "DriveInfo";
  static constexpr auto list = std::make_tuple(field<&DriveInfo::letter>("letter"),           //
                                               field<&DriveInfo::name>("name"),               //
                                               field<&DriveInfo::file_system>("fileSystem"),  //
                                               field<&DriveInfo::total_bytes>("totalBytes"),  //
                                               field<&DriveInfo::free_bytes>("freeBytes"),    //
                                               field<&DriveInfo::used_bytes>("usedBytes"),    //
                                               field<&DriveInfo::drive_type>("driveType"));
};

template <>
struct Fields<ScanProgress> {
  static constexpr std::string_view name = "ScanProgress";
  static constexpr auto list = std::make_tuple(field<&ScanProgress::files_scanned>("filesScanned"),        //
                                               field<&ScanProgress::folders_scanned>("foldersScanned"),    //
                                               field<&ScanProgress::total_size_so_far>("totalSizeSoFar"),  //
                                               field<&ScanProgress::current_path>("currentPath"),          //
                                               field<&ScanProgress::elapsed_ms>("elapsedMs"));
};

template <>
struct Fields<SnapshotMeta> {
  static constexpr std::string_view name = "SnapshotMeta";
  static constexpr auto list = std::make_tuple(field<&SnapshotMeta::saved_at>("savedAt"),        //
                                               field<&SnapshotMeta::drive_total>("driveTotal"),  //
                                               field<&SnapshotMeta::drive_used>("driveUsed"),    //
                                               field<&SnapshotMeta::file_count>("fileCount"),    //
                                               field<&SnapshotMeta::folder_count>("folderCount"));
};

template <>
struct Fields<DuplicateGroup> {
  static constexpr std::string_view name = "DuplicateGroup";
  static constexpr auto list = std::make_tuple(field<&DuplicateGroup::size>("size"),      //
                                               field<&DuplicateGroup::wasted>("wasted"),  //
                                               field<&DuplicateGroup::files>("files"));
};

template <>
struct Fields<DuplicateReport> {
  static constexpr std::string_view name = "DuplicateReport";
  static constexpr auto list = std::make_tuple(field<&DuplicateReport::groups>("groups"),                   //
                                               field<&DuplicateReport::total_wasted>("totalWasted"),        //
                                               field<&DuplicateReport::redundant_files>("redundantFiles"),  //
                                               field<&DuplicateReport::truncated>("truncated"));
};

template <>
struct Fields<SavedDuplicates> {
  static constexpr std::string_view name = "SavedDuplicates";
  static constexpr auto list = std::make_tuple(field<&SavedDuplicates::min_size>("minSize"),  //
                                               field<&SavedDuplicates::report>("report"),     //
                                               field<&SavedDuplicates::include_system, defaulted>("includeSystem"));
};

// ---------------------------------------------------------------- copies

// Copies the fields of R's table from one record to another, each as the
// table reaches it, but those whose key `skip(key)` names: a cut copies the
// header of a record so, and a field added to the table is then copied too.
// The texts a draft takes (name, path, extension) go over as the record's
// one text block. `Skip` is a lambda without captures.
template <class R, class Skip>
void copy_fields(const R& from, R& to, Skip) {
  bool texts = false;
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    using Access = typename field_t<R, I>::access;
    if constexpr (!Skip{}(kKey<R, I>)) {
      if constexpr (requires { Access::slot(to); }) {
        Access::slot(to) = Access::get(from);
      } else if constexpr (Access::sets_record) {
        Access::set(to, Access::get(from));
      } else if constexpr (requires { to.text; }) {
        if (!texts) to.text = from.text;
        texts = true;
      }
    }
  });
}

static_assert(kFieldCount<FileEntry> == 13 && kFieldCount<FolderEntry> == 13 && kFieldCount<ScanResult> == 9);
static_assert(defaulted_fields_trail<FileEntry>() && defaulted_fields_trail<FolderEntry>() &&
              defaulted_fields_trail<ScanError>() && defaulted_fields_trail<CategoryTotal>() &&
              defaulted_fields_trail<ScanResult>() && defaulted_fields_trail<DuplicateGroup>() &&
              defaulted_fields_trail<DuplicateReport>() && defaulted_fields_trail<SavedDuplicates>());

}  // namespace quillvane::records

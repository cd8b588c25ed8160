/*
 * Ties the members of three deletion structs to fixed key texts at compile time, each table a
 * records::Fields specialization pairing member pointers with keys. DeleteResult holds a vector of
 * DeleteOutcome, so its table builds on that struct's.
 */
#pragma once
// The field tables of deletion's records (see records/fields.hpp): the
// progress event and the command's answer.
#include "deletion/delete.hpp"
#include "records/fields.hpp"

namespace quillvane::records {

template <>
struct Fields<deletion::DeleteProgress> {
  static constexpr std::string_view name = "DeleteProgress";
  // The key is a separate literal: renaming current_path in C++ leaves "currentPath" as it is.
  static constexpr auto list = std::make_tuple(field<&deletion::DeleteProgress::processed>("processed"),  //
                                               field<&deletion::DeleteProgress::total>("total"),          //
                                               field<&deletion::DeleteProgress::current_path>("currentPath"));
};

template <>
struct Fields<deletion::DeleteOutcome> {
  static constexpr std::string_view name = "DeleteOutcome";
  // The member pointer carries the type, so error stays a std::optional, where no error and an
  // empty text differ.
  static constexpr auto list = std::make_tuple(field<&deletion::DeleteOutcome::path>("path"),        //
                                               field<&deletion::DeleteOutcome::success>("success"),  //
                                               field<&deletion::DeleteOutcome::error>("error"));
};

template <>
struct Fields<deletion::DeleteResult> {
  static constexpr std::string_view name = "DeleteResult";
  static constexpr auto list = std::make_tuple(field<&deletion::DeleteResult::outcomes>("outcomes"),  //
                                               field<&deletion::DeleteResult::total_freed>("totalFreed"));
};

}  // namespace quillvane::records

#pragma once
// The field tables of deletion's records (see records/fields.hpp): the
// progress event and the command's answer.
#include "records/fields.hpp"
#include "storage/delete.hpp"

namespace quillvane::records {

template <>
struct Fields<storage::DeleteProgress> {
  static constexpr std::string_view name = "DeleteProgress";
  static constexpr auto list = std::make_tuple(field<&storage::DeleteProgress::processed>("processed"),  //
                                               field<&storage::DeleteProgress::total>("total"),          //
                                               field<&storage::DeleteProgress::current_path>("currentPath"));
};

template <>
struct Fields<storage::DeleteOutcome> {
  static constexpr std::string_view name = "DeleteOutcome";
  static constexpr auto list = std::make_tuple(field<&storage::DeleteOutcome::path>("path"),        //
                                               field<&storage::DeleteOutcome::success>("success"),  //
                                               field<&storage::DeleteOutcome::error>("error"));
};

template <>
struct Fields<storage::DeleteResult> {
  static constexpr std::string_view name = "DeleteResult";
  static constexpr auto list = std::make_tuple(field<&storage::DeleteResult::outcomes>("outcomes"),  //
                                               field<&storage::DeleteResult::total_freed>("totalFreed"));
};

}  // namespace quillvane::records

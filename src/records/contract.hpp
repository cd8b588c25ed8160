#pragma once
// A field table as data, for the page's generated types: each field's key,
// its value's type ("text", "boolean", "unsigned", "integer", a record's
// name; `list` for a list of them), whether it may be null and whether a
// stored record may lack it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"

namespace quillvane::records {

// The type's name in the contract; lists and nulls are told apart by the caller.
template <class V>
std::string contract_type_name() {
  if constexpr (std::is_same_v<V, bool>)
    return "boolean";
  else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>)
    return "text";
  else if constexpr (std::is_same_v<V, FileCategory>)
    return "FileCategory";
  else if constexpr (std::is_same_v<V, TreeNode>)
    return "TreeNode";
  else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>)
    return "unsigned";
  else if constexpr (std::is_integral_v<V>)
    return "integer";
  else
    return std::string(Fields<V>::name);
}

// A value's type, list and null flags (kept out of the field loop's generic
// lambda, where clang 14 would instantiate every branch of an `if constexpr`).
template <class V>
struct ContractValue {
  static void describe(nlohmann::json& f) {
    f["type"] = contract_type_name<V>();
    f["list"] = false;
    f["nullable"] = false;
  }
};
template <class V>
struct ContractValue<std::optional<V>> {
  static void describe(nlohmann::json& f) {
    f["type"] = contract_type_name<std::decay_t<V>>();
    f["list"] = false;
    f["nullable"] = true;
  }
};
template <class V>
struct ContractValue<std::vector<V>> {
  static void describe(nlohmann::json& f) {
    f["type"] = contract_type_name<V>();
    f["list"] = true;
    f["nullable"] = false;
  }
};

template <HasFields R>
nlohmann::json field_table_json() {
  nlohmann::json fields = nlohmann::json::array();
  for_each_field<R>([&](auto i) {
    constexpr size_t I = decltype(i)::value;
    nlohmann::json f = nlohmann::json::object();
    f["key"] = std::string(kKey<R, I>);
    f["defaulted"] = field_t<R, I>::presence == Presence::defaulted;
    ContractValue<value_t<R, I>>::describe(f);
    fields.push_back(std::move(f));
  });
  return {{"name", std::string(Fields<R>::name)}, {"fields", std::move(fields)}};
}

}  // namespace quillvane::records

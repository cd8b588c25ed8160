/*
 * A fallible call returns either its value or an Err, and callers test ok() before touching either
 * side. Result<T> keeps both in one variant, index 0 for success; Result<void> needs just an
 * optional message, whose absence means success. The rvalue forms of value() and take_error() let
 * the content be moved out, after which the Result is spent.
 */
#pragma once
// Failures travel as values holding the user-facing error text.
// Builds with clang 14 (no std::expected).
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillvane {

struct Err {
  std::string message;
};

inline Err err(std::string message) { return Err{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed Result, std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  // Rvalues land here too, so *std::move(r) yields a const reference; use std::move(r).value() to
  // move.
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Err take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : error_(std::move(e.message)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Valid only when ok() is false: dereferencing an empty optional is undefined.
  const std::string& error() const { return *error_; }
  Err take_error() && { return Err{std::move(*error_)}; }

 private:
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace quillvane

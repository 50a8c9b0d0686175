/*
 * Error holds a message. Result<T> keeps either a T or an Error in one variant, where index 0
 * means success; Result<void> keeps only an optional Error. Both are nodiscard, so a returned
 * result that is ignored is diagnosed.
 */
#pragma once
// An error value with its message, and the Result type that carries either a
// value or such an error up to the command that rejects with its message.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

class Error {
public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

template <class T>
class [[nodiscard]] Result {
public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // On an error, std::get throws std::bad_variant_access, so check ok() first.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // The rvalue overloads move the value or error out, so `std::move(r).error()` passes an error up
  // without copying its message.
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  // Call only when !ok(): on success the optional is empty.
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

private:
  std::optional<Error> error_;
};

inline Result<void> ok() { return {}; }

// is_result tells a Result of any type apart from other types at compile time.
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

}  // namespace core

// Errors as values: an Error carries its French text and, when it wraps a
// lower-level failure, that failure as its cause. Result<T> holds either a
// value or an Error, never both.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace calvora {

struct Error {
  std::string text;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
};

// "context : inner text", the inner error kept as the cause.
inline Error wrapError(std::string_view context, const Error& inner) {
  Error e(std::string(context) + " : " + inner.text);
  e.cause = std::make_shared<const Error>(inner);
  return e;
}

template <class T> class Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Error& error() const { return std::get<1>(v_); }

private:
  std::variant<T, Error> v_;
};

// Status: success or an Error, for operations that return nothing.
class Status {
public:
  Status() = default;
  Status(Error err) : err_(std::move(err)) {}
  static Status success() { return Status(); }

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

private:
  std::optional<Error> err_;
};

} // namespace calvora

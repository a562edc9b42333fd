// Errors are values: a Result<T> holds either a T or an error text. No
// exception crosses a module boundary; callers test ok() before value().
// Code that decides by an error decides by its kind, never by its text: the
// text is for a log line or a page and may be reworded freely.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace brimvale {

// What a caller may tell errors apart by. Most errors are plain failures;
// add a kind only where some caller decides by it.
enum class ErrorKind {
  kFailed,
  kCancelled,  // a later request overtook the operation: not a failure
};

// The error side of a Result: a text meant for a log line or for the page,
// and its kind.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::kFailed;
};

inline Error make_error(std::string text, ErrorKind kind = ErrorKind::kFailed) {
  return Error{std::move(text), kind};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error.text)), error_kind_(error.kind) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text; empty on success.
  const std::string& error() const { return error_; }
  // The error's kind; kFailed on success.
  ErrorKind error_kind() const { return error_kind_; }

  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  std::string error_;
  ErrorKind error_kind_ = ErrorKind::kFailed;
};

// Success or an error text, for operations that yield nothing.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : failed_(true), error_(std::move(error.text)), error_kind_(error.kind) {}  // NOLINT

  static Status success() { return Status(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  ErrorKind error_kind() const { return error_kind_; }

 private:
  bool failed_ = false;
  std::string error_;
  ErrorKind error_kind_ = ErrorKind::kFailed;
};

}  // namespace brimvale

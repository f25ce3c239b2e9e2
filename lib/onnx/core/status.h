/*
 * Carries success or failure back to the caller as a value. Status holds a flag and a message,
 * Result<T> holds either a value or the Status that explains its absence, and the macro passes a
 * failed Status up to the caller. Callers test ok() before they touch a value.
 */
#pragma once
// Failures of the runtime are values: every fallible call returns Status or Result<T> and
// nothing throws across the library boundary.

#include <optional>
#include <string>
#include <utility>

namespace tessaron::onnx {

class Status {
 public:
  Status() = default;
  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
  bool failed_ = false;
  std::string message_;
};

template <class T>
class Result {
 public:
  // Both constructors are implicit, so a function can return either a plain value or a Status.
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }

  // Requires ok(): dereferencing an empty optional is undefined behaviour.
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// Evaluates expr once. It also works in functions that return Result<T>, through the implicit
// conversion.
#define TESSARON_ONNX_TRY(expr)              \
  do {                                       \
    ::tessaron::onnx::Status try_s_ = (expr); \
    if (!try_s_.ok()) return try_s_;         \
  } while (false)

}  // namespace tessaron::onnx

#pragma once
// The last error of a failed Win32 call as the voice code carries it: a failure that set no
// code still has to stop the helper, so it becomes ERROR_GEN_FAILURE.

#include <windows.h>

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

inline WinError last_error_code() {
  const DWORD code = GetLastError();
  return code == 0 ? kErrorGenFailure : code;
}

// Owns one kernel handle (files, mappings, processes, transactions).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tessaron::voice

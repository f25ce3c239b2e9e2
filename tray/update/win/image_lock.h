#pragma once
// The running executable held open for the life of the application, shared for reading only:
// it can be read and started (the elevated voice helper is this same file) but neither
// written, renamed nor deleted. The executable updates itself in place, so its folder is one
// the user can write to; without the lock any program of the user could move the running
// file aside and put another in its place, which the next elevation would then start. Only
// the update's own replacement releases it, and takes it again on what is then in place.

#include <windows.h>

#include <string>

#include "tray/shell/win/unique_handle.h"

namespace tessaron::update {

class ImageLock {
 public:
  // Opens path (empty: holds nothing).
  explicit ImageLock(std::wstring path);
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  bool held() const { return static_cast<bool>(file_); }
  void release();
  // Opens the path again (the file now there); false when that is impossible.
  bool acquire();

 private:
  std::wstring path_;
  UniqueHandle file_;
};

}  // namespace tessaron::update

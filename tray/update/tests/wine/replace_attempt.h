#pragma once
// What another program of the user could try on the running executable: rename it away,
// open it for writing, delete it. True when any of them works (a rename is undone at once).

#include <windows.h>

#include <string>

namespace tessaron::update::testing {

inline bool replaceable_by_another_program(const std::wstring& exe) {
  const std::wstring moved = exe + L".moved";
  if (MoveFileW(exe.c_str(), moved.c_str())) {
    MoveFileW(moved.c_str(), exe.c_str());
    return true;
  }
  HANDLE writer = CreateFileW(exe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    return true;
  }
  return DeleteFileW(exe.c_str()) != FALSE;
}

}  // namespace tessaron::update::testing

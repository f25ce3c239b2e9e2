#include "tray/voice/win/extract_resource.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tray/shell/win/unique_handle.h"

namespace tessaron::voice {

namespace {

struct Resource {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
};

Resource find_resource(int resource_id) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(resource_id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(self, found);
  if (!loaded) return {};
  return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(self, found)};
}

bool write_all(HANDLE file, const Resource& resource) {
  DWORD done = 0;
  while (done < resource.size) {
    DWORD wrote = 0;
    if (!WriteFile(file, resource.bytes + done, resource.size - done, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

bool same_bytes(const wchar_t* target, const Resource& resource) {
  UniqueHandle file(CreateFileW(target, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow != resource.size) return false;
  std::vector<BYTE> chunk(64 * 1024);
  DWORD compared = 0;
  while (compared < resource.size) {
    DWORD got = 0;
    const DWORD want = std::min<DWORD>(static_cast<DWORD>(chunk.size()), resource.size - compared);
    if (!ReadFile(file.get(), chunk.data(), want, &got, nullptr) || got == 0) return false;
    if (std::memcmp(chunk.data(), resource.bytes + compared, got) != 0) return false;
    compared += got;
  }
  return true;
}

}  // namespace

bool extract_resource(int resource_id, const wchar_t* target) {
  const Resource resource = find_resource(resource_id);
  if (!resource.bytes || resource.size == 0) return false;
  UniqueHandle file(CreateFileW(target, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    if (write_all(file.get(), resource)) return true;
    // A half-written file of ours would block every later attempt as "not identical".
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove));
    return false;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return same_bytes(target, resource);
  return false;
}

}  // namespace tessaron::voice

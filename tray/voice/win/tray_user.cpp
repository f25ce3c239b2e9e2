#include "tray/voice/win/tray_user.h"

#include <tlhelp32.h>

#include "tray/shell/win/unique_handle.h"

namespace tessaron::voice {

namespace {

DWORD parent_process_id() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  return 0;
}

ULONGLONG creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::vector<BYTE> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  UniqueHandle owned(token);
  return token_user_sid(token);
}

}  // namespace

std::vector<BYTE> token_user_sid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const DWORD length = GetLengthSid(sid);
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + length);
}

std::vector<BYTE> tray_user_sid() {
  if (const DWORD parent_id = parent_process_id()) {
    UniqueHandle parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent_id));
    const ULONGLONG ours = creation_time(GetCurrentProcess());
    if (parent) {
      const ULONGLONG theirs = creation_time(parent.get());
      if (theirs != 0 && ours != 0 && theirs <= ours) {
        std::vector<BYTE> sid = process_user(parent.get());
        if (!sid.empty()) return sid;
      }
    }
  }
  return process_user(GetCurrentProcess());
}

}  // namespace tessaron::voice

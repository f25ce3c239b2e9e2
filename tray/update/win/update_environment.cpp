/*
 * Collects what an update check needs from the machine and the executable, then runs the check
 * with the Windows implementations of transport, crypto and clock. The lookups report failure as
 * an empty value instead of an error, so callers have to expect empty hosts, paths and keys.
 */
#include "tray/update/win/update_environment.h"

#include <objbase.h>

#include <vector>

#include "tray/update/core/update_server.h"
#include "tray/update/win/bcrypt_crypto.h"
#include "tray/update/win/winhttp_transport.h"

#ifndef TESSARON_UPDATE_HOST
#error "TESSARON_UPDATE_HOST must name the update server (a build setting)"
#endif

namespace tessaron::update {

namespace {

constexpr int kKeyResourceId = 3;

class TickClock final : public MonotonicClock {
 public:
  std::uint64_t now_ms() override { return GetTickCount64(); }
};

// One character outside ASCII empties the whole result; dropping just that character would leave a
// different host name.
std::string ascii(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) {
    if (c > 0x7F) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::wstring update_host() {
  // Only an administrator can write there: a program running as the user must not be able to
  // send the checks elsewhere and so hold updates back.
  DWORD size = 0;
  const LSTATUS probe =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tessaron", L"UpdateHost", RRF_RT_REG_SZ, nullptr, nullptr, &size);
  // Only a missing key or value selects the built-in host. Other errors, such as a value of the
  // wrong type, give an empty host.
  if (probe == ERROR_FILE_NOT_FOUND) return TESSARON_UPDATE_HOST;
  if (probe != ERROR_SUCCESS || size < sizeof(wchar_t) || size > 1024) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Tessaron", L"UpdateHost", RRF_RT_REG_SZ, nullptr, value.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  // The size is in bytes and includes the terminator: a 4-character value needs at least 10 bytes,
  // so 5 or more characters are allocated and cut back to 4 here.
  value.resize(wcsnlen(value.c_str(), value.size()));
  const std::string narrow = ascii(value);
  return valid_host_name(narrow) ? value : std::wstring();
}

std::wstring running_executable_path() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is truncated and reported with the full buffer size, hence >= and not
  // >.
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

// The span points into the loaded module: nothing is copied or freed, and it is valid only while
// the module stays loaded.
std::span<const std::uint8_t> release_key_resource(HMODULE module) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kKeyResourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, info);
  if (!data || size == 0) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

bool windows_build_at_least(std::uint32_t build) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwBuildNumber = build;
  // Compares the build number alone, not the major or minor version.
  const ULONGLONG condition = VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_BUILDNUMBER, condition) != FALSE;
}

CheckOutcome run_windows_update_check(const std::wstring& host, std::span<const std::uint8_t> key_pem,
                                      std::atomic<int>& progress, RequestDeadlines deadlines) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CheckOutcome outcome;
  {
    WinHttpTransport transport(host);
    BcryptUpdateCrypto crypto;
    TickClock clock;
    CheckEnvironment env{transport, crypto, clock, ascii(host), key_pem, &windows_build_at_least, deadlines};
    outcome = run_update_check(env, progress);
  }  // handles close before the apartment is left
  // Only a successful CoInitializeEx may be balanced. It fails if the thread is already in another
  // kind of apartment, and the check runs all the same.
  if (SUCCEEDED(com)) CoUninitialize();
  return outcome;
}

}  // namespace tessaron::update

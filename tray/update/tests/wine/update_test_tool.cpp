// What the update's end-to-end test does inside Wine that a shell script cannot:
//   update_test_tool trust-ca CA.der          adds a certificate authority to the machine's roots
//   update_test_tool set-key EXE KEY.pem [MARK]  replaces resource 3 of EXE (and adds resource
//                                             99 holding MARK, which makes another executable)
//   update_test_tool set-version EXE X.Y.Z  makes EXE declare version X.Y.Z.0 (file and product),
//                                             as a build of that version would
//   update_test_tool try-replace EXE        renames, overwrites or deletes EXE as another program
//                                             could; exit code 0 when one of them worked
//   update_test_tool tick                     posts timer 12 to the running application (the
//                                             first update tick 15 minutes after an update)
//   update_test_tool cmdline OUT              writes the running application's command line (UTF-8),
//                                             or nothing when no window of its class exists
// Exit code 0 on success.

#include <windows.h>

#include <wincrypt.h>

#include <bit>
#include <cstdint>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tray/update/tests/test_image.h"
#include "tray/update/tests/wine/replace_attempt.h"

namespace {

constexpr wchar_t kWindowClass[] = L"Tessaron.EndpointPicker.1";

std::vector<char> read_file(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int trust_ca(const wchar_t* path) {
  const auto der = read_file(path);
  if (der.empty()) return 2;
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return 3;
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   nullptr);
  CertCloseStore(root, 0);
  return ok ? 0 : 4;
}

int set_key(const wchar_t* exe, const wchar_t* key_path, const wchar_t* mark) {
  auto key = read_file(key_path);
  if (key.empty()) return 2;
  HANDLE update = BeginUpdateResourceW(exe, FALSE);
  if (!update) return 3;
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  bool ok = UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(3), neutral, key.data(),
                            static_cast<DWORD>(key.size()));
  std::string mark_text;
  if (ok && mark) {
    for (const wchar_t* p = mark; *p; ++p) mark_text.push_back(static_cast<char>(*p));
    ok = UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(99), neutral, mark_text.data(),
                         static_cast<DWORD>(mark_text.size()));
  }
  if (!EndUpdateResourceW(update, !ok)) return 4;
  return ok ? 0 : 5;
}

BOOL CALLBACK first_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
  *reinterpret_cast<WORD*>(out) = language;
  return FALSE;
}

int set_version(const wchar_t* exe, const wchar_t* text) {
  unsigned v[3] = {};
  if (swscanf(text, L"%u.%u.%u", &v[0], &v[1], &v[2]) != 3) return 2;
  // The version resource's language stays the one the build gave it, so the image keeps one.
  WORD language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  if (HMODULE image = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    EnumResourceLanguagesW(image, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), first_language,
                           reinterpret_cast<LONG_PTR>(&language));
    FreeLibrary(image);
  }
  auto block = tessaron::update::testing::version_block(static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                                                        static_cast<std::uint16_t>(v[2]));
  HANDLE update = BeginUpdateResourceW(exe, FALSE);
  if (!update) return 3;
  const bool ok = UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language, block.data(),
                                  static_cast<DWORD>(block.size()));
  if (!EndUpdateResourceW(update, !ok)) return 4;
  return ok ? 0 : 5;
}

int tick() {
  HWND window = FindWindowW(kWindowClass, nullptr);
  if (!window) return 2;
  return PostMessageW(window, WM_TIMER, 12, 0) ? 0 : 3;
}

// The command line as the process's own parameters block holds it (read through its PEB).
int cmdline(const wchar_t* out) {
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  HWND w = FindWindowW(kWindowClass, nullptr);
  if (!w) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return 2;
  struct BasicInformation {
    LONG_PTR exit_status;
    void* peb;
    ULONG_PTR affinity, priority, pid, parent;
  } info{};
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = std::bit_cast<Query>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"));
  void* parameters = nullptr;
  struct {
    USHORT length, maximum;
    ULONG pad;
    wchar_t* buffer;
  } text{};
  SIZE_T got = 0;
  // x64 layout: PEB.ProcessParameters at 0x20, its CommandLine UNICODE_STRING at 0x70.
  const bool ok = query && query(process, 0, &info, sizeof(info), nullptr) == 0 &&
                  ReadProcessMemory(process, static_cast<char*>(info.peb) + 0x20, &parameters, sizeof(parameters), &got) &&
                  ReadProcessMemory(process, static_cast<char*>(parameters) + 0x70, &text, sizeof(text), &got);
  std::wstring line(text.length / sizeof(wchar_t), L'\0');
  const bool read = ok && ReadProcessMemory(process, text.buffer, line.data(), text.length, &got);
  CloseHandle(process);
  if (!read) return 3;
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), size, nullptr, nullptr);
  file << utf8 << "\n";
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"trust-ca" && argc == 3) return trust_ca(argv[2]);
  if (command == L"set-key" && (argc == 4 || argc == 5)) return set_key(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (command == L"set-version" && argc == 4) return set_version(argv[2], argv[3]);
  if (command == L"try-replace" && argc == 3) return tessaron::update::testing::replaceable_by_another_program(argv[2]) ? 0 : 1;
  if (command == L"tick" && argc == 2) return tick();
  if (command == L"cmdline" && argc == 3) return cmdline(argv[2]);
  return 1;
}

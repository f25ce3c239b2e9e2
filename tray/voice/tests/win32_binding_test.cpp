// The private copy of the voice DLL and the real helper, under Wine. The binding's life ends
// with the process, so a child run of this program builds it, uses it and exits; the parent
// looks at what is left.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/voice_endpoint.h"
#include "tray/voice/win/settings_file.h"
#include "tray/voice/win/voice_dll.h"
#include "tray/voice/win/voice_store_win.h"

namespace tessaron::voice {
namespace {

constexpr const wchar_t* kChildSwitch = L"--binding-child";
constexpr const wchar_t* kProbeSwitch = L"--load-probe";

std::wstring own_path() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring beside_me(const wchar_t* name) {
  std::wstring path = own_path();
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

DWORD run_and_wait(const std::wstring& command_line) {
  std::wstring text = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 0xFFFFFFFF;
  CloseHandle(process.hThread);
  const UniqueHandle owned(process.hProcess);
  WaitForSingleObject(owned.get(), 60000);
  DWORD code = 0xFFFFFFFE;
  GetExitCodeProcess(owned.get(), &code);
  return code;
}

HKEY create_key(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

HKEY create_machine_key(const std::wstring& path) { return create_key(HKEY_LOCAL_MACHINE, path); }
HKEY create_user_key(const std::wstring& path) { return create_key(HKEY_CURRENT_USER, path); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The child: binds, runs a preview and a meter through the copy, reports the copy's path.
int binding_child(const wchar_t* report) {
  const VoiceDllBinding& dll = voice_dll();
  if (&dll != &voice_dll()) return 10;  // one binding per process
  if (!dll.module || !dll.meter_create || !dll.meter_process || !dll.meter_destroy || !dll.preview) return 11;
  std::vector<float> samples(4800);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / 48000.0f);
  const std::vector<float> before = samples;
  if (!dll.preview(samples.data(), static_cast<std::uint32_t>(samples.size()), 0x7F9)) return 12;
  if (samples == before) return 13;  // the chain really ran
  TessaronMeterHandle* meter = dll.meter_create(48000, 0x7F9);
  if (!meter) return 14;
  const bool processed = dll.meter_process(meter, samples.data(), 480, 0x7F9);
  dll.meter_destroy(meter);
  if (!processed) return 15;
  FILE* out = _wfopen(report, L"w, ccs=UTF-8");
  if (!out) return 16;
  std::fputws(dll.path.c_str(), out);
  std::fclose(out);
  return 0;
}

// The other child: 1 when ktmw32.dll, looked up in `folder` first, is the planted file there.
int load_probe(const wchar_t* folder) {
  const DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(folder);
  if (!cookie) return 10;
  // System32 too, for the planted file's own imports; the folder is searched first.
  const HMODULE found = LoadLibraryExW(L"ktmw32.dll", nullptr, LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!found) return 11;
  return GetProcAddress(found, "CreateTransaction") == nullptr ? 1 : 0;
}

std::wstring read_report(const std::wstring& path) {
  FILE* in = _wfopen(path.c_str(), L"r, ccs=UTF-8");
  if (!in) return {};
  wchar_t line[1024] = {};
  std::fgetws(line, 1024, in);
  std::fclose(in);
  return line;
}

TEST(VoiceDllBinding, PrivateCopyRunsAndIsGoneAfterExit) {
  const std::wstring folder = private_copy_folder();
  ASSERT_FALSE(folder.empty());
  CreateDirectoryW(folder.c_str(), nullptr);
  // A copy a crashed process left behind, and a file of another kind that must stay.
  const std::wstring stale = folder + L"\\{00000000-1111-2222-3333-444444444444}.dll";
  const std::wstring foreign = folder + L"\\keep.dll";
  for (const std::wstring& path : {stale, foreign}) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
  }
  const std::wstring report = folder + L"\\..\\voice_binding_report.txt";
  DeleteFileW(report.c_str());
  ASSERT_EQ(run_and_wait(L"\"" + own_path() + L"\" " + kChildSwitch + L" \"" + report + L"\""), 0u);
  const std::wstring copy = read_report(report);
  ASSERT_EQ(copy.size(), folder.size() + 1 + 42);
  EXPECT_EQ(copy.substr(0, folder.size() + 1), folder + L"\\");
  EXPECT_FALSE(exists(copy));   // removed at exit
  EXPECT_FALSE(exists(stale));  // cleaned up at start
  EXPECT_TRUE(exists(foreign));
  DeleteFileW(foreign.c_str());
  DeleteFileW(report.c_str());
}

TEST(VoiceDllBinding, LoadedCopyIsNotStale) {
  const std::wstring folder = private_copy_folder();
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring held = folder + L"\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.dll";
  ASSERT_TRUE(CopyFileW(beside_me(L"TessaronVoice.dll").c_str(), held.c_str(), FALSE));
  const HMODULE module = LoadLibraryExW(held.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_TRUE(module);
  remove_stale_copies(folder);
  EXPECT_TRUE(exists(held));
  FreeLibrary(module);
  EXPECT_EQ(remove_stale_copies(folder), 1);
  EXPECT_FALSE(exists(held));
}

// The real executable as the elevated helper. Wine has no kernel transactions: the first
// transacted registry call fails with 120, and the helper must stop there with that code,
// leaving HKLM and the install folder as they were.
TEST(VoiceHelperRun, RefusesCleanlyWithoutKernelTransactions) {
  const std::wstring id = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
  const VoiceEndpointKeys keys = parse_voice_endpoint(id).keys;
  const HKEY fx = create_machine_key(keys.fx_properties_key);
  ASSERT_TRUE(fx);
  const std::wstring exe = beside_me(L"Tessaron.exe");
  ASSERT_TRUE(exists(exe));
  struct Run {
    std::wstring arguments;
    DWORD expected;
  };
  const Run runs[] = {
      {L"--voice 2041 " + id, 120},
      {L"--voice 0 " + id, 120},
      {L"--voice 4000 " + id, 87},
      {L"--voice 2041 " + id + L" extra", 87},
      {L"--voice 2041 {0.0.0.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", 87},
  };
  for (const Run& run : runs) {
    EXPECT_EQ(run_and_wait(L"\"" + exe + L"\" " + run.arguments), run.expected);
    DWORD values = 99, subkeys = 99;
    ASSERT_EQ(RegQueryInfoKeyW(fx, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(subkeys, 0u);
    HKEY registered = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + keys.class_id).c_str(), 0,
                            KEY_READ | KEY_WOW64_64KEY, &registered),
              ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProcessingObjectsKey) + keys.class_id).c_str(), 0,
                            KEY_READ | KEY_WOW64_64KEY, &registered),
              ERROR_SUCCESS);
    const FolderPath dir = voice_install_dir();
    ASSERT_EQ(dir.status, kSuccess);
    EXPECT_FALSE(exists(dir.path + L"\\" + std::wstring(kInstalledDllName)));
    EXPECT_FALSE(exists(dir.path + L"\\" + std::wstring(kInstalledNoticesName)));
    EXPECT_FALSE(exists(dir.path + L"\\DDDDEEEEEEEEEEEE.bin"));
  }
  RegCloseKey(fx);
}

// A DLL planted beside a copy of the executable must not load into the helper: the helper's
// one delay-loaded DLL, ktmw32, is replaced there by a DLL without its exports. Loaded, the
// first transaction call would fail to bind and the process would die instead of exiting 120.
TEST(VoiceHelperRun, IgnoresADllPlantedBesideTheExecutable) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"voice_planted_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring exe = folder + L"\\Tessaron.exe";
  const std::wstring planted = folder + L"\\ktmw32.dll";
  ASSERT_TRUE(CopyFileW(beside_me(L"Tessaron.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(beside_me(L"TessaronVoice.dll").c_str(), planted.c_str(), FALSE));

  // Wine prefers its own built-in system DLLs; for the two programs run here it is told to prefer
  // a file found on the search path, as Windows does for a DLL that is not a KnownDLL.
  const std::wstring test_name = own_path().substr(own_path().find_last_of(L'\\') + 1);
  for (const std::wstring& program : {std::wstring(L"Tessaron.exe"), test_name}) {
    const HKEY overrides = create_user_key(L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides");
    ASSERT_TRUE(overrides);
    const wchar_t order[] = L"native,builtin";
    RegSetValueExW(overrides, L"ktmw32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
    RegCloseKey(overrides);
  }
  // The control: a search that includes the folder takes the planted copy, so the run below
  // shows the helper's search order, not a loader that ignores such files anyway.
  EXPECT_EQ(run_and_wait(L"\"" + own_path() + L"\" " + kProbeSwitch + L" \"" + folder + L"\""), 1u);
  const std::wstring id = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
  const HKEY fx = create_machine_key(parse_voice_endpoint(id).keys.fx_properties_key);
  ASSERT_TRUE(fx);
  RegCloseKey(fx);
  EXPECT_EQ(run_and_wait(L"\"" + exe + L"\" --voice 2041 " + id), 120u);
  for (const std::wstring& program : {std::wstring(L"Tessaron.exe"), test_name})
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + program).c_str());
  DeleteFileW(planted.c_str());
  DeleteFileW(exe.c_str());
  RemoveDirectoryW(folder.c_str());
}

// The store over the real registries: the mode list in HKLM decides, HKCU keeps the copy.
TEST(VoiceStoreWin32, InstalledStateAndUserCopy) {
  const std::wstring id = L"{0.0.1.00000000}.{12345678-9abc-def0-1234-56789abcdef0}";
  const VoiceEndpointKeys keys = parse_voice_endpoint(id).keys;
  const HKEY fx = create_machine_key(keys.fx_properties_key);
  ASSERT_TRUE(fx);
  EXPECT_FALSE(is_voice_installed(id));
  const wchar_t list[] = L"{X}\0{b53e643f-598a-4c71-1234-56789ABCDEF0}\0";
  ASSERT_EQ(RegSetValueExW(fx, std::wstring(kModeListValue).c_str(), 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(list), sizeof(list)),
            ERROR_SUCCESS);
  EXPECT_TRUE(is_voice_installed(id));
  EXPECT_FALSE(are_enhancements_disabled(id));
  const DWORD off = 1;
  ASSERT_EQ(RegSetValueExW(fx, std::wstring(kSystemEffectsOffValue).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&off), sizeof(off)),
            ERROR_SUCCESS);
  EXPECT_TRUE(are_enhancements_disabled(id));
  RegDeleteTreeW(fx, nullptr);
  RegCloseKey(fx);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, keys.fx_properties_key.c_str(), KEY_WOW64_64KEY, 0);

  EXPECT_FALSE(is_voice_installed(id));
  EXPECT_TRUE(save_voice_settings(id, 0x7F2, false));
  EXPECT_EQ(load_voice_settings(id), 0x7F2u);
  EXPECT_FALSE(save_voice_settings(id, 0x3F2, false));
  EXPECT_EQ(load_voice_settings(id), 0x7F2u);
  EXPECT_FALSE(save_voice_settings(id, 0x7F3, true));  // not installed after all
  EXPECT_EQ(load_voice_settings(id), 0x7F2u);
}

}  // namespace
}  // namespace tessaron::voice

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == tessaron::voice::kChildSwitch)
    return tessaron::voice::binding_child(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == tessaron::voice::kProbeSwitch) return tessaron::voice::load_probe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

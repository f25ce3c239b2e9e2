// The private copy of the voice DLL and the real helper, under Wine. The binding's life ends
// with the process, so a child run of this program builds it, uses it and exits; the parent
// looks at what is left.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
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


// ---- The test build of the helper: journaled transactions over Wine's plain registry ----

constexpr DWORD kInjectedFailure = 1359;
const std::wstring kJournalMic = L"{0.0.1.00000000}.{13572468-aaaa-bbbb-cccc-0123456789ab}";

std::wstring journaled_helper() { return beside_me(L"voicepath\\journaled_voice_helper.exe"); }

DWORD run_journaled(const std::wstring& arguments, unsigned fail_at = 0) {
  const std::wstring step = std::to_wstring(fail_at);
  SetEnvironmentVariableW(L"TESSARON_JOURNAL_FAIL_AT", fail_at != 0 ? step.c_str() : nullptr);
  const DWORD code = run_and_wait(L"\"" + journaled_helper() + L"\" " + arguments);
  SetEnvironmentVariableW(L"TESSARON_JOURNAL_FAIL_AT", nullptr);
  return code;
}

struct StoredValue {
  DWORD type = 0;
  std::vector<BYTE> data;
  friend bool operator==(const StoredValue&, const StoredValue&) = default;
};
// Key path (as enumerated) -> its values by name; every key of the subtrees, also empty ones.
using Snapshot = std::map<std::wstring, std::map<std::wstring, StoredValue>>;

void take(const std::wstring& path, Snapshot& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  auto& values = out[path];
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD length = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    StoredValue value{type, std::vector<BYTE>(size)};
    length = 16384;
    RegEnumValueW(key, i, name, &length, nullptr, &type, value.data.data(), &size);
    values[std::wstring(name, length)] = value;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const std::wstring& sub : subkeys) take(path + L"\\" + sub, out);
}

// What the helper may touch: the microphone's endpoint key, the classes and the processing
// objects (the last two whole, so that anything written beside ours shows).
Snapshot machine_snapshot() {
  Snapshot out;
  take(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" +
           parse_voice_endpoint(kJournalMic).keys.endpoint_guid,
       out);
  take(L"SOFTWARE\\Classes\\CLSID", out);
  take(L"SOFTWARE\\Classes\\AudioEngine", out);
  return out;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// The keys and values that `after` has and `before` has not, or has otherwise, as text lines.
std::set<std::string> added(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> lines;
  for (const auto& [path, values] : after) {
    auto old = before.find(path);
    if (old == before.end()) lines.insert("key " + narrow(path));
    for (const auto& [name, value] : values) {
      if (old != before.end()) {
        auto same = old->second.find(name);
        if (same != old->second.end() && same->second == value) continue;
      }
      lines.insert("value " + narrow(path) + " [" + narrow(name) + "] type " + std::to_string(value.type));
    }
  }
  return lines;
}

StoredValue text_value(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}
StoredValue dword_value(DWORD number) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&number);
  return {REG_DWORD, std::vector<BYTE>(bytes, bytes + 4)};
}
StoredValue multi_value(const std::vector<std::wstring>& list) {
  StoredValue value{REG_MULTI_SZ, {}};
  for (const std::wstring& entry : list) {
    const auto* bytes = reinterpret_cast<const BYTE*>(entry.c_str());
    value.data.insert(value.data.end(), bytes, bytes + (entry.size() + 1) * sizeof(wchar_t));
  }
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

void remove_install_folder() {
  const FolderPath dir = voice_install_dir();
  if (dir.status != kSuccess) return;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((dir.path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileW((dir.path + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(dir.path.c_str());
}

class JournaledHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_install_folder();
    ASSERT_TRUE(exists(journaled_helper()));
    const HKEY fx = create_machine_key(keys.fx_properties_key);
    ASSERT_TRUE(fx);
    RegCloseKey(fx);
  }
  void TearDown() override {
    // The product never deletes its files; the tests leave the prefix as they found it.
    for (const std::wstring& path : {std::wstring(kClassesKey) + keys.class_id,
                                     std::wstring(kProcessingObjectsKey) + keys.class_id, endpoint_key()})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    for (const std::wstring& path : {endpoint_key(), std::wstring(kClassesKey) + keys.class_id,
                                     std::wstring(kProcessingObjectsKey) + keys.class_id})
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
    remove_install_folder();
  }
  std::wstring endpoint_key() const {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" + keys.endpoint_guid;
  }
  std::wstring settings_path() const { return voice_install_dir().path + L"\\" + keys.class_tail_hex + L".bin"; }
  std::vector<BYTE> settings_bytes() const {
    UniqueHandle file(CreateFileW(settings_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::vector<BYTE> bytes(16);
    DWORD got = 0;
    ReadFile(file.get(), bytes.data(), 16, &got, nullptr);
    bytes.resize(got);
    return bytes;
  }
  void write_settings(const std::vector<BYTE>& bytes) const {
    UniqueHandle file(CreateFileW(settings_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
  }

  const VoiceEndpointKeys keys = parse_voice_endpoint(kJournalMic).keys;
};

// Installing adds exactly the keys and values of the registration table; removing takes them
// all back, leaving at most the parents it had to create, empty.
TEST_F(JournaledHelper, InstallWritesTheTableAndRemovalTakesItBack) {
  const Snapshot before = machine_snapshot();
  ASSERT_EQ(run_journaled(L"--voice 2041 " + kJournalMic), 0u);
  const Snapshot after = machine_snapshot();

  const std::wstring fx = keys.fx_properties_key;
  const std::wstring cls = std::wstring(kClassesKey) + keys.class_id;
  const std::wstring apo = std::wstring(kProcessingObjectsKey) + keys.class_id;
  const FolderPath dir = voice_install_dir();
  ASSERT_EQ(dir.status, kSuccess);
  const std::map<std::wstring, std::map<std::wstring, StoredValue>> table = {
      {fx,
       {{L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14", multi_value({keys.class_id})},
        {L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},6",
         multi_value({L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}", L"{FC1CFC9B-B9D6-4CFA-B5E0-4BB2166878B2}",
                      L"{98951333-B9CD-48B1-A0A3-FF40682D73F7}"})}}},
      {cls, {{L"", text_value(L"Tessaron Voice")}, {L"Endpoint", text_value(keys.endpoint_guid)},
             {L"AddedModes", dword_value(1)}}},
      {cls + L"\\InprocServer32",
       {{L"", text_value(dir.path + L"\\TessaronVoice-1.4.0.dll")}, {L"ThreadingModel", text_value(L"Both")}}},
      {apo,
       {{L"FriendlyName", text_value(L"Tessaron Voice")}, {L"MajorVersion", dword_value(1)},
        {L"MinorVersion", dword_value(0)}, {L"Flags", dword_value(15)},
        {L"MinInputConnections", dword_value(1)}, {L"MaxInputConnections", dword_value(1)},
        {L"MinOutputConnections", dword_value(1)}, {L"MaxOutputConnections", dword_value(1)},
        {L"MaxInstances", dword_value(0xFFFFFFFF)}, {L"NumAPOInterfaces", dword_value(1)},
        {L"APOInterface0", text_value(L"{FD7F2B29-24D0-4b5c-B177-592C39F9CA10}")}}},
  };
  // The copyright line is the product's own text: a one-line string is all the table asks.
  ASSERT_TRUE(after.contains(apo));
  ASSERT_TRUE(after.at(apo).contains(L"Copyright"));
  const StoredValue& copyright = after.at(apo).at(L"Copyright");
  EXPECT_EQ(copyright.type, static_cast<DWORD>(REG_SZ));
  const std::wstring copyright_text(reinterpret_cast<const wchar_t*>(copyright.data.data()),
                                    copyright.data.size() / sizeof(wchar_t));
  EXPECT_GT(copyright_text.size(), 10u);
  EXPECT_EQ(copyright_text.find(L'\n'), std::wstring::npos);

  std::set<std::string> expected;
  for (const auto& [path, values] : table) {
    if (!before.contains(path)) expected.insert("key " + narrow(path));
    for (const auto& [name, value] : values) {
      expected.insert("value " + narrow(path) + " [" + narrow(name) + "] type " + std::to_string(value.type));
      ASSERT_TRUE(after.contains(path) && after.at(path).contains(name)) << narrow(path) << " " << narrow(name);
      EXPECT_EQ(after.at(path).at(name), value) << narrow(path) << " " << narrow(name);
    }
  }
  expected.insert("value " + narrow(apo) + " [Copyright] type 1");
  // Parents that did not exist yet are created with the keys.
  std::set<std::string> parents;
  for (const std::wstring& parent : {std::wstring(L"SOFTWARE\\Classes\\AudioEngine"),
                                     std::wstring(L"SOFTWARE\\Classes\\AudioEngine\\AudioProcessingObjects")})
    if (!before.contains(parent)) parents.insert("key " + narrow(parent));
  expected.insert(parents.begin(), parents.end());
  EXPECT_EQ(added(before, after), expected);
  EXPECT_EQ(added(after, before), std::set<std::string>{}) << "nothing that was there is gone or changed";
  EXPECT_EQ(settings_bytes(), (std::vector<BYTE>{0xF9, 0x07, 0x00, 0x00}));
  EXPECT_TRUE(is_voice_installed(kJournalMic));

  ASSERT_EQ(run_journaled(L"--voice 0 " + kJournalMic), 0u);
  const Snapshot removed = machine_snapshot();
  std::set<std::string> left = added(before, removed);
  EXPECT_EQ(left, parents);
  for (const auto& [path, values] : removed)
    if (!before.contains(path)) {
      EXPECT_TRUE(values.empty()) << narrow(path);
    }
  EXPECT_EQ(added(removed, before), std::set<std::string>{});
  EXPECT_EQ(settings_bytes(), (std::vector<BYTE>{0, 0, 0, 0}));  // a running object passes through
  EXPECT_FALSE(is_voice_installed(kJournalMic));
}

// Every registry change of the commit, made to fail in turn, is the run's exit code and leaves
// the registry exactly as it was.
TEST_F(JournaledHelper, FailureAtEveryStepOfTheCommitLeavesNothingBehind) {
  for (const std::wstring& word : {std::wstring(L"2041"), std::wstring(L"0")}) {
    SCOPED_TRACE(narrow(word));
    if (word == L"0") {
      ASSERT_EQ(run_journaled(L"--voice 2041 " + kJournalMic), 0u);
    }
    const Snapshot before = machine_snapshot();
    unsigned step = 1;
    for (;; ++step) {
      const DWORD code = run_journaled(L"--voice " + word + L" " + kJournalMic, step);
      if (code == 0) break;
      ASSERT_EQ(code, kInjectedFailure) << "step " << step;
      ASSERT_EQ(machine_snapshot(), before) << "step " << step;
    }
    EXPECT_GT(step, 4u) << "the commit changed the registry in steps";
    std::printf("word %s: each of %u changes of the commit failed in turn\n", narrow(word).c_str(), step - 1);
  }
}

// Installing again repairs a settings file of the wrong size; a hard link is refused with 29
// and the registry stays as it was.
TEST_F(JournaledHelper, ReinstallRepairsTheSettingsFileButNotALink) {
  ASSERT_EQ(run_journaled(L"--voice 2041 " + kJournalMic), 0u);
  const std::vector<std::vector<BYTE>> damaged = {{}, {1, 2, 3, 4, 5, 6, 7, 8}, {0xF1, 0x07}};
  for (const auto& bytes : damaged) {
    write_settings(bytes);
    EXPECT_FALSE(is_settings_file_usable(kJournalMic));
    EXPECT_EQ(run_journaled(L"--voice 2033 " + kJournalMic), 0u);
    EXPECT_EQ(settings_bytes(), (std::vector<BYTE>{0xF1, 0x07, 0x00, 0x00}));
    EXPECT_TRUE(is_settings_file_usable(kJournalMic));
  }
  DeleteFileW(settings_path().c_str());
  EXPECT_FALSE(is_settings_file_usable(kJournalMic));
  EXPECT_EQ(run_journaled(L"--voice 2041 " + kJournalMic), 0u);
  EXPECT_EQ(settings_bytes(), (std::vector<BYTE>{0xF9, 0x07, 0x00, 0x00}));

  const std::wstring second = voice_install_dir().path + L"\\second.bin";
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), settings_path().c_str(), nullptr));
  const Snapshot before = machine_snapshot();
  EXPECT_EQ(run_journaled(L"--voice 2033 " + kJournalMic), 29u);
  EXPECT_EQ(machine_snapshot(), before);
  EXPECT_EQ(settings_bytes(), (std::vector<BYTE>{0xF9, 0x07, 0x00, 0x00}));
  DeleteFileW(second.c_str());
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

// The update's Windows side under Wine against the local HTTPS server of update_server.py:
// WinHTTP with TLS and no redirects, BCrypt's SHA-256 and ECDSA over releases signed by the
// openssl command, and the swap and launch of executables on real files.

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tray/update/core/image_version.h"
#include "tray/update/core/update_check.h"
#include "tray/update/win/bcrypt_crypto.h"
#include "tray/update/win/executable_swap.h"
#include "tray/update/tests/wine/replace_attempt.h"
#include "tray/update/win/image_lock.h"
#include "tray/update/win/update_environment.h"
#include "tray/update/win/win32_updater_platform.h"

namespace tessaron::update {
namespace {

std::wstring work_dir() {
  wchar_t buffer[1024] = {};
  GetEnvironmentVariableW(L"TESSARON_UPDATE_TEST_DIR", buffer, 1024);
  return buffer;
}

std::vector<std::uint8_t> read_file(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::wstring& path, const std::string& text) {
  std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << text;
}

// The loopback address the server listens on (127.0.0.1 unless another run holds its port).
std::wstring server_host() {
  const auto text = read_file(work_dir() + L"\\host");
  std::wstring host;
  for (const auto c : text) {
    if (c == '\n' || c == '\r') break;
    host.push_back(static_cast<wchar_t>(c));
  }
  return host;
}

CheckOutcome check(const std::string& scenario) {
  write_file(work_dir() + L"\\scenario", scenario + "\n");
  const auto key = read_file(work_dir() + L"\\release_public.pem");
  std::atomic<int> progress{-1};
  CheckOutcome outcome = run_windows_update_check(server_host(), key, progress);
  if (outcome.failure == CheckFailure::None && !outcome.result.installer.empty()) {
    EXPECT_EQ(progress.load(), 100);
  }
  return outcome;
}

TEST(WineUpdateCheck, EachServerAnswerLeadsWhereItShould) {
  const auto exe = read_file(work_dir() + L"\\new.exe");
  ASSERT_FALSE(exe.empty());
  const CheckOutcome good = check("good");
  ASSERT_EQ(good.failure, CheckFailure::None);
  EXPECT_EQ(good.result.new_version, L"1.4.1");
  EXPECT_EQ(good.result.installer, exe);

  const CheckOutcome current = check("uptodate");
  EXPECT_EQ(current.failure, CheckFailure::None);
  EXPECT_TRUE(current.result.installer.empty());

  struct Case {
    const char* scenario;
    CheckFailure failure;
  };
  const Case cases[] = {
      {"redirect", CheckFailure::ManifestRequest},
      {"tampered", CheckFailure::SignatureInvalid},
      {"wrong-signature", CheckFailure::SignatureInvalid},
      {"truncated", CheckFailure::InstallerSize},
      {"down", CheckFailure::ManifestRequest},
      // The running build published as 1.4.1 would install itself again after every start.
      {"same-build", CheckFailure::InstallerVersion},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.scenario).failure, c.failure) << c.scenario;
}

// A server that takes the request and never answers, and one that answers a byte at a time:
// WinHTTP's own timeouts end neither in time (each applies to one wait), the request's
// deadline does. The test shortens the deadline from a minute to two seconds.
TEST(WineUpdateCheck, EachRequestEndsAtItsDeadline) {
  const auto key = read_file(work_dir() + L"\\release_public.pem");
  RequestDeadlines deadlines;
  deadlines.manifest_ms = 2000;
  deadlines.installer_ms = 2000;
  for (const auto& [scenario, failure] : {std::pair{"silent", CheckFailure::ManifestRequest},
                                          std::pair{"drip", CheckFailure::ManifestBody}}) {
    write_file(work_dir() + L"\\scenario", std::string(scenario) + "\n");
    std::atomic<int> progress{-1};
    const ULONGLONG started = GetTickCount64();
    const CheckOutcome outcome = run_windows_update_check(server_host(), key, progress, deadlines);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(outcome.failure, failure) << scenario;
    EXPECT_GE(took, 2000u) << scenario;
    EXPECT_LT(took, 8000u) << scenario;
  }
}

TEST(WineUpdateCheck, NoServerOnThePortFails) {
  std::atomic<int> progress{-1};
  const auto key = read_file(work_dir() + L"\\release_public.pem");
  // An address of the loopback network where no test server listens.
  EXPECT_EQ(run_windows_update_check(L"127.0.0.254", key, progress).failure, CheckFailure::ManifestRequest);
  EXPECT_EQ(run_windows_update_check(L"", key, progress).failure, CheckFailure::Connect);
}

// WinHTTP's own threads (the name resolution on the thread pool, the collector of idle
// connections) still run its code after the check returns; with the DLL unloaded at the end
// of the check, they crashed the process.
TEST(WineUpdateCheck, WinHttpStaysLoadedAfterTheCheck) {
  std::atomic<int> progress{-1};
  const auto key = read_file(work_dir() + L"\\release_public.pem");
  EXPECT_EQ(run_windows_update_check(L"127.0.0.254", key, progress).failure, CheckFailure::ManifestRequest);
  const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  ASSERT_NE(winhttp, nullptr);
  // Pinned: a FreeLibrary from elsewhere does not take it away either.
  for (int i = 0; i < 16; ++i) FreeLibrary(winhttp);
  EXPECT_EQ(GetModuleHandleW(L"winhttp.dll"), winhttp);
}

// The version and resource reader against Windows' own reading of the binaries this build
// made: the executable, the voice DLL it carries (RCDATA 4), and the executable re-stamped as
// 1.4.1 by UpdateResourceW.
TEST(WineImageVersion, ReadsWhatWindowsReads) {
  const std::wstring current = work_dir() + L"\\current.exe";
  const auto current_bytes = read_file(current);
  ASSERT_FALSE(current_bytes.empty());
  const auto dll = find_image_resource(current_bytes, kResourceTypeRcdata, 4);
  ASSERT_TRUE(dll);
  const std::wstring dll_path = work_dir() + L"\\TessaronVoice.dll";
  write_file(dll_path, std::string(dll->begin(), dll->end()));

  struct Case {
    std::wstring path;
    Version version;
    const wchar_t* description;  // null: not checked (the re-stamped copy has no strings)
  };
  const Case cases[] = {
      {current, kCurrentVersion, L"Tessaron"},
      {dll_path, kCurrentVersion, L"Tessaron Voice"},
      {work_dir() + L"\\new.exe", Version{1, 4, 1}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const auto bytes = read_file(c.path);
    const ImageVersion ours = read_image_version(bytes);
    ASSERT_EQ(ours.error, ImageVersionError::None);
    EXPECT_EQ(ours.version, c.version);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(c.path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(c.path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ours.version.major);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ours.version.minor);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ours.version.patch);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    if (!c.description) continue;
    const auto text = [&](const wchar_t* name) {
      wchar_t* value = nullptr;
      UINT length = 0;
      const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
      if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
        return std::wstring(L"<missing>");
      }
      return std::wstring(value);
    };
    EXPECT_EQ(text(L"FileDescription"), c.description);
    EXPECT_EQ(text(L"ProductName"), L"Tessaron");
    EXPECT_EQ(text(L"FileVersion"), L"1.4.0.0");
    EXPECT_EQ(text(L"ProductVersion"), L"1.4.0.0");
    EXPECT_NE(text(L"LegalCopyright").find(L"Copyright"), std::wstring::npos);
  }

  // Every RCDATA resource of the executable: the same bytes as the loader's.
  HMODULE image = LoadLibraryExW(current.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(image);
  for (const WORD id : {WORD{2}, WORD{3}, WORD{4}, WORD{5}}) {
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
    ASSERT_TRUE(found) << id;
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(image, found)));
    const std::vector<std::uint8_t> windows(data, data + SizeofResource(image, found));
    const auto ours = find_image_resource(current_bytes, kResourceTypeRcdata, id);
    ASSERT_TRUE(ours) << id;
    EXPECT_EQ(std::vector<std::uint8_t>(ours->begin(), ours->end()), windows) << id;
  }
  FreeLibrary(image);
}

TEST(WineCrypto, Sha256MatchesThePublishedVector) {
  BcryptUpdateCrypto crypto;
  const std::string abc = "abc";
  const auto digest = crypto.sha256(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
  ASSERT_TRUE(digest);
  EXPECT_EQ(lowercase_hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WineHost, MachineValueOverridesTheBuildSettingAndTheUserValueDoesNot) {
  const auto open = [](HKEY root) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, L"Software\\Tessaron", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(key, L"UpdateHost");
    return key;
  };
  const auto set = [](HKEY key, const std::wstring& value) {
    RegSetValueExW(key, L"UpdateHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  HKEY machine = open(HKEY_LOCAL_MACHINE);
  HKEY user = open(HKEY_CURRENT_USER);
  ASSERT_TRUE(machine && user);
  EXPECT_EQ(update_host(), L"updates.tessaron.app");
  // Any program of the user can write here: it must not redirect the checks.
  set(user, L"staging.example.test");
  EXPECT_EQ(update_host(), L"updates.tessaron.app");
  set(user, L"evil.test/x?");
  EXPECT_EQ(update_host(), L"updates.tessaron.app");
  set(machine, L"staging.example.test");
  EXPECT_EQ(update_host(), L"staging.example.test");
  set(machine, L"evil.test/x?");
  EXPECT_EQ(update_host(), L"");
  const DWORD number = 5;
  RegSetValueExW(machine, L"UpdateHost", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  EXPECT_EQ(update_host(), L"");
  RegDeleteValueW(machine, L"UpdateHost");
  RegDeleteValueW(user, L"UpdateHost");
  RegCloseKey(machine);
  RegCloseKey(user);
}

class WineSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = work_dir() + L"\\swap";
    CreateDirectoryW(dir_.c_str(), nullptr);
    exe_ = dir_ + L"\\Tessaron.exe";
    write_file(exe_, "old executable");
  }
  std::vector<std::wstring> files() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir_ + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      if (data.cFileName[0] != L'.') names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }
  void TearDown() override {
    for (const auto& name : files()) DeleteFileW((dir_ + L"\\" + name).c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  std::wstring dir_, exe_;
};

TEST_F(WineSwap, InstallKeepsTheOldExecutableAsBackup) {
  const std::string next = "new executable, longer than the old one";
  const auto backup = install_executable(exe_, std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size()));
  ASSERT_TRUE(backup);
  const auto installed = read_file(exe_);
  EXPECT_EQ(std::string(installed.begin(), installed.end()), next);
  const auto old = read_file(*backup);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old executable");
  EXPECT_EQ(backup->size(), exe_.size() + 38 + 9);
  EXPECT_EQ(files().size(), 2u);  // no temporary file left
}

TEST_F(WineSwap, InstallIntoAMissingFolderFailsAndLeavesNothing) {
  const std::string next = "new";
  EXPECT_FALSE(install_executable(dir_ + L"\\missing\\Tessaron.exe",
                                  std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size())));
  EXPECT_EQ(files(), std::vector<std::wstring>{L"Tessaron.exe"});
}

// What a start finds and deletes in a real folder: the backups of this executable only,
// never the one its "--updated" names, never a folder or a file of another form.
TEST_F(WineSwap, AStartDeletesLeftoverBackupsOfThisExecutableOnly) {
  const std::wstring kept = L"Tessaron.exe{0123ABCD-4567-89EF-FEDC-BA9876543210}.previous";
  const std::wstring stale = L"Tessaron.exe{11111111-2222-3333-4444-555555555555}.previous";
  const std::vector<std::wstring> others = {
      L"Tessaron.exe{5555abcd-4567-89ef-fedc-ba9876543210}.previous",
      L"Tessaron.exe{22222222-2222-3333-4444-555555555555}.tmp",
      L"Other.exe{33333333-2222-3333-4444-555555555555}.previous",
  };
  for (const auto& name : others) write_file(dir_ + L"\\" + name, "x");
  write_file(dir_ + L"\\" + kept, "previous");
  write_file(dir_ + L"\\" + stale, "older");
  const std::wstring folder = dir_ + L"\\Tessaron.exe{44444444-2222-3333-4444-555555555555}.previous";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

  const auto start = [&](const std::wstring& arguments) {
    Win32UpdaterPlatform platform(nullptr, 12);
    Updater updater(platform, exe_);
    updater.start(arguments);
  };
  start(L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}");
  auto expected = others;
  expected.insert(expected.end(), {L"Tessaron.exe", kept, L"Tessaron.exe{44444444-2222-3333-4444-555555555555}.previous"});
  auto sorted = [](std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(files()), sorted(expected));
  start(L"");
  std::erase(expected, kept);
  EXPECT_EQ(sorted(files()), sorted(expected));
  RemoveDirectoryW(folder.c_str());
}

// The running executable, held by the lock, can be started but neither renamed, written nor
// deleted; only the update's replacement and its rollback get past the lock, which then
// holds the file in place.
TEST_F(WineSwap, TheLockedExecutableStartsButOnlyTheUpdateReplacesIt) {
  ASSERT_TRUE(CopyFileW((work_dir() + L"\\stand_in.exe").c_str(), exe_.c_str(), FALSE));
  const auto original = read_file(exe_);
  const std::wstring moved = exe_ + L".moved";
  const auto replaceable = [&] { return testing::replaceable_by_another_program(exe_); };
  ASSERT_TRUE(replaceable());  // without the lock, any program of the user can

  ImageLock lock(exe_);
  ASSERT_TRUE(lock.held());
  EXPECT_FALSE(MoveFileW(exe_.c_str(), moved.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(replaceable());
  EXPECT_EQ(read_file(exe_), original);
  EXPECT_TRUE(launch_executable(exe_, L"exit 0", std::span<const std::uint8_t>(original)));

  Win32UpdaterPlatform platform(nullptr, 12, &lock);
  const std::string next = "new executable";
  const auto backup = platform.install(exe_, std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size()));
  ASSERT_TRUE(backup);
  const auto installed = read_file(exe_);
  EXPECT_EQ(std::string(installed.begin(), installed.end()), next);
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(replaceable());  // the new file is held now

  EXPECT_TRUE(platform.move_replacing(*backup, exe_));
  EXPECT_EQ(read_file(exe_), original);
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(replaceable());
  lock.release();
  EXPECT_TRUE(replaceable());
}

TEST_F(WineSwap, LaunchJudgesTheExitCodeAndTheContent) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  EXPECT_TRUE(launch_executable(cmd, L"/c exit 0", std::nullopt));
  EXPECT_FALSE(launch_executable(cmd, L"/c exit 3", std::nullopt));
  const auto bytes = read_file(cmd);
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(launch_executable(cmd, L"/c exit 0", std::span<const std::uint8_t>(bytes)));
  auto changed = bytes;
  changed.back() ^= 1;
  EXPECT_FALSE(launch_executable(cmd, L"/c exit 0", std::span<const std::uint8_t>(changed)));
  changed.pop_back();
  EXPECT_FALSE(launch_executable(cmd, L"/c exit 0", std::span<const std::uint8_t>(changed)));
  EXPECT_FALSE(launch_executable(dir_ + L"\\missing.exe", L"", std::nullopt));
}

TEST_F(WineSwap, AProcessThatRunsOnWithoutAWindowCountsAsStartedAfterFiveSeconds) {
  const std::wstring stand_in = work_dir() + L"\\stand_in.exe";
  ASSERT_NE(GetFileAttributesW(stand_in.c_str()), INVALID_FILE_ATTRIBUTES);
  const ULONGLONG started = GetTickCount64();
  EXPECT_TRUE(launch_executable(stand_in, L"sleep 8000", std::nullopt));
  const ULONGLONG waited = GetTickCount64() - started;
  EXPECT_GE(waited, 5000u);
  EXPECT_LT(waited, 7500u);  // it did not wait for the process to end
  EXPECT_FALSE(launch_executable(stand_in, L"--updated {0123ABCD-4567-89EF-FEDC-BA9876543210}", std::nullopt));
  EXPECT_TRUE(launch_executable(stand_in, L"exit 0", std::nullopt));
}

// The test server's certificate authority joins the prefix's root store before any test.
class TrustTestAuthority : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto der = read_file(work_dir() + L"\\ca.der");
    ASSERT_FALSE(der.empty());
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_TRUE(root);
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
  }
};

}  // namespace
}  // namespace tessaron::update

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tessaron::update::TrustTestAuthority);
  return RUN_ALL_TESTS();
}

// The Win32 file side under Wine: resource extraction and the settings file against real
// files, links and mappings.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/win/extract_resource.h"
#include "tray/voice/win/settings_file.h"

namespace tessaron::voice {
namespace {

// The name carries the process id, so test programs running side by side don't share a folder. An
// already existing folder is fine because the result of the creation is ignored, and files left in
// it outlive each test, which is why the tests delete their targets first.
std::wstring scratch_folder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"voice_win_test_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// CREATE_ALWAYS cuts an existing file to nothing first, so no old tail survives, and an empty
// vector leaves a 0-byte file. A failed ASSERT_TRUE here returns from this helper alone; the
// calling test is marked failed but runs on.
void write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
}

// A file that can't be opened and a 0-byte file both come back empty. Full sharing lets this open
// succeed while another handle to the file is still held.
std::vector<std::uint8_t> read_file(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::vector<std::uint8_t> bytes(GetFileSize(file.get(), nullptr));
  DWORD got = 0;
  if (!bytes.empty()) ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  return bytes;
}

// The null module means the running test program, so the expected bytes come from the resources
// linked into it. They are copied, so a test can alter them freely.
std::vector<std::uint8_t> resource_bytes(int id) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
  return {bytes, bytes + SizeofResource(nullptr, found)};
}

class Win32Files : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, but within one process they all get the same
  // path.
  std::wstring folder = scratch_folder();
};

TEST_F(Win32Files, ExtractWritesANewFileAndAcceptsOnlyAnIdenticalOne) {
  const std::vector<std::uint8_t> notices = resource_bytes(kNoticesResource);
  // Also keeps the change of the middle byte below within range.
  ASSERT_GT(notices.size(), 100u);
  const std::wstring target = folder + L"\\notices.txt";
  DeleteFileW(target.c_str());
  ASSERT_TRUE(extract_resource(kNoticesResource, target.c_str()));
  EXPECT_EQ(read_file(target), notices);
  EXPECT_TRUE(extract_resource(kNoticesResource, target.c_str()));  // byte-identical: accepted

  std::vector<std::uint8_t> changed = notices;
  // Flips one bit and keeps the size, so a check of the length alone would miss the difference.
  changed[changed.size() / 2] ^= 1;
  write_file(target, changed);
  EXPECT_FALSE(extract_resource(kNoticesResource, target.c_str()));
  EXPECT_EQ(read_file(target), changed);  // never overwritten

  // The resource is a complete prefix of this file, so comparing just the resource's length would
  // wrongly accept it.
  std::vector<std::uint8_t> longer = notices;
  longer.push_back('x');
  write_file(target, longer);
  EXPECT_FALSE(extract_resource(kNoticesResource, target.c_str()));
  EXPECT_EQ(read_file(target), longer);

  EXPECT_FALSE(extract_resource(77, (folder + L"\\none.bin").c_str()));  // no such resource
  // The failed extraction must not leave an empty target behind either.
  EXPECT_EQ(GetFileAttributesW((folder + L"\\none.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Files, ExtractsTheWholeVoiceDll) {
  const std::wstring target = folder + L"\\copy.dll";
  DeleteFileW(target.c_str());
  ASSERT_TRUE(extract_resource(kVoiceDllResource, target.c_str()));
  const std::vector<std::uint8_t> bytes = read_file(target);
  EXPECT_EQ(bytes, resource_bytes(kVoiceDllResource));
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 'M');
  EXPECT_EQ(bytes[1], 'Z');
}

TEST_F(Win32Files, SettingsWordIsStoredInPlaceWhileMapped) {
  const std::wstring path = folder + L"\\DDDDEEEEEEEEEEEE.bin";
  // Little-endian: F9 07 00 00 reads as 0x000007F9, the word expected below.
  write_file(path, {0xF9, 0x07, 0x00, 0x00});
  // A reader as the processing object holds one: its own mapping of the same file.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  // Windows won't truncate a file while a mapping of it exists, so a write that recreated the file
  // would fail here. The word has to be overwritten within its 4 bytes.
  UniqueHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 4, nullptr));
  ASSERT_TRUE(mapping);
  // Volatile makes each check below load the word again instead of reusing an earlier value.
  const auto* view = static_cast<const volatile std::uint32_t*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 4));
  ASSERT_TRUE(view);

  std::uint32_t word = 0;
  ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Read));
  EXPECT_EQ(word, 0x7F9u);
  word = 0x3F9;
  ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Write));
  EXPECT_EQ(*view, 0x3F9u);
  // Differs from the 0x3F9 just stored, so the view proves that Create wrote to an existing file
  // rather than merely opening it.
  word = 0x7F1;
  ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Create));  // existing 4 bytes
  EXPECT_EQ(*view, 0x7F1u);
  UnmapViewOfFile(const_cast<std::uint32_t*>(view));
  mapping.reset();
  file.reset();
  EXPECT_EQ(read_file(path), (std::vector<std::uint8_t>{0xF1, 0x07, 0x00, 0x00}));
}

TEST_F(Win32Files, CreateModeMakesTheFourBytes) {
  const std::wstring path = folder + L"\\AAAAAAAAAAAAAAAA.bin";
  DeleteFileW(path.c_str());
  std::uint32_t word = 0x7F9;
  EXPECT_FALSE(access_settings_file_at(path.c_str(), word, SettingsAccess::Write));  // missing
  // Also shows that the refused Write did not create the file on its way.
  EXPECT_FALSE(access_settings_file_at(path.c_str(), word, SettingsAccess::Read));
  ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Create));
  EXPECT_EQ(read_file(path), (std::vector<std::uint8_t>{0xF9, 0x07, 0x00, 0x00}));
  write_file(path, {});
  ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Create));  // 0 bytes: extended
  EXPECT_EQ(read_file(path).size(), 4u);
  write_file(path, {});
  EXPECT_FALSE(access_settings_file_at(path.c_str(), word, SettingsAccess::Write));  // 0 bytes only when creating
}

// Reading and writing take only the 4 bytes; creating repairs a plain file of another size.
TEST_F(Win32Files, WrongSizesAreRefusedAndRepairedOnlyByCreating) {
  // Sizes on both sides of 4: double, one byte over, one byte short, and one far larger.
  const std::vector<std::vector<std::uint8_t>> contents = {
      {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5}, {0xF9, 0x07, 0x00}, std::vector<std::uint8_t>(70000, 0x41)};
  const std::wstring path = folder + L"\\8888888888888888.bin";
  for (const auto& bytes : contents) {
    SCOPED_TRACE(bytes.size());
    write_file(path, bytes);
    for (SettingsAccess access : {SettingsAccess::Read, SettingsAccess::Write}) {
      std::uint32_t word = 0x7F9;
      EXPECT_FALSE(access_settings_file_at(path.c_str(), word, access));
      // A refused access leaves the caller's word as it was, even for Read.
      EXPECT_EQ(word, 0x7F9u);
    }
    EXPECT_EQ(read_file(path), bytes);
    // Not the 0x7F9 used above, so the bytes F1 07 00 00 can have come from this call alone.
    std::uint32_t word = 0x7F1;
    ASSERT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Create));
    EXPECT_EQ(read_file(path), (std::vector<std::uint8_t>{0xF1, 0x07, 0x00, 0x00}));
    word = 0;
    EXPECT_TRUE(access_settings_file_at(path.c_str(), word, SettingsAccess::Read));
    EXPECT_EQ(word, 0x7F1u);
  }
}

TEST_F(Win32Files, RefusesDirectoriesAndLinks) {
  const std::wstring directory = folder + L"\\4444444444444444.bin";
  // A directory left by an earlier run serves as well as a new one.
  ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (SettingsAccess access : {SettingsAccess::Read, SettingsAccess::Write, SettingsAccess::Create}) {
    std::uint32_t word = 0x7F9;
    EXPECT_FALSE(access_settings_file_at(directory.c_str(), word, access));
  }
  EXPECT_NE(GetFileAttributesW(directory.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  RemoveDirectoryW(directory.c_str());

  const std::wstring linked = folder + L"\\1111111111111111.bin";
  const std::wstring second = folder + L"\\second-link.bin";
  write_file(linked, {0xF9, 0x07, 0, 0});
  // CreateHardLinkW fails if the new name already exists.
  DeleteFileW(second.c_str());
  // Both names now lead to one file with a link count of 2. Neither is the original, so access
  // through either must be refused.
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), linked.c_str(), nullptr));
  for (SettingsAccess access : {SettingsAccess::Read, SettingsAccess::Write, SettingsAccess::Create}) {
    // Differs from the stored 0x7F9, so a write that slipped through would show in the final read.
    std::uint32_t word = 0x3F9;
    EXPECT_FALSE(access_settings_file_at(linked.c_str(), word, access));
    EXPECT_FALSE(access_settings_file_at(second.c_str(), word, access));
  }
  EXPECT_EQ(read_file(linked), (std::vector<std::uint8_t>{0xF9, 0x07, 0, 0}));
}

TEST_F(Win32Files, RefusesAReparsePointWhereOneCanBeMade) {
  const std::wstring real = folder + L"\\2222222222222222.bin";
  const std::wstring link = folder + L"\\3333333333333333.bin";
  write_file(real, {0xF9, 0x07, 0, 0});
  DeleteFileW(link.c_str());
  if (!CreateSymbolicLinkW(link.c_str(), real.c_str(), 0)) {
    // GTEST_SKIP leaves the test body, so the test is reported as skipped, not as passed.
    GTEST_SKIP() << "this Wine cannot make a symbolic link (error " << GetLastError()
                 << "): the reparse refusal is not exercised";
  }
  // GetFileAttributesW describes the link itself, not the file it points to.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    DeleteFileW(link.c_str());
    GTEST_SKIP() << "the link Wine made is not a reparse point: the reparse refusal is not exercised";
  }
  for (SettingsAccess access : {SettingsAccess::Read, SettingsAccess::Write, SettingsAccess::Create}) {
    std::uint32_t word = 0x3F9;
    EXPECT_FALSE(access_settings_file_at(link.c_str(), word, access));
  }
  // An open that followed the link would have put 0x3F9 into the target.
  EXPECT_EQ(read_file(real), (std::vector<std::uint8_t>{0xF9, 0x07, 0, 0}));
}

}  // namespace
}  // namespace tessaron::voice
